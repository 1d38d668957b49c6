// What every test process shares: a private home folder, so data, debug and lock folders
// never touch the real user's; and helpers to wait on the event loop without sleeping.
#pragma once

#include <QString>
#include <functional>

namespace testsupport {

// The temporary folder that HOME and the XDG variables point into for this process.
QString homeFolder();

// Runs the event loop until condition() holds or timeoutMs passes; returns condition().
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// True while process pid holds the lock that guards folder (a flock(2) on the folder), as
// /proc/locks shows it. Looking takes no lock, so it never makes a starting program take itself
// for a second copy.
bool holdsFolderLock(qint64 pid, const QString& folder);

// How much later than asked a timer, a thread or a whole step may run on a machine whose every
// core is busy (CI runs on shared 2-core machines, some tests under the sanitizers). A test that
// bounds how long something takes allows what the behaviour needs plus this much, and makes the
// fault it guards against take longer still.
inline constexpr int kLoadedMachineSlackMs = 1000;

}  // namespace testsupport
