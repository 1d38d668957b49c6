// A lock across processes (the framework's Mutex) that guards one folder: the program's
// single-instance lock "KDServer" guards its data folder, so two copies that would use the same
// data folder never both run, whatever runtime or temporary folder their environments name.
#pragma once

#include <sys/statvfs.h>
#include <sys/types.h>

#include <QString>
#include <functional>

#include "platform/framework/NoFollowFile.h"

namespace framework {

// The calls NamedMutex makes, passed in so that a test can make them fail as some file system
// does (NFS refuses an exclusive lock on a descriptor not open for writing; a read-only one
// refuses to open a file for writing, and says it is read-only); the program always uses
// system().
struct LockCalls {
  std::function<int(int fd, int operation)> flock;
  // Opens the lock file, as openRegularFileNoFollow does.
  std::function<int(const QString& path, int flags, mode_t createMode)> openFile =
      openRegularFileNoFollow;
  // statvfs(2): the file system a path lies on.
  std::function<int(const char* path, struct statvfs* info)> statvfs = ::statvfs;

  // The system's own flock(2).
  static const LockCalls& system();
};

class NamedMutex {
 public:
  // The lock called name that guards folder. The lock is taken on the folder itself (flock(2)
  // on a descriptor of it), so every path that reaches that folder, through symbolic links or
  // bind mounts, meets the same lock; and nothing is created or written in the folder. Where
  // the folder cannot be locked (NFS, and SMB on Linux 5.5 and later, lock only what is open for
  // writing, which a folder never is), the lock is taken on the file name + ".lock" in it
  // instead, opened for writing: made owner-only the first time and never removed, never
  // through a link. It is locked when its owner is this user or the folder's: a share that maps
  // owners (root_squash, a failed NFSv4 id mapping, a CIFS mount's uid=) shows the file this
  // program made, and the folder, with an owner not its own. Copies on one folder all meet the
  // same failure there, so all of them lock that file. The kernel frees the lock when its holder
  // ends, however it ends.
  NamedMutex(const QString& name, const QString& folder, LockCalls calls = LockCalls::system());
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes the lock without waiting. False while another holder (another process, or another
  // NamedMutex of this one) has it. False too, with obstruction() saying what, when the lock
  // must be taken on the lock file and something else stands at its name: a symbolic link, a
  // folder, a FIFO, a socket or device, a file of an owner other than this user and the
  // folder's, or a file that cannot be opened for writing. It is left as it is, and another copy
  // may hold the lock somewhere else (at a link's target) or nowhere: nobody can tell that this
  // copy is alone. When neither the folder nor its lock file can be locked at all (the folder is
  // missing, or it cannot be opened and the file cannot be made, or its file system refuses
  // every lock, or it is read-only and the file of an owner above is there or missing), there
  // is nothing another copy could hold either: the call succeeds unguarded and problem() says
  // why. Read-only is what statvfs(2) says: a read-only bind mount of a writable file system
  // refuses a file whose rights keep this user from writing with EACCES, not EROFS, as the
  // kernel looks at the rights before the mount's flag.
  bool tryEnter();
  void leave();
  bool isHeld() const { return held_; }
  // Why the last successful tryEnter holds no lock; empty when it holds one.
  const QString& problem() const { return problem_; }
  // Why the last tryEnter failed though no other holder was met: the folder cannot be locked
  // and something stands in the way at the lock file's name, named with what it is and why it
  // is refused. Empty otherwise.
  const QString& obstruction() const { return obstruction_; }
  // The file locked where the folder itself cannot be: folder + "/" + name + ".lock".
  QString lockFilePath() const;

 private:
  // Takes the lock on fd (closed unless held); 0, or the errno of the failure.
  int lock(int fd);
  // Whether path lies on a file system mounted read-only; false when that cannot be told.
  bool isOnReadOnlyFileSystem(const QString& path) const;

  QString name_;
  QString folder_;
  LockCalls calls_;
  int descriptor_ = -1;
  bool held_ = false;
  QString problem_;
  QString obstruction_;
};

}  // namespace framework
