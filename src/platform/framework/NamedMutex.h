// A lock named across processes of this user (the framework's Mutex): one instance of the
// program holds "KDServer". Backed by a lock file in the runtime folder; a lock left by a
// crashed process is taken over.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace framework {

class NamedMutex {
 public:
  explicit NamedMutex(const QString& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes the lock without waiting; true when this object holds it now.
  bool tryEnter();
  void leave();
  bool isHeld() const { return held_; }

 private:
  std::unique_ptr<QLockFile> file_;
  bool held_ = false;
};

}  // namespace framework
