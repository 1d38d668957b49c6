// What a request's path names below a registered folder: found name by name, never outside
// the folder, with one file-system look-up per name at most and none for a path the file
// system cannot name.
#pragma once

#include <QDateTime>
#include <QStringView>
#include <functional>
#include <utility>

#include "platform/framework/FolderItem.h"

namespace HTTPServerModule {

// What one stat tells of an item.
struct ItemFacts {
  bool exists = false;
  bool isFolder = false;
  bool isLink = false;
  qint64 size = 0;
  QDateTime modified;  // UTC
};

// The facts of the item at a native path: lstat when followLinks is false (isLink then tells
// whether the item is a link), stat otherwise. Nothing exists where the call fails.
ItemFacts statPath(const char* nativePath, bool followLinks);

class FolderLookup {
 public:
  // How the file system is asked about one path; statPath, or a stand-in that watches it.
  using Stat = std::function<ItemFacts(const char* nativePath, bool followLinks)>;

  explicit FolderLookup(framework::FolderItem root, Stat stat = statPath);

  // The facts of the registered item itself, links followed.
  ItemFacts rootFacts() const;

  // The item that the remainder's "/"-separated names lead to below the root, and its facts
  // (links followed); no item (nil) when a name is empty (an absolute path, "//"), "." or
  // "..", holds a NUL, when a link among them leads outside the root, or when nothing is
  // there. One trailing "/" asks for a folder. The walk stops at the first name that is not
  // there (or is a file with names after it), and a path longer than PATH_MAX or a name
  // longer than NAME_MAX gets no item before any look-up: the file system cannot name it.
  std::pair<framework::FolderItem, ItemFacts> itemBelow(QStringView remainder) const;

  // The facts of item (links followed), or none when it is a link, or reached through one,
  // that leads outside the root.
  ItemFacts factsWithin(const framework::FolderItem& item, bool throughLink) const;

 private:
  ItemFacts factsOf(const framework::FolderItem& item, bool followLinks) const;
  bool liesWithin(const framework::FolderItem& item) const;

  framework::FolderItem root_;
  Stat stat_;
};

}  // namespace HTTPServerModule
