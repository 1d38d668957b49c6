/*
 * Builds the single menu bar on first request from the fixed row table. The constructor runs the
 * four builders in order, and each one scans the whole table for its menu's rows. A menu's own row
 * is appended to the bar, and every other row to the child named by its menu, so a menu's own row
 * must come before its items.
 */
#include "app/MenuBarMain.h"

#include <QPointer>
#include <cstring>

#include "app/MenuBarMainTable.h"

namespace {
QPointer<MenuBarMain> g_instance;
}  // namespace

MenuBarMain* MenuBarMain::instance() {
  if (!g_instance) g_instance = new MenuBarMain();
  return g_instance;
}

MenuBarMain::MenuBarMain() {
  Untitled0();
  Untitled1();
  Untitled2();
  Untitled3();
}

void MenuBarMain::Untitled0() { buildMenu("FileMenu"); }
void MenuBarMain::Untitled1() { buildMenu("EditMenu"); }
void MenuBarMain::Untitled2() { buildMenu("AdminMenu"); }
void MenuBarMain::Untitled3() { buildMenu("HelpMenu"); }

void MenuBarMain::buildMenu(const char* menuName) {
  for (const MenuBarMainRow& row : kMenuBarMainRows) {
    if (std::strcmp(row.menu, menuName) != 0) continue;
    const bool isMenu = std::strcmp(row.menu, row.name) == 0;
    const bool isQuit = std::strcmp(row.name, "FileQuit") == 0;
    auto* item = new framework::MenuItem(isQuit ? framework::MenuItem::Kind::Quit
                                                : framework::MenuItem::Kind::Normal);
    item->setName(QString::fromLatin1(row.name));
    item->setAutoEnable(true);
    item->setText(QString::fromLatin1(row.text));
    item->setVisible(true);
    // An empty shortcut is still set. Only rows with nullptr, the separators, skip this call.
    if (row.shortcut) item->setKeyboardShortcut(QString::fromLatin1(row.shortcut));
    if (isMenu)
      Append(item);
    else
      Child(QString::fromLatin1(row.menu))->Append(item);
  }
}
