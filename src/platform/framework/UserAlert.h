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

// Why, for the boxes shown while it lives, where the code that shows a box knows only what
// failed and its caller knows why: a message box shows it below its own text (its informative
// text), which stays as it is. The one before comes back when it ends.
class BoxExplanation {
 public:
  explicit BoxExplanation(const QString& text);
  ~BoxExplanation();
  BoxExplanation(const BoxExplanation&) = delete;
  BoxExplanation& operator=(const BoxExplanation&) = delete;
  // The explanation of a box shown now; empty when there is none.
  static const QString& current();

 private:
  QString previous_;
};

}  // namespace framework
