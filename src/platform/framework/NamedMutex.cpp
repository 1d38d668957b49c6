#include "platform/framework/NamedMutex.h"

#include <QDir>
#include <QStandardPaths>

namespace framework {

NamedMutex::NamedMutex(const QString& name) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  file_ = std::make_unique<QLockFile>(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
  file_->setStaleLockTime(0);  // staleness is judged by the holder's PID, not by age
}

NamedMutex::~NamedMutex() { leave(); }

bool NamedMutex::tryEnter() {
  if (!held_) held_ = file_->tryLock(0);
  return held_;
}

void NamedMutex::leave() {
  if (held_) file_->unlock();
  held_ = false;
}

}  // namespace framework
