// The menu bar: built once with its items and shortcuts; each window's view shares the items;
// a chosen item goes to the front window's handler.
#include "app/MenuBarMain.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "app/App.h"
#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/Desktop.h"
#include "platform/framework/widgets/MenuBar.h"
#include "support/TestEnvironment.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"

namespace {

// One expected menu item: the menu holding it, the item's name, its text and its shortcut.
// Separators have the text "-", and a default QKeySequence stands for an item with no shortcut.
struct Row {
  const char* menu;
  const char* name;
  const char* text;
  QKeySequence shortcut;
};

TEST(MenuBarMain, BuiltOnceWithItsMenusItemsAndShortcuts) {
  MenuBarMain* bar = MenuBarMain::instance();
  // A second call returning the same pointer shows the bar is built once and then reused.
  ASSERT_EQ(MenuBarMain::instance(), bar);

  std::vector<QString> menus;
  // Menus are read in bar order as "Name=Text", so the comparison also checks their order.
  for (auto* menu : bar->menus()) menus.push_back(menu->Name() + "=" + menu->Text());
  EXPECT_EQ(menus, (std::vector<QString>{"FileMenu=File", "EditMenu=&Edit", "AdminMenu=Admin",
                                         "HelpMenu=Help"}));

  const Row rows[] = {
      {"FileMenu", "FileQuit", "Quit", QKeySequence("Ctrl+Q")},
      {"EditMenu", "EditUndo", "&Undo", QKeySequence("Ctrl+Z")},
      {"EditMenu", "UntitledMenu1", "-", {}},
      {"EditMenu", "EditCut", "Cu&t", QKeySequence("Ctrl+X")},
      {"EditMenu", "EditCopy", "&Copy", QKeySequence("Ctrl+C")},
      {"EditMenu", "EditPaste", "&Paste", QKeySequence("Ctrl+V")},
      {"EditMenu", "EditClear", "&Delete", {}},
      {"EditMenu", "UntitledMenu0", "-", {}},
      {"EditMenu", "EditSelectAll", "Select &All", QKeySequence("Ctrl+A")},
      {"AdminMenu", "AdminSettings", "Show Settings...", QKeySequence("Ctrl+S")},
      {"AdminMenu", "AdminUserList", "Show User List...", QKeySequence("Ctrl+U")},
      {"AdminMenu", "AdminActivity", "Show Activity Monitor...", QKeySequence("Ctrl+M")},
      {"AdminMenu", "AdminLogsFolder", "Open Logs Folder...", QKeySequence("Ctrl+L")},
      {"AdminMenu", "AdminChangePassword", "Change Password...", {}},
      {"HelpMenu", "HelpUserManual", "Display User Manual...", {}},
      {"HelpMenu", "HelpEmail", "Email Corrin Software...", {}},
  };
  // Counting every menu's children against the table shows the bar holds no item beyond these
  // rows: File 1, Edit 8, Admin 5 and Help 2 make the 16 rows.
  size_t items = 0;
  for (auto* menu : bar->menus()) items += menu->children().size();
  EXPECT_EQ(items, std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    framework::MenuItem* item = bar->Child(row.menu)->Child(row.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Text(), row.text);
    EXPECT_EQ(item->action()->shortcut(), row.shortcut);
    EXPECT_TRUE(item->AutoEnable());
    EXPECT_TRUE(item->Visible());
  }
  EXPECT_EQ(bar->findItem("FileQuit")->kind(), framework::MenuItem::Kind::Quit);
  // The separator's shortcut text is empty, matching its empty QKeySequence in the table.
  EXPECT_EQ(bar->findItem("UntitledMenu0")->KeyboardShortcut(), QString());
}

TEST(MenuBarMain, WindowsShareTheItemsAndTheFrontWindowHandlesThem) {
  MainWindow* main = MainWindow::instance();
  MonitorDialog* monitor = MonitorDialog::instance();
  ASSERT_NE(main->menuBarView(), nullptr);
  ASSERT_NE(monitor->menuBarView(), nullptr);
  // Each window has its own QMenuBar view, yet the Admin actions compared below are the same
  // objects in both.
  EXPECT_NE(main->menuBarView(), monitor->menuBarView());
  // Installing the bar again adds nothing.
  QMenuBar* view = main->menuBarView();
  main->setMenuBar(MenuBarMain::instance());
  EXPECT_EQ(main->menuBarView(), view);

  auto adminActions = [](framework::Window* w) {
    return w->menuBarView()->findChild<QMenu*>("AdminMenu")->actions();
  };
  EXPECT_EQ(adminActions(main), adminActions(monitor));
  // The five actions match the five AdminMenu rows, so the shared view adds no extra actions.
  EXPECT_EQ(adminActions(main).size(), 5);

  // Show Activity Monitor chosen with the main window in front shows the monitor.
  main->Show();
  // The chosen item goes to the front window's handler, so the trigger waits until the main window
  // is in front.
  ASSERT_TRUE(testsupport::waitUntil([&] { return framework::frontWindow() == main; }));
  MenuBarMain::instance()->findItem("AdminActivity")->action()->trigger();
  EXPECT_TRUE(monitor->isVisible());
  monitor->Hide();
  main->Hide();
}

TEST(MenuBarMain, EditItemsActOnTheFocusedTextField) {
  MainWindow* main = MainWindow::instance();
  main->Show();
  ASSERT_TRUE(testsupport::waitUntil([&] { return framework::frontWindow() == main; }));
  framework::TextField* field = main->LockIPRangeTextField();
  field->setText(QStringLiteral("10.0.*.*"));
  field->setFocus();
  ASSERT_TRUE(testsupport::waitUntil([&] { return field->hasFocus(); }));
  auto choose = [](const char* name) {
    MenuBarMain::instance()->findItem(name)->action()->trigger();
  };
  // Select All then Cut empties the field and puts "10.0.*.*" on the clipboard. Two pastes give
  // the text twice. One Undo removes only the second paste.
  choose("EditSelectAll");
  choose("EditCut");
  EXPECT_EQ(field->Text(), QString());
  EXPECT_EQ(framework::clipboardText(), "10.0.*.*");
  choose("EditPaste");
  choose("EditPaste");
  EXPECT_EQ(field->Text(), "10.0.*.*10.0.*.*");
  choose("EditUndo");
  EXPECT_EQ(field->Text(), "10.0.*.*");
  // Delete acts on the selection only.
  field->setCursorPosition(2);
  choose("EditClear");
  EXPECT_EQ(field->Text(), "10.0.*.*");
  // setSelection(4, 4) selects the four characters ".*.*" from position 4, so Delete leaves
  // "10.0".
  field->setSelection(4, 4);
  choose("EditClear");
  EXPECT_EQ(field->Text(), "10.0");
  field->setText(QStringLiteral("192.168.1.*"));
  main->Hide();
}

TEST(MenuBarMain, EditCommandsActOnTheFocusedTextArea) {
  QPlainTextEdit area;
  area.setPlainText(QStringLiteral("abc"));
  area.show();
  area.activateWindow();
  area.setFocus();
  ASSERT_TRUE(testsupport::waitUntil([&] { return area.hasFocus(); }));
  // runStandardEditCommand returns false for names that are not edit commands ("FileQuit") and for
  // names that differ only in letter case ("editcopy"). Neither call changes the text.
  EXPECT_FALSE(framework::runStandardEditCommand(QStringLiteral("FileQuit")));
  EXPECT_FALSE(framework::runStandardEditCommand(QStringLiteral("editcopy")));
  EXPECT_EQ(area.toPlainText(), "abc");
  EXPECT_TRUE(framework::runStandardEditCommand(QStringLiteral("EditSelectAll")));
  EXPECT_TRUE(framework::runStandardEditCommand(QStringLiteral("EditCopy")));
  EXPECT_EQ(framework::clipboardText(), "abc");
  // Delete after Select All empties the area, and Undo brings back "abc".
  EXPECT_TRUE(framework::runStandardEditCommand(QStringLiteral("EditClear")));
  EXPECT_EQ(area.toPlainText(), QString());
  EXPECT_TRUE(framework::runStandardEditCommand(QStringLiteral("EditUndo")));
  EXPECT_EQ(area.toPlainText(), "abc");
  area.selectAll();
  EXPECT_TRUE(framework::runStandardEditCommand(QStringLiteral("EditCut")));
  EXPECT_EQ(area.toPlainText(), QString());
  // Cut left "abc" on the clipboard, so two pastes into the empty area give "abcabc".
  EXPECT_TRUE(framework::runStandardEditCommand(QStringLiteral("EditPaste")));
  EXPECT_TRUE(framework::runStandardEditCommand(QStringLiteral("EditPaste")));
  EXPECT_EQ(area.toPlainText(), "abcabc");
}

TEST(MenuBarMain, ApplicationMenuEnablingKeepsQuitEnabled) {
  App app;
  framework::MenuItem* quit = MenuBarMain::instance()->findItem("FileQuit");
  // The Quit item is disabled by hand first, so its enabled state afterwards can only come from
  // Event_EnableMenuItems.
  quit->setEnabled(false);
  app.Event_EnableMenuItems();
  EXPECT_TRUE(quit->Enabled());
}

}  // namespace
