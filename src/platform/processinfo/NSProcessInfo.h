// Process activity: while a token lives, the system is asked not to sleep or idle the computer,
// so the server keeps answering clients with its windows hidden. On Linux the token is a logind
// inhibitor lock taken over the system D-Bus; where there is no system bus or no logind (a
// container, a minimal install) no token is made and the program runs on without a message.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace processinfo {

// One begun activity. Destroying the token closes the inhibitor descriptor, which is how logind
// learns that the lock is released.
class NSProcessInfoToken {
 public:
  ~NSProcessInfoToken() = default;
  NSProcessInfoToken(const NSProcessInfoToken&) = delete;
  NSProcessInfoToken& operator=(const NSProcessInfoToken&) = delete;

 private:
  friend class NSProcessInfo;
  explicit NSProcessInfoToken(QDBusUnixFileDescriptor lock) : ref_(std::move(lock)) {}
  QDBusUnixFileDescriptor ref_;
};

// This process as the system sees it. Only beginActivityWithOptions does anything lasting; the
// termination switches have no counterpart here and do nothing.
class NSProcessInfo {
 public:
  // This process, talking to the system bus.
  static NSProcessInfo processInfo();
  // This process, talking to logind on the given bus (tests hand in a private bus).
  explicit NSProcessInfo(QDBusConnection bus) : bus_(std::move(bus)) {}

  // Begins an activity for `reason`: a logind "sleep:idle" block inhibitor taken by "KDServer".
  // Any nonzero option word asks for it (the program passes 0xFFFFFF, a user-initiated activity).
  // Returns the token, or nullptr when the option word is 0, there is no bus, logind is absent
  // or refuses, or it does not answer within two seconds.
  std::unique_ptr<NSProcessInfoToken> beginActivityWithOptions(quint64 options,
                                                               const QString& reason);

  QString operatingSystemVersionString() const;
  QString processName() const;
  int processorCount() const;
  void disableAutomaticTermination(const QString&) {}
  void enableAutomaticTermination(const QString&) {}
  void enableSuddenTermination() {}
  void disableSuddenTermination() {}
  bool automaticTerminationSupportEnabled() const { return false; }

 private:
  QDBusConnection bus_;
};

}  // namespace processinfo
