#include "http/FolderLookup.h"

#include <limits.h>
#include <sys/stat.h>

#include <QFile>
#include <QTimeZone>

namespace HTTPServerModule {
namespace {

using framework::FolderItem;

// Longer paths and names fail every system call (ENAMETOOLONG): PATH_MAX counts the closing
// NUL, NAME_MAX does not.
constexpr qsizetype kLongestPath = PATH_MAX - 1;
constexpr qsizetype kLongestName = NAME_MAX;

bool isPlainName(QByteArrayView name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('\0') &&
         name.size() <= kLongestName;
}

// True when every "/"-separated name of names is plain.
bool areAllPlainNames(QByteArrayView names) {
  for (qsizetype start = 0;;) {
    const qsizetype slash = names.indexOf('/', start);
    const qsizetype end = slash < 0 ? names.size() : slash;
    if (!isPlainName(names.sliced(start, end - start))) return false;
    if (slash < 0) return true;
    start = slash + 1;
  }
}

}  // namespace

ItemFacts statPath(const char* nativePath, bool followLinks) {
  ItemFacts facts;
  struct stat info {};
  const int result = followLinks ? ::stat(nativePath, &info) : ::lstat(nativePath, &info);
  if (result != 0) return facts;
  facts.exists = true;
  facts.isLink = S_ISLNK(info.st_mode);
  facts.isFolder = S_ISDIR(info.st_mode);
  facts.size = info.st_size;
  facts.modified = QDateTime::fromMSecsSinceEpoch(
      qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, QTimeZone::utc());
  return facts;
}

FolderLookup::FolderLookup(FolderItem root, Stat stat)
    : root_(std::move(root)), stat_(std::move(stat)) {}

ItemFacts FolderLookup::rootFacts() const { return factsOf(root_, true); }

std::pair<FolderItem, ItemFacts> FolderLookup::itemBelow(QStringView remainder) const {
  const bool wantsFolder = remainder.endsWith(u'/');
  if (wantsFolder) remainder.chop(1);
  // Each UTF-16 unit is a byte at least: a remainder this long is not even encoded.
  if (remainder.size() > kLongestPath) return {};
  QByteArray path = QFile::encodeName(root_.nativePath());
  if (!path.endsWith('/')) path += '/';
  const qsizetype namesStart = path.size();
  path += QFile::encodeName(remainder.toString());
  if (path.size() > kLongestPath || !areAllPlainNames(QByteArrayView(path).sliced(namesStart)))
    return {};

  // Each folder on the way is looked at once, in the one buffer: the path is cut at the
  // name's end by a NUL for the look-up, not copied. The walk ends at the first name that is
  // not there, or that is a file with names after it.
  bool throughLink = false;
  for (qsizetype slash = path.indexOf('/', namesStart); slash >= 0;
       slash = path.indexOf('/', slash + 1)) {
    path[slash] = '\0';
    const ItemFacts facts = stat_(path.constData(), false);
    path[slash] = '/';
    if (!facts.exists) return {};
    if (facts.isLink)
      throughLink = true;
    else if (!facts.isFolder)
      return {};
  }
  const FolderItem item(root_.nativePath() + QLatin1Char('/') + remainder.toString());
  const ItemFacts facts = factsWithin(item, throughLink);
  if (!facts.exists || (wantsFolder && !facts.isFolder)) return {};
  return {item, facts};
}

ItemFacts FolderLookup::factsWithin(const FolderItem& item, bool throughLink) const {
  ItemFacts facts = factsOf(item, false);
  if (!facts.exists) return facts;
  if (facts.isLink || throughLink) {
    if (!liesWithin(item)) return {};
    if (facts.isLink) facts = factsOf(item, true);
  }
  return facts;
}

ItemFacts FolderLookup::factsOf(const FolderItem& item, bool followLinks) const {
  return stat_(QFile::encodeName(item.nativePath()).constData(), followLinks);
}

// True when item, links resolved, is the root or lies below it.
bool FolderLookup::liesWithin(const FolderItem& item) const {
  const QString itemPath = item.canonicalPath();
  QString rootPath = root_.canonicalPath();
  if (itemPath.isEmpty() || rootPath.isEmpty()) return false;
  if (itemPath == rootPath) return true;
  if (!rootPath.endsWith(QLatin1Char('/'))) rootPath += QLatin1Char('/');
  return itemPath.startsWith(rootPath);
}

}  // namespace HTTPServerModule
