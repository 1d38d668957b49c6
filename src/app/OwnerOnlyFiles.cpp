#include "app/OwnerOnlyFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <cerrno>

#include "platform/framework/AppFolders.h"
#include "platform/framework/SystemLog.h"
#include "windows/MonitorDialog.h"

namespace {

constexpr mode_t kOthersRights = 077;
constexpr char kSettingsFileName[] = "kdserver.conf";
const char* const kPrivateSubfolders[] = {"Logs", "Debug"};

// Clears the group and other rights of path itself. It is opened without following a link and
// changed through that descriptor, so a link (or a link swapped in after a look at the name)
// never has its target's rights changed: chmod by name would follow it out of the folder.
void narrow(const QString& path, bool wantFolder) {
  const QByteArray native = QFile::encodeName(path);
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (wantFolder ? O_DIRECTORY : 0);
  int fd = ::open(native.constData(), flags);
  // A file its owner may not read (0200) is reached by an O_PATH descriptor, whose rights are
  // changed through /proc: fchmod refuses such a descriptor.
  const bool pathOnly = fd < 0 && errno == EACCES;
  if (pathOnly) fd = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  const bool wanted =
      ::fstat(fd, &info) == 0 && (wantFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
  if (wanted && (info.st_mode & kOthersRights) != 0) {
    const mode_t mode = info.st_mode & 07777 & ~kOthersRights;
    if (pathOnly)
      ::chmod(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), mode);
    else
      ::fchmod(fd, mode);
  }
  ::close(fd);
}

void narrowFolderAndFiles(const QString& folder) {
  narrow(folder, true);
  const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : files) narrow(folder + QLatin1Char('/') + name, false);
}

}  // namespace

void OwnerOnlyFiles::restrictNewFiles() { ::umask(kOthersRights); }

void OwnerOnlyFiles::secureAtStartUp() {
  const framework::FolderItem dataFolder = framework::applicationSupportFolder().child(
      QString::fromLatin1(framework::kBundleIdentifier));
  if (!dataFolder.isNil() && dataFolder.exists()) {
    narrowFolderAndFiles(dataFolder.nativePath());
    for (const char* name : kPrivateSubfolders)
      narrowFolderAndFiles(dataFolder.child(QString::fromLatin1(name)).nativePath());
  }

  const QString warning = settingsFileWarning();
  if (warning.isEmpty()) return;
  framework::systemLog(framework::SystemLogLevel::Error, warning);
  qApp->installEventFilter(new OwnerOnlyFiles(qApp));
}

QString OwnerOnlyFiles::settingsFileWarning() {
  const QString path =
      framework::applicationFolder().child(QString::fromLatin1(kSettingsFileName)).nativePath();
  struct stat info;
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QString();
  if ((info.st_mode & (S_IRGRP | S_IROTH)) == 0) return QString();
  return QStringLiteral("Warning: ") + path +
         QStringLiteral(
             " can be read by other users of this computer, and it holds the "
             "certificate pass phrase and the command key. Make it readable by its "
             "owner only: chmod 600 ") +
         path;
}

bool OwnerOnlyFiles::eventFilter(QObject* watched, QEvent* event) {
  // Checked anew at each showing, so the warning stops once the file is mended.
  if (event->type() == QEvent::Show) {
    if (auto* monitor = qobject_cast<MonitorDialog*>(watched)) {
      const QString warning = settingsFileWarning();
      if (!warning.isEmpty()) monitor->WriteMessage(warning);
    }
  }
  return false;
}
