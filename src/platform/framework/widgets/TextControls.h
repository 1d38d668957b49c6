// The framework's text field and text area: a KeyDown event that sees each typed key first and
// may consume it, a limit on the number of characters typed, and (for the area) the text with
// the platform's line ends, line numbers and a scroll position counted in lines.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

class QKeyEvent;

namespace framework {

// The key's text as the framework reports it: the typed character, or a control character for
// the editing keys (backspace 8, delete 127, arrows 28 to 31, return 13, enter 3, escape 27).
// Empty for keys that carry no text (modifiers, function keys).
QString keyText(const QKeyEvent* event);

// Receives the key text; returns true to consume the key.
using KeyDownHandler = std::function<bool(const QString& key)>;

class TextField : public QLineEdit {
  Q_OBJECT
 public:
  explicit TextField(QWidget* parent = nullptr);

  QString Text() const { return text(); }
  void setText(const QString& text) { QLineEdit::setText(text); }
  // Most characters the user can type; 0 means no limit. Text set by the program is not cut.
  int LimitText() const { return limit_; }
  void setLimitText(int characters) { limit_ = characters; }
  void setKeyDownHandler(KeyDownHandler handler) { keyDown_ = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void enforceLimit(const QString& edited);

  int limit_ = 0;
  KeyDownHandler keyDown_;
};

class TextArea : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TextArea(QWidget* parent = nullptr);

  // The text with "\n" line ends; CR LF and CR given to setText become line breaks as well.
  QString Text() const { return toPlainText(); }
  void setText(const QString& text);
  int LimitText() const { return limit_; }
  void setLimitText(int characters) { limit_ = characters; }
  void setKeyDownHandler(KeyDownHandler handler) { keyDown_ = std::move(handler); }

  // The 0-based visual line that holds the character position.
  int LineNumAtCharPos(int position) const;
  // The topmost visible line; values below 0 show the first line.
  int ScrollPosition() const;
  void setScrollPosition(int line);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void enforceLimit(int position, int added);

  int limit_ = 0;
  bool settingText_ = false;
  KeyDownHandler keyDown_;
};

// Number of Unicode characters (not UTF-16 units) of text.
qsizetype characterCount(const QString& text);

}  // namespace framework
