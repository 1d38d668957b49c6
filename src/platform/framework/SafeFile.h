// The program's own files in its data folders, handled in one place: a file read whole within
// a bound, a file replaced so that a crash or a full disk leaves either the old or the new one
// whole, a file kept aside under a name of its own, and a log rolled over. None of them ever
// writes through a symbolic link standing at a name (see NoFollowFile.h for the opens).
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "platform/framework/FolderItem.h"

namespace framework {

// What reading a whole file found.
struct WholeFile {
  enum class Outcome {
    // content holds the file.
    Read,
    // Nothing stands at the name.
    Missing,
    // A folder, FIFO, device or socket stands there: it holds no content of a file.
    NotRegular,
    // The file is larger than the bound; it was refused before it was read whole.
    TooLarge,
    // The file is there but could not be opened, examined or read (no right to it, an I/O
    // error, no descriptor left, a link on the way that leads nowhere): what it holds is
    // unknown, not unusable.
    Failed,
  };
  Outcome outcome = Outcome::Failed;
  QByteArray content;
  // Why, for every outcome but Read and Missing: "it cannot be opened: Permission denied".
  QString failure;
};

// The symbolic link that leads nowhere at path or in place of a folder above it (a share not
// mounted yet), as "the symbolic link "..." leads to "...", which cannot be reached: <reason>";
// empty when there is none (the name is missing, or stands).
QString linkLeadingNowhere(const QString& path);

// Reads the file at path whole. A link at the name is followed (reading never changes its
// target). A link that leads nowhere, at the name or in place of a folder above it (a share not
// mounted yet), is Failed, never Missing: the file may well be there once the link leads
// somewhere again. A FIFO never blocks the read: it is NotRegular. A file that grows while it is
// read past largest is TooLarge.
WholeFile readWholeFile(const QString& path, qint64 largest);

// The system calls with which replaceFile and keepAside change names and make them durable,
// where file systems differ or fail. They are passed in, so that a test can watch their order or
// make one fail as some file system would; the program always uses system().
struct FileCalls {
  std::function<int(int fd)> fsync;
  std::function<int(const char* from, const char* to)> rename;
  // rename(2) that never replaces what stands at to (EEXIST then): renameat2 with
  // RENAME_NOREPLACE, which some file systems lack (EINVAL).
  std::function<int(const char* from, const char* to)> renameNoReplace;
  std::function<int(const char* from, const char* to)> link;
  std::function<int(const char* path)> unlink;

  // The system's own calls.
  static const FileCalls& system();
};

// Where replaceFile writes before it renames: the file's name followed by this.
inline constexpr const char* kTemporarySuffix = ".saving";

// Replaces file with content, so that a crash or a full disk leaves either the old or the new
// file whole: written to a new temporary file beside it (created exclusively, owner-only before
// its first byte), flushed to disk, then renamed over the name, and the folder flushed. A
// symbolic link at the name is replaced itself; its target is never written. The file gets the
// given permissions. Returns the reason on failure; the old file then stays as it was and no
// temporary file is left. It never writes the old file in place.
std::optional<QString> replaceFile(const FolderItem& file, const QByteArray& content,
                                   int unixPermissions,
                                   const FileCalls& calls = FileCalls::system());

// How many names keepAside tries: the suffix alone, then "-2" up to this.
inline constexpr int kMostKeptAsideNames = 1000;

// What keepAside did: the path the item now has, or why it stayed where it was.
struct KeptAside {
  std::optional<QString> keptAs;
  QString failure;
};

// Moves what stands at path (a file, a folder, a link: the link itself) to the first free name
// of path + suffix, path + suffix + "-2", path + suffix + "-3", ... Whatever already stands at
// one of those names (a file, a folder, a link) is never replaced, so each item kept aside keeps
// its name whatever is kept after it. Nothing is copied, and the item never ends up at both
// names: where the file system cannot rename without replacing, a new name is linked and the
// old one removed, and should that removal fail the new name goes again and the item stays.
KeptAside keepAside(const QString& path, const QString& suffix,
                    const FileCalls& calls = FileCalls::system());

// rename(2) of from to to: what stands at to (a link included, never its target) is replaced in
// one step, and nothing is ever copied (QFile::rename falls back to a copy). False with errno
// set on failure.
bool renameReplacing(const QString& from, const QString& to);

}  // namespace framework
