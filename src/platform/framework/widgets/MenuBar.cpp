/*
 * Keeps a tree of menu items under a menu bar, each item owning a QAction that carries its text,
 * shortcut and menu role. createView builds a QMenuBar from the tree by adding those same actions,
 * so each view shares the items' state. Triggering an action calls chooseMenuItem, which offers
 * the item's name to the front window first, then treats Quit, then runs the standard Edit
 * commands on the focused text control. Opening any menu first raises the menu-enabling events
 * through updateMenuItems. An application-wide event filter lets registered non-Edit shortcuts win
 * over keys a text control would keep for itself.
 */
#include "platform/framework/widgets/MenuBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <optional>
#include <utility>

#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/Window.h"

namespace framework {

namespace {

enum class EditCommand { Undo, Cut, Copy, Paste, Clear, SelectAll };

// The Edit items that act on the focused text control, by name; nullopt for any other name.
std::optional<EditCommand> editCommandNamed(const QString& itemName) {
  // Names match exactly and case-sensitively, so "editcopy" is no Edit command.
  static const std::pair<QLatin1StringView, EditCommand> kNames[] = {
      {QLatin1StringView("EditUndo"), EditCommand::Undo},
      {QLatin1StringView("EditCut"), EditCommand::Cut},
      {QLatin1StringView("EditCopy"), EditCommand::Copy},
      {QLatin1StringView("EditPaste"), EditCommand::Paste},
      {QLatin1StringView("EditClear"), EditCommand::Clear},
      {QLatin1StringView("EditSelectAll"), EditCommand::SelectAll},
  };
  for (const auto& [name, command] : kNames)
    if (itemName == name) return command;
  return std::nullopt;
}

// Delete removes the selection only; a text field's del() alone would eat the next character.
void deleteSelection(QLineEdit* line) {
  if (line->hasSelectedText()) line->del();
}
// Used for QPlainTextEdit and QTextEdit: the cursor edits the control's document, and with no
// selection nothing is removed.
template <typename TextArea>
void deleteSelection(TextArea* area) {
  area->textCursor().removeSelectedText();
}

// Carries out command on a text field or text area; true.
template <typename TextControl>
bool runEditCommand(EditCommand command, TextControl* control) {
  // The result is true even when the command had nothing to act on, such as Undo with no history.
  switch (command) {
    case EditCommand::Undo:
      control->undo();
      break;
    case EditCommand::Cut:
      control->cut();
      break;
    case EditCommand::Copy:
      control->copy();
      break;
    case EditCommand::Paste:
      control->paste();
      break;
    case EditCommand::Clear:
      deleteSelection(control);
      break;
    case EditCommand::SelectAll:
      control->selectAll();
      break;
  }
  return true;
}

// Text controls claim some Control combinations for themselves (Ctrl+U empties a text field),
// which would keep a menu command's shortcut from working while a field has the focus. A
// command's shortcut works from anywhere, as the platform's menus do; only the Edit commands'
// keys stay with the text control, which carries them out itself.
class MenuShortcutPriority : public QObject {
 public:
  static void add(MenuItem* item) {
    // Made once, on the first item given a shortcut, and parented to the application so it goes
    // with it; this needs a QCoreApplication, which setKeyboardShortcut checks.
    static MenuShortcutPriority* filter = [] {
      auto* created = new MenuShortcutPriority(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(created);
      return created;
    }();
    // Items that are gone leave null entries: dropped here, so menus made and destroyed
    // again do not make the list grow.
    filter->items_.removeIf([](const QPointer<MenuItem>& entry) { return entry.isNull(); });
    // Setting an item's shortcut again does not add it twice.
    if (!filter->items_.contains(item)) filter->items_.append(item);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    // Only a single key combination is built, so an item whose shortcut has several chords never
    // matches here.
    const QKeySequence keys(static_cast<QKeyEvent*>(event)->keyCombination());
    // The first live, non-Edit item with this shortcut decides; removed items are skipped until
    // the next add() prunes them.
    for (const QPointer<MenuItem>& item : std::as_const(items_)) {
      // Left unaccepted, the override lets the shortcut through.
      if (item && item->action()->shortcut() == keys && !editCommandNamed(item->Name()))
        return true;
    }
    // No match: the watched control still gets the override and may keep the key, as Ctrl+C does
    // for a focused field.
    return false;
  }

 private:
  using QObject::QObject;
  // Guarded pointers turn null when an item is destroyed.
  QList<QPointer<MenuItem>> items_;
};

}  // namespace

// The action is the item's child and is deleted with it; QuitRole lets Qt place the Quit item
// where the platform expects it.
MenuItem::MenuItem(Kind kind, QObject* parent)
    : QObject(parent), kind_(kind), action_(new QAction(this)) {
  if (kind_ == Kind::Quit) action_->setMenuRole(QAction::QuitRole);
  connect(action_, &QAction::triggered, this, [this] { chooseMenuItem(this); });
}

void MenuItem::setText(const QString& text) {
  text_ = text;
  // A separator's action shows no text, whatever text was given.
  action_->setSeparator(isSeparator());
  action_->setText(isSeparator() ? QString() : text);
}

void MenuItem::setKeyboardShortcut(const QString& shortcut) {
  shortcut_ = shortcut;
  // An empty shortcut clears the action's key sequence and registers nothing for priority.
  action_->setShortcut(shortcutKeySequence(shortcut));
  if (!shortcut.isEmpty() && QCoreApplication::instance()) MenuShortcutPriority::add(this);
}

// The item becomes the child's QObject parent and so deletes it.
void MenuItem::Append(MenuItem* child) {
  child->setParent(this);
  children_.push_back(child);
}

// Looks only at direct children and returns the first with that name, or nullptr.
MenuItem* MenuItem::Child(const QString& name) const {
  for (MenuItem* child : children_)
    if (child->Name() == name) return child;
  return nullptr;
}

// "Cmd+S" becomes "Ctrl+S" and is parsed as portable text, so parsing does not depend on the
// language of the key names.
QKeySequence shortcutKeySequence(const QString& shortcut) {
  if (shortcut.isEmpty()) return {};
  QString portable = shortcut;
  portable.replace(QLatin1String("Cmd"), QLatin1String("Ctrl"), Qt::CaseInsensitive);
  return QKeySequence(portable, QKeySequence::PortableText);
}

MenuBar::MenuBar(QObject* parent) : QObject(parent) {}

void MenuBar::Append(MenuItem* menu) {
  menu->setParent(this);
  menus_.push_back(menu);
}

MenuItem* MenuBar::Child(const QString& name) const {
  for (MenuItem* menu : menus_)
    if (menu->Name() == name) return menu;
  return nullptr;
}

namespace {

// Depth-first in menu order, each item before its children, so the first item with the name wins.
MenuItem* findIn(const std::vector<MenuItem*>& items, const QString& name) {
  for (MenuItem* item : items) {
    if (item->Name() == name) return item;
    if (MenuItem* found = findIn(item->children(), name)) return found;
  }
  return nullptr;
}

// Menus and submenus are walked into, not collected; separators are dropped.
void collectLeaves(const std::vector<MenuItem*>& items, std::vector<MenuItem*>& out) {
  for (MenuItem* item : items) {
    if (!item->children().empty())
      collectLeaves(item->children(), out);
    else if (!item->isSeparator())
      out.push_back(item);
  }
}

// Items with children become submenus; others add the item's own action. Every menu and submenu
// raises the enabling events before it shows.
void fillMenu(QMenu* menu, const MenuItem* item) {
  for (MenuItem* child : item->children()) {
    if (!child->children().empty()) {
      QMenu* sub = menu->addMenu(child->Text());
      sub->setObjectName(child->Name());
      fillMenu(sub, child);
    } else {
      menu->addAction(child->action());
    }
  }
  QObject::connect(menu, &QMenu::aboutToShow, menu, [] { updateMenuItems(); });
}

}  // namespace

MenuItem* MenuBar::findItem(const QString& name) const { return findIn(menus_, name); }

std::vector<MenuItem*> MenuBar::leafItems() const {
  std::vector<MenuItem*> leaves;
  collectLeaves(menus_, leaves);
  return leaves;
}

// The bar stays inside the window rather than going to a native global menu bar; the parent owns
// the view.
QMenuBar* MenuBar::createView(QWidget* parent) const {
  auto* view = new QMenuBar(parent);
  view->setNativeMenuBar(false);
  for (MenuItem* item : menus_) {
    QMenu* menu = view->addMenu(item->Text());
    menu->setObjectName(item->Name());
    menu->menuAction()->setVisible(item->Visible());
    fillMenu(menu, item);
  }
  return view;
}

// Returns false for a name that is no Edit command, or when the focus is not a text field or area.
bool runStandardEditCommand(const QString& itemName) {
  const std::optional<EditCommand> command = editCommandNamed(itemName);
  if (!command) return false;
  QWidget* focus = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focus)) return runEditCommand(*command, line);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return runEditCommand(*command, plain);
  if (auto* rich = qobject_cast<QTextEdit*>(focus)) return runEditCommand(*command, rich);
  return false;
}

// The front window may claim any item, Quit included; only when it does not is Quit or an Edit
// command run.
void chooseMenuItem(MenuItem* item) {
  if (Window* front = frontWindow(); front && front->handleMenuItem(item->Name())) return;
  if (item->kind() == MenuItem::Kind::Quit) {
    quitApplication();
    return;
  }
  runStandardEditCommand(item->Name());
}

}  // namespace framework
