// A lock across processes (the framework's Mutex) that guards one folder: the program's
// single-instance lock "KDServer" guards its data folder, so two copies that would use the same
// data folder never both run, whatever runtime or temporary folder their environments name.
#pragma once

#include <QString>

namespace framework {

class NamedMutex {
 public:
  // The lock called name that guards folder. The lock is taken on the folder itself (flock(2)
  // on a descriptor of it), so every path that reaches that folder, through symbolic links or
  // bind mounts, meets the same lock; the name only labels it in reports. Nothing is created
  // or written in the folder, and the kernel frees the lock when its holder ends, however it
  // ends.
  NamedMutex(const QString& name, const QString& folder);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes the lock without waiting. False only while another holder (another process, or
  // another NamedMutex of this one) has it. When the folder cannot be locked at all (it is
  // missing or cannot be opened, or its file system refuses the lock), there is nothing another
  // copy could hold either: the call succeeds unguarded and problem() says why.
  bool tryEnter();
  void leave();
  bool isHeld() const { return held_; }
  // Why the last successful tryEnter holds no lock; empty when it holds one.
  const QString& problem() const { return problem_; }

 private:
  QString name_;
  QString folder_;
  int descriptor_ = -1;
  bool held_ = false;
  QString problem_;
};

}  // namespace framework
