/*
 * Keeps the data folder private. At start-up it removes group and other rights from the data
 * folder, from its Logs and Debug folders, and from the files directly in each. It then checks
 * whether group or others can read the settings file in the application folder. When they can, the
 * warning goes to the system log, and an event filter on the application repeats it in each
 * MonitorDialog every time one is shown.
 */
#include "app/OwnerOnlyFiles.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>

#include "platform/framework/AppFolders.h"
#include "platform/framework/NoFollowFile.h"
#include "platform/framework/SystemLog.h"
#include "windows/MonitorDialog.h"

namespace {

// The group and other read, write and execute bits. Used as the umask, they make a file requested
// with mode 0666 come out as 0600.
constexpr mode_t kOthersRights = 077;
constexpr char kSettingsFileName[] = "kdserver.conf";
const char* const kPrivateSubfolders[] = {"Logs", "Debug"};

// The folder and the files directly in it lose the group and other rights; a link among them
// never has its target's rights changed.
void narrowFolderAndFiles(const QString& folder) {
  framework::removeRightsNoFollow(folder, true, kOthersRights);
  const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : files)
    framework::removeRightsNoFollow(folder + QLatin1Char('/') + name, false, kOthersRights);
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
  // A settings file that cannot be examined, such as a missing one, gives no warning. stat follows
  // a link and checks the file it leads to.
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QString();
  // Only the read bits count, so a file that others can write but not read gives no warning.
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
  // Always returns false, so the event is never consumed and the dialog shows as usual.
  return false;
}
