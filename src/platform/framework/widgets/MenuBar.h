// The framework's menu bar: a tree of named menu items built once. Every window that installs
// the bar gets its own Qt menu bar view of the same items (one QAction per item, shared), and a
// chosen item runs the handler that the front window bound to the item's name.
#pragma once

#include <QAction>
#include <QObject>
#include <QString>
#include <vector>

class QMenuBar;
class QWidget;

namespace framework {

class MenuItem : public QObject {
  Q_OBJECT
 public:
  enum class Kind { Normal, Quit };

  explicit MenuItem(Kind kind = Kind::Normal, QObject* parent = nullptr);

  Kind kind() const { return kind_; }
  QString Name() const { return objectName(); }
  void setName(const QString& name) { setObjectName(name); }
  QString Text() const { return text_; }
  // The caption; "&" marks the mnemonic letter; "-" makes the item a separator.
  void setText(const QString& text);
  QString KeyboardShortcut() const { return shortcut_; }
  // "Cmd+Q" and the like; "Cmd" is the platform's command modifier (Control here).
  void setKeyboardShortcut(const QString& shortcut);
  bool AutoEnable() const { return autoEnable_; }
  void setAutoEnable(bool on) { autoEnable_ = on; }
  bool Visible() const { return action_->isVisible(); }
  void setVisible(bool visible) { action_->setVisible(visible); }
  bool Enabled() const { return action_->isEnabled(); }
  void setEnabled(bool enabled) { action_->setEnabled(enabled); }
  bool isSeparator() const { return text_ == QLatin1String("-"); }

  // Appends child (taking it over) to this menu.
  void Append(MenuItem* child);
  const std::vector<MenuItem*>& children() const { return children_; }
  // The direct child named name, or nullptr.
  MenuItem* Child(const QString& name) const;

  // The one action every view shows for this item.
  QAction* action() const { return action_; }

 private:
  Kind kind_;
  QString text_;
  QString shortcut_;
  bool autoEnable_ = true;
  QAction* action_;
  std::vector<MenuItem*> children_;
};

// The key sequence of a shortcut text; "Cmd" stands for the Control modifier.
QKeySequence shortcutKeySequence(const QString& shortcut);

class MenuBar : public QObject {
  Q_OBJECT
 public:
  explicit MenuBar(QObject* parent = nullptr);

  void Append(MenuItem* menu);
  const std::vector<MenuItem*>& menus() const { return menus_; }
  // The menu named name, or nullptr.
  MenuItem* Child(const QString& name) const;
  // The menu or item named name anywhere in the bar, or nullptr.
  MenuItem* findItem(const QString& name) const;
  // The items that act when chosen (no menus, no separators), in menu order.
  std::vector<MenuItem*> leafItems() const;

  // A new Qt menu bar, owned by parent, showing this bar's items.
  QMenuBar* createView(QWidget* parent) const;

 private:
  std::vector<MenuItem*> menus_;
};

// The front window's handler for item runs; when there is none or it returns false, the
// framework's own handling follows: the quit item quits the application, the Edit items
// (EditUndo, EditCut, EditCopy, EditPaste, EditClear, EditSelectAll) act on the focused text
// field or text area, and any other item does nothing.
void chooseMenuItem(MenuItem* item);

// Runs the standard editing command named like an Edit item on the focused text control;
// false when the name is no editing command or no text control has the focus.
bool runStandardEditCommand(const QString& itemName);

}  // namespace framework
