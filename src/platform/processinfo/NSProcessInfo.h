// Process activity: keeps the system from suspending or idling the server while it runs.
// A begun activity is held by its token; destroying the token ends it.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

namespace processinfo {

// Holds one begun activity; destroying it ends the activity.
class NSProcessInfoToken {
 public:
  NSProcessInfoToken() = default;
  ~NSProcessInfoToken();
  NSProcessInfoToken(const NSProcessInfoToken&) = delete;
  NSProcessInfoToken& operator=(const NSProcessInfoToken&) = delete;
};

class NSProcessInfo {
 public:
  static NSProcessInfo processInfo();
  // A token, or nullptr where no activity can be begun.
  std::unique_ptr<NSProcessInfoToken> beginActivityWithOptions(quint64 options,
                                                               const QString& reason);
};

}  // namespace processinfo
