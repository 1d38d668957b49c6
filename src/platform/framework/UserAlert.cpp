#include "platform/framework/UserAlert.h"

#include <cstdio>

namespace framework {
namespace {

UserAlertHandlers& handlers() {
  static UserAlertHandlers h{
      [] {},
      [](const QString& text) { std::fprintf(stderr, "kdserver: %s\n", qUtf8Printable(text)); }};
  return h;
}

}  // namespace

void beep() {
  if (handlers().beep) handlers().beep();
}

void messageBox(const QString& text) {
  if (handlers().messageBox) handlers().messageBox(text);
}

UserAlertHandlers installUserAlertHandlers(UserAlertHandlers replacement) {
  UserAlertHandlers previous = handlers();
  handlers() = std::move(replacement);
  return previous;
}

}  // namespace framework
