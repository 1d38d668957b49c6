// The framework's text field and text area: a KeyDown event that sees each typed key first and
// may consume it, a limit on the number of characters typed, a filter on the characters that
// reach the text however they arrive, a password field that keeps what was typed out of the line
// edit, and (for the area) the text with the platform's line ends, line numbers and a scroll
// position counted in lines.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringView>
#include <functional>

class QKeyEvent;

namespace framework {

// The key's text as the framework reports it: the typed character, or a control character for
// the editing keys (backspace 8, delete 127, arrows 28 to 31, return 13, enter 3, escape 27).
// Empty for keys that carry no text (modifiers, function keys).
QString keyText(const QKeyEvent* event);

// Receives the key text; returns true to consume the key.
using KeyDownHandler = std::function<bool(const QString& key)>;

// Whether a character may enter a control's text. It sees every character the user adds,
// whichever way it comes (typed, pasted by menu, shortcut, context menu or middle click,
// dropped, committed by an input method); refused ones are left out and the rest is taken.
// Text set by the program is not filtered.
using CharacterFilter = std::function<bool(QChar character)>;

class TextField : public QLineEdit {
  Q_OBJECT
 public:
  explicit TextField(QWidget* parent = nullptr);
  ~TextField() override;

  // In a password field, the typed text (see setPassword).
  QString Text() const { return password_ ? secret_ : text(); }
  // In a password field, emptying it overwrites what was typed first.
  void setText(const QString& text);
  // Most characters the user can type; 0 means no limit. Text set by the program is not cut.
  int LimitText() const { return limit_; }
  void setLimitText(int characters) { limit_ = characters; }
  void setKeyDownHandler(KeyDownHandler handler) { keyDown_ = std::move(handler); }
  void setCharacterFilter(CharacterFilter filter);

  // A password field shows each character masked, gives nothing to copy, cut or drag, and keeps
  // what was typed in storage of its own, out of the line edit: the line edit holds only
  // placeholders, so neither its text nor its undo records (one per character typed, kept
  // after the text is gone) hold more than the characters of the latest edit, and those are
  // overwritten as the edit is taken. Setting the text (emptying it included), turning the
  // password off (the line edit then shows a copy of the text) and destroying the field
  // overwrite the typed text in place, in every QString that shares it.
  bool Password() const { return password_; }
  void setPassword(bool on);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // After the user's edit: refused characters out, then the limit.
  void filterEdit(const QString& edited);
  // After any change of a password field's line edit: what it gained goes to the typed text.
  void takeTypedCharacters();
  // Shows count placeholders with the cursor at cursor, having first overwritten at least
  // records undo records of the line edit.
  void showPlaceholders(qsizetype count, int cursor, qsizetype records);

  int limit_ = 0;
  KeyDownHandler keyDown_;
  CharacterFilter filter_;
  // The text before the user's edit, while a filter is set: the edit is told apart by it.
  QString beforeEdit_;
  bool password_ = false;
  QString secret_;
};

class TextArea : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TextArea(QWidget* parent = nullptr);

  // The text with "\n" line ends; CR LF and CR given to setText become line breaks as well.
  QString Text() const { return toPlainText(); }
  void setText(const QString& text);
  // setText(Text() + text) at the cost of the added text alone: the text before is neither
  // copied nor laid out again, and the caret and selection stay where they are. Like setText
  // it is the program's text, not an edit, so it leaves no undo record.
  void appendText(const QString& text);
  int LimitText() const { return limit_; }
  void setLimitText(int characters) { limit_ = characters; }
  void setKeyDownHandler(KeyDownHandler handler) { keyDown_ = std::move(handler); }
  void setCharacterFilter(CharacterFilter filter) { filter_ = std::move(filter); }

  // The 0-based visual line that holds the character position.
  int LineNumAtCharPos(int position) const;
  // The topmost visible line; values below 0 show the first line.
  int ScrollPosition() const;
  void setScrollPosition(int line);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Characters added by the user at position: refused ones out, then the limit.
  void contentsAdded(int position, int added);
  // Removes the refused characters among the added ones; returns how many are left.
  int removeRefused(int position, int added);
  void enforceLimit(int position, int added);

  int limit_ = 0;
  bool settingText_ = false;
  KeyDownHandler keyDown_;
  CharacterFilter filter_;
};

// Number of Unicode characters (not UTF-16 units) of text.
qsizetype characterCount(QStringView text);

}  // namespace framework
