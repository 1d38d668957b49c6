// A file or folder named by its path, like the framework's FolderItem: it may or may not exist.
// A default-constructed FolderItem is nil (isNil()).
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace framework {

class FolderItem {
 public:
  FolderItem() = default;
  explicit FolderItem(const QString& path);

  bool isNil() const { return path_.isEmpty(); }
  const QString& nativePath() const { return path_; }
  QString name() const;
  FolderItem parent() const;
  // The item called name inside this folder (existing or not); a nil item stays nil.
  FolderItem child(const QString& name) const;

  bool exists() const;
  bool isFolder() const;
  bool isSymLink() const;
  bool isReadable() const;
  bool isWriteable() const;
  // Size in bytes of a file; 0 for folders and missing items.
  qint64 length() const;
  // Last modification time; invalid when the item is missing.
  QDateTime modificationDate() const;
  // "file://" URL of the item, percent-encoded; folders end with "/".
  QString urlPath() const;
  // The path with links and "." / ".." resolved; empty when the item is missing.
  QString canonicalPath() const;

  // Number of entries in a folder (hidden ones included, "." and ".." excluded).
  int count() const;
  // Entry i of the folder, 1-based, in name order; nil when out of range.
  FolderItem item(int index) const;
  // Every entry of the folder in name order, read at once (item() reads the folder each time).
  QList<FolderItem> children() const;
  // The names of those entries, in the same order.
  QStringList childNames() const;

  // Creates the folder (not its parents) with the given Unix permissions; true on success or
  // when it already exists as a folder.
  bool createAsFolder(int unixPermissions = 0700) const;
  // Unix permission bits of the item (e.g. 0644), -1 when missing.
  int permissions() const;
  bool setPermissions(int unixPermissions) const;
  bool remove() const;

  bool operator==(const FolderItem& other) const { return path_ == other.path_; }

 private:
  QString path_;
};


}  // namespace framework
