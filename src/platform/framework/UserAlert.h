// The beep and the modal message box, reachable from code that links no widgets. The window
// layer installs the real ones at start-up; until then (and in tests) they go to stderr.
#pragma once

#include <QString>
#include <functional>

namespace framework {

void beep();
// Shows text in a modal message box and returns when it is dismissed.
void messageBox(const QString& text);

struct UserAlertHandlers {
  std::function<void()> beep;
  std::function<void(const QString&)> messageBox;
};
// Replaces the handlers; returns the previous ones (tests restore them).
UserAlertHandlers installUserAlertHandlers(UserAlertHandlers handlers);

}  // namespace framework
