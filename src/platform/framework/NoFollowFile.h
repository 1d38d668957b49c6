// Opening a file of the program's own folders without following a symbolic link: a link put in
// place of a log or settings file must never make the program write to the link's target (run
// as root, a link to /etc/passwd would destroy that file).
#pragma once

#include <sys/types.h>

#include <QFile>
#include <QString>
#include <memory>

namespace framework {

// open(2) of path with flags plus O_NOFOLLOW and O_CLOEXEC, accepted only when what is opened
// is a regular file: a link at the last component fails with ELOOP, a folder, FIFO or device
// with EINVAL (a FIFO never blocks the open). createMode is used when flags hold O_CREAT.
// Returns the descriptor, or -1 with errno set.
int openRegularFileNoFollow(const QString& path, int flags, mode_t createMode = 0666);

// The same descriptor handed to a QFile (which closes it) in the given mode; nullptr on
// failure, with errno set.
std::unique_ptr<QFile> openQFileNoFollow(const QString& path, int flags, QIODevice::OpenMode mode);

}  // namespace framework
