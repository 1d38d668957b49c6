#include "platform/framework/FolderItem.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace framework {

FolderItem::FolderItem(const QString& path) : path_(QDir::cleanPath(path)) {}

QString FolderItem::name() const {
  // The path is clean (no trailing or doubled "/"), so the name is what follows its last "/":
  // "" for the root and for a nil item, as QFileInfo::fileName gives.
  return path_.mid(path_.lastIndexOf(QLatin1Char('/')) + 1);
}

FolderItem FolderItem::parent() const {
  if (isNil()) return {};
  return FolderItem(QFileInfo(path_).absolutePath());
}

FolderItem FolderItem::child(const QString& name) const {
  if (isNil()) return {};
  return FolderItem(path_ + QLatin1Char('/') + name);
}

bool FolderItem::exists() const {
  if (isNil()) return false;
  QFileInfo info(path_);
  return info.exists() || info.isSymLink();
}

bool FolderItem::isFolder() const { return !isNil() && QFileInfo(path_).isDir(); }

bool FolderItem::isSymLink() const { return !isNil() && QFileInfo(path_).isSymLink(); }

bool FolderItem::isReadable() const { return !isNil() && QFileInfo(path_).isReadable(); }

bool FolderItem::isWriteable() const { return !isNil() && QFileInfo(path_).isWritable(); }

qint64 FolderItem::length() const {
  if (isNil()) return 0;
  QFileInfo info(path_);
  return info.isFile() ? info.size() : 0;
}

QDateTime FolderItem::modificationDate() const {
  if (isNil()) return {};
  QFileInfo info(path_);
  return info.exists() ? info.lastModified() : QDateTime();
}

QString FolderItem::urlPath() const {
  if (isNil()) return {};
  QString path = QFileInfo(path_).absoluteFilePath();
  if (isFolder() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
}

QString FolderItem::canonicalPath() const {
  if (isNil()) return {};
  return QFileInfo(path_).canonicalFilePath();
}

int FolderItem::count() const {
  if (!isFolder()) return 0;
  return static_cast<int>(
      QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
          .size());
}

FolderItem FolderItem::item(int index) const {
  if (!isFolder() || index < 1) return {};
  const QStringList names = QDir(path_).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  if (index > names.size()) return {};
  return child(names.at(index - 1));
}

QList<FolderItem> FolderItem::children() const {
  const QStringList names = childNames();
  QList<FolderItem> out;
  out.reserve(names.size());
  for (const QString& name : names) out.append(child(name));
  return out;
}

QStringList FolderItem::childNames() const {
  QStringList names;
  if (!isFolder()) return names;
  // Read as the folder holds them, with no look-up per entry: QDir's entry list asks the file
  // system about every entry to apply its filters (none of which leaves one out here), a cost
  // larger than a listing page's own work. Ordered as QDir::Name orders them.
  if (DIR* folder = ::opendir(QFile::encodeName(path_).constData())) {
    while (const dirent* entry = ::readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(folder);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool FolderItem::createAsFolder(int unixPermissions) const {
  if (isNil()) return false;
  if (isFolder()) return true;
  // mkdir applies the mode atomically, so the folder is never briefly open to others.
  const QByteArray native = QFile::encodeName(path_);
  if (::mkdir(native.constData(), static_cast<mode_t>(unixPermissions)) != 0) return false;
  ::chmod(native.constData(), static_cast<mode_t>(unixPermissions));  // undo the umask
  return true;
}

int FolderItem::permissions() const {
  if (!exists()) return -1;
  struct stat st {};
  if (::lstat(QFile::encodeName(path_).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

bool FolderItem::setPermissions(int unixPermissions) const {
  if (!exists()) return false;
  return ::chmod(QFile::encodeName(path_).constData(), static_cast<mode_t>(unixPermissions)) == 0;
}

bool FolderItem::remove() const {
  if (!exists()) return false;
  if (isFolder() && !isSymLink()) return QDir(path_).removeRecursively();
  return QFile::remove(path_);
}


}  // namespace framework
