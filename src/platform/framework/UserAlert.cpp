/*
 * Keeps the process-wide beep and message box handlers and the current box explanation, each in a
 * function-local static created on first use.
 */
#include "platform/framework/UserAlert.h"

#include <cstdio>

namespace framework {
namespace {

QString& explanation() {
  static QString text;
  return text;
}

UserAlertHandlers& handlers() {
  // Defaults until the window layer installs its own: the beep does nothing, and a message box
  // prints "kdserver: text" to stderr.
  static UserAlertHandlers h{
      [] {},
      [](const QString& text) { std::fprintf(stderr, "kdserver: %s\n", qUtf8Printable(text)); }};
  return h;
}

}  // namespace

void beep() {
  // An empty handler put in by a caller is skipped rather than called.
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

// Saves the current explanation and sets the new one; the destructor restores it, so nested
// explanations unwind in reverse order.
BoxExplanation::BoxExplanation(const QString& text) : previous_(explanation()) {
  explanation() = text;
}

BoxExplanation::~BoxExplanation() { explanation() = previous_; }

const QString& BoxExplanation::current() { return explanation(); }

}  // namespace framework
