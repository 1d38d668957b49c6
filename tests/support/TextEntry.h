// The ways text reaches a text field or a text area other than through the program: typed key
// by key, pasted (Ctrl+V, the context menu), dropped, committed by an input method. Each puts
// text where the control's cursor stands (a drop: at the end of a one-line field).
#pragma once

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

namespace testsupport {

// Where events for the control go: a text area takes mouse and drop events on its viewport.
inline QWidget* eventTarget(QWidget* control) {
  if (auto* area = qobject_cast<QPlainTextEdit*>(control)) return area->viewport();
  return control;
}

inline void typeText(QWidget* control, const QString& text) { QTest::keyClicks(control, text); }

inline void pasteWithShortcut(QWidget* control, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(control, Qt::Key_V, Qt::ControlModifier);
}

inline void pasteFromContextMenu(QWidget* control, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  std::unique_ptr<QMenu> menu;
  if (auto* line = qobject_cast<QLineEdit*>(control)) menu.reset(line->createStandardContextMenu());
  if (auto* area = qobject_cast<QPlainTextEdit*>(control))
    menu.reset(area->createStandardContextMenu());
  if (!menu) return;
  // The text area's actions are named; the text field's are known by their text only.
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QLatin1String("edit-paste") ||
        action->text().startsWith(QLatin1String("&Paste")))
      action->trigger();
  }
}

inline void drop(QWidget* control, const QString& text) {
  QMimeData data;
  data.setText(text);
  QWidget* target = eventTarget(control);
  // Near the right end: after the text of a one-line field.
  const QPointF at(target->width() - 2, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &dropped);
}

inline void commitFromInputMethod(QWidget* control, const QString& text) {
  QInputMethodEvent composing(text, {});
  QApplication::sendEvent(control, &composing);
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(control, &commit);
}

}  // namespace testsupport
