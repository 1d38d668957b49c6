#include "platform/framework/widgets/TextControls.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace framework {

qsizetype characterCount(const QString& text) {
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

TextField::TextField(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, &TextField::enforceLimit);
}

void TextField::keyPressEvent(QKeyEvent* event) {
  if (keyDown_ && raisesKeyDown(event) && keyDown_(keyText(event))) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TextField::enforceLimit(const QString& edited) {
  if (limit_ <= 0) return;
  qsizetype excess = characterCount(edited) - limit_;
  if (excess <= 0) return;
  // The characters just typed or pasted stand before the cursor: drop the last of them.
  QString text = edited;
  int cursor = cursorPosition();
  while (excess > 0 && cursor > 0) {
    int width = (cursor >= 2 && text.at(cursor - 1).isLowSurrogate() &&
                 text.at(cursor - 2).isHighSurrogate())
                    ? 2
                    : 1;
    text.remove(cursor - width, width);
    cursor -= width;
    --excess;
  }
  QLineEdit::setText(text);
  setCursorPosition(cursor);
}

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { enforceLimit(position, added); });
}

void TextArea::setText(const QString& text) {
  QString normalised = text;
  normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  settingText_ = true;
  setPlainText(normalised);
  settingText_ = false;
}

void TextArea::keyPressEvent(QKeyEvent* event) {
  if (keyDown_ && raisesKeyDown(event) && keyDown_(keyText(event))) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TextArea::enforceLimit(int position, int added) {
  if (limit_ <= 0 || settingText_ || added <= 0) return;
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
