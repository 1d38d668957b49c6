// Opening a file of the program's own folders without following a symbolic link: a link put in
// place of a log or settings file must never make the program write to the link's target (run
// as root, a link to /etc/passwd would destroy that file). Every open of those files that checks
// what it opened goes through here; SafeFile.h builds the reads, replaces and renames on it.
#pragma once

#include <sys/types.h>

#include <QFile>
#include <QString>
#include <memory>

namespace framework {

// Whether an open follows a symbolic link standing at the last component of the path. Only a
// read may follow one: it never changes the target.
enum class LinkAtName { Refuse, Follow };

// open(2) of path with flags plus O_CLOEXEC (and O_NOFOLLOW when links are refused), accepted
// only when what is opened is a regular file: a refused link at the last component fails with
// ELOOP, a folder with EISDIR, a FIFO or device with EINVAL (a FIFO never blocks the open).
// createMode is used when flags hold O_CREAT. Returns the descriptor, or -1 with errno set.
int openRegularFile(const QString& path, int flags, LinkAtName links, mode_t createMode = 0666);

// openRegularFile refusing a link at the name.
inline int openRegularFileNoFollow(const QString& path, int flags, mode_t createMode = 0666) {
  return openRegularFile(path, flags, LinkAtName::Refuse, createMode);
}

// The same descriptor handed to a QFile (which closes it) in the given mode; nullptr on
// failure, with errno set.
std::unique_ptr<QFile> openQFileNoFollow(const QString& path, int flags, QIODevice::OpenMode mode);

// Clears rights (such as 077) of what stands at path when it is a folder (wantFolder) or else a
// regular file, and this user's. It is opened without following a link and changed through that
// descriptor, so a link (or a link swapped in after a look at the name) never has its target's
// rights changed: chmod by name would follow it. A file its owner may not read (0200) is changed
// too. Anything else at path is left alone.
void removeRightsNoFollow(const QString& path, bool wantFolder, mode_t rights);

}  // namespace framework
