#include "platform/framework/widgets/TextControls.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "platform/framework/WipeAllocation.h"

namespace framework {

qsizetype characterCount(QStringView text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

QString keyText(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Backspace:
      return QString(QChar(8));
    case Qt::Key_Delete:
      return QString(QChar(127));
    case Qt::Key_Left:
      return QString(QChar(28));
    case Qt::Key_Right:
      return QString(QChar(29));
    case Qt::Key_Up:
      return QString(QChar(30));
    case Qt::Key_Down:
      return QString(QChar(31));
    case Qt::Key_Return:
      return QString(QChar(13));
    case Qt::Key_Enter:
      return QString(QChar(3));
    case Qt::Key_Escape:
      return QString(QChar(27));
    case Qt::Key_Tab:
      return QString(QChar(9));
    default:
      return event->text();
  }
}

namespace {

// Shortcuts (Control or Meta held) go to the menus and the standard editing commands, not to
// the KeyDown event.
bool raisesKeyDown(const QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  return !keyText(event).isEmpty();
}

}  // namespace

namespace {

// What a password field's line edit holds in place of each UTF-16 unit typed: a character that
// no keyboard types, so whatever else it holds after an edit is what the edit brought.
constexpr QChar kPlaceholder(u'\0');
// Room for a password field's typed text, so typing never moves it to larger storage.
constexpr qsizetype kPasswordRoom = 64;
// Undo records written over when a password field is made: the line edit keeps them in one
// growing array, and room made once is not given back, so later edits write into it instead
// of moving the array and leaving the old one behind.
constexpr qsizetype kPrimedRecords = 128;
// Besides one record per character inserted or removed, an edit records its selection and up
// to two separators.
constexpr qsizetype kSpareRecords = 8;

// text in new storage with room for at least minimum units, none of it shared.
QString inOwnStorage(QStringView text, qsizetype minimum) {
  QString copy;
  copy.reserve(qMax(minimum, text.size()));
  copy.append(text);
  return copy;
}

// The first units of text that hold at most characters characters.
QStringView firstCharacters(QStringView text, qsizetype characters) {
  qsizetype units = 0;
  for (qsizetype taken = 0; units < text.size() && taken < characters; ++taken) {
    const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                      text.at(units + 1).isLowSurrogate();
    units += pair ? 2 : 1;
  }
  return text.first(units);
}

}  // namespace

TextField::TextField(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, [this](const QString& edited) {
    if (!password_) filterEdit(edited);
  });
  // The current text, not the signal's: a handler before this one may have changed it since.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (password_)
      takeTypedCharacters();
    else if (filter_)
      beforeEdit_ = text();
  });
}

TextField::~TextField() {
  if (password_) wipeAllocation(secret_);
}

void TextField::setText(const QString& text) {
  if (!password_) {
    QLineEdit::setText(text);
    return;
  }
  const qsizetype before = secret_.size();
  QString next = inOwnStorage(text, kPasswordRoom);
  wipeAllocation(secret_);
  secret_ = std::move(next);
  showPlaceholders(secret_.size(), static_cast<int>(secret_.size()), before + kSpareRecords);
  if (before > 0 || !secret_.isEmpty()) emit textChanged(QLineEdit::text());
}

void TextField::setCharacterFilter(CharacterFilter filter) {
  filter_ = std::move(filter);
  beforeEdit_ = filter_ ? text() : QString();
}

void TextField::setPassword(bool on) {
  if (on == password_) return;
  const QString shown = QLineEdit::text();
  password_ = on;
  setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
  if (on) {
    secret_ = inOwnStorage(shown, kPasswordRoom);
    showPlaceholders(secret_.size(), static_cast<int>(secret_.size()), kPrimedRecords);
  } else {
    // The line edit shows the text from now on, in storage of its own; the typed text's own
    // storage is overwritten, as emptying the field would.
    QLineEdit::setText(QString(secret_.constData(), secret_.size()));
    wipeAllocation(secret_);
    secret_ = QString();
  }
}

void TextField::keyPressEvent(QKeyEvent* event) {
  if (keyDown_ && raisesKeyDown(event) && keyDown_(keyText(event))) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TextField::filterEdit(const QString& edited) {
  QString text = edited;
  int cursor = cursorPosition();
  if (filter_) {
    // What the edit added lies between the part it left unchanged at the start and the part it
    // left unchanged at the end. After an insertion the cursor stands at its end, which settles
    // where it lies when the text around it repeats its characters.
    qsizetype end = text.size();
    qsizetype beforeEnd = beforeEdit_.size();
    const qsizetype after = text.size() - cursor;
    if (after <= beforeEnd &&
        QStringView(text).sliced(cursor) == QStringView(beforeEdit_).last(after)) {
      end = cursor;
      beforeEnd -= after;
    } else {
      while (end > 0 && beforeEnd > 0 && beforeEdit_.at(beforeEnd - 1) == text.at(end - 1)) {
        --end;
        --beforeEnd;
      }
    }
    qsizetype start = 0;
    const qsizetype common = qMin(beforeEnd, end);
    while (start < common && beforeEdit_.at(start) == text.at(start)) ++start;
    qsizetype kept = start;
    for (qsizetype i = start; i < end; ++i) {
      if (filter_(text.at(i))) text[kept++] = text.at(i);
    }
    if (kept < end) {
      text.remove(kept, end - kept);
      cursor = static_cast<int>(kept);
    }
  }
  if (limit_ > 0) {
    // The characters just typed or pasted stand before the cursor: drop the last of them.
    qsizetype excess = characterCount(text) - limit_;
    while (excess > 0 && cursor > 0) {
      const int width = (cursor >= 2 && text.at(cursor - 1).isLowSurrogate() &&
                         text.at(cursor - 2).isHighSurrogate())
                            ? 2
                            : 1;
      text.remove(cursor - width, width);
      cursor -= width;
      --excess;
    }
  }
  if (text == edited) return;
  QLineEdit::setText(text);
  setCursorPosition(cursor);
}

void TextField::takeTypedCharacters() {
  const QString shown = QLineEdit::text();
  // Anything but a placeholder is what the last edit inserted (typed, pasted, dropped,
  // committed by an input method, or set through QLineEdit itself).
  qsizetype first = 0;
  while (first < shown.size() && shown.at(first) == kPlaceholder) ++first;
  qsizetype last = shown.size();
  while (last > first && shown.at(last - 1) == kPlaceholder) --last;
  if (first == last && shown.size() == secret_.size()) return;

  const qsizetype placeholders = shown.size() - (last - first);
  // What the edit removed stood where it inserted; after a removal alone the cursor stands
  // where it was.
  const qsizetype at =
      qBound<qsizetype>(0, last > first ? first : cursorPosition(), secret_.size());
  const qsizetype removed =
      qBound<qsizetype>(0, secret_.size() - placeholders, secret_.size() - at);
  const QStringView head = QStringView(secret_).first(at);
  const QStringView tail = QStringView(secret_).sliced(at + removed);
  QStringView inserted = QStringView(shown).sliced(first, last - first);
  if (limit_ > 0) {
    const qsizetype room = limit_ - characterCount(head) - characterCount(tail);
    inserted = firstCharacters(inserted, qMax<qsizetype>(0, room));
  }

  QString next;
  next.reserve(qMax(kPasswordRoom, head.size() + inserted.size() + tail.size()));
  next.append(head);
  next.append(inserted);
  next.append(tail);
  const qsizetype records = secret_.size() + shown.size() + kSpareRecords;
  wipeAllocation(secret_);
  secret_ = std::move(next);
  showPlaceholders(secret_.size(), static_cast<int>(at + inserted.size()), records);
}

void TextField::showPlaceholders(qsizetype count, int cursor, qsizetype records) {
  // The handlers of textChanged, this field's own among them, see only the edit itself.
  const QSignalBlocker quiet(this);
  // setText empties the undo records without overwriting them: placeholders inserted first
  // write over as many of them as an edit can have made.
  QLineEdit::setText(QString());
  QLineEdit::insert(QString(records, kPlaceholder));
  QLineEdit::setText(QString(count, kPlaceholder));
  setCursorPosition(cursor);
}

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { contentsAdded(position, added); });
}

namespace {

QString withLineFeeds(const QString& text) {
  QString normalised = text;
  normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return normalised;
}

}  // namespace

void TextArea::setText(const QString& text) {
  settingText_ = true;
  setPlainText(withLineFeeds(text));
  settingText_ = false;
}

void TextArea::appendText(const QString& text) {
  QTextDocument* document = this->document();
  const bool undo = document->isUndoRedoEnabled();
  document->setUndoRedoEnabled(false);
  settingText_ = true;
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(withLineFeeds(text));
  settingText_ = false;
  document->setUndoRedoEnabled(undo);
}

void TextArea::keyPressEvent(QKeyEvent* event) {
  if (keyDown_ && raisesKeyDown(event) && keyDown_(keyText(event))) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TextArea::contentsAdded(int position, int added) {
  if (settingText_) return;
  // The count can take in the document's closing paragraph separator, which is no text.
  added = qMin(added, document()->characterCount() - 1 - position);
  if (added <= 0) return;
  if (filter_) added = removeRefused(position, added);
  enforceLimit(position, added);
}

int TextArea::removeRefused(int position, int added) {
  QTextDocument* document = this->document();
  int left = added;
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  // From the end, so the positions still to look at stay where they are.
  for (int i = position + added - 1; i >= position; --i) {
    if (filter_(document->characterAt(i))) continue;
    cursor.setPosition(i);
    cursor.setPosition(i + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    --left;
  }
  cursor.endEditBlock();
  return left;
}

void TextArea::enforceLimit(int position, int added) {
  if (limit_ <= 0 || added <= 0) return;
  const QString text = toPlainText();
  qsizetype excess = characterCount(text) - limit_;
  if (excess <= 0) return;
  // Cut the excess from the end of what was just inserted.
  int end = position + added;
  int start = end;
  while (excess > 0 && start > position) {
    start -=
        (start >= 2 && text.at(start - 1).isLowSurrogate() && text.at(start - 2).isHighSurrogate())
            ? 2
            : 1;
    --excess;
  }
  QTextCursor cursor(document());
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

int TextArea::LineNumAtCharPos(int position) const {
  QTextBlock block = document()->findBlock(position);
  if (!block.isValid()) block = document()->lastBlock();
  int line = block.firstLineNumber();
  if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
    QTextLine textLine = layout->lineForTextPosition(position - block.position());
    if (textLine.isValid()) line += textLine.lineNumber();
  }
  return line;
}

int TextArea::ScrollPosition() const { return verticalScrollBar()->value(); }

void TextArea::setScrollPosition(int line) { verticalScrollBar()->setValue(line < 0 ? 0 : line); }

}  // namespace framework
