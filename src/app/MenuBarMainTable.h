// The menu bar's items: menus left to right, items top to bottom. "&" marks a mnemonic, "-" is
// a separator (it gets no shortcut at all); "Cmd" is the platform's command modifier.
#pragma once

#include <array>

struct MenuBarMainRow {
  const char* menu;  // the menu's name
  const char* name;  // the item's name; equal to menu for the menu's own row
  const char* text;
  const char* shortcut;  // nullptr: none set at all (separators)
};

inline constexpr std::array<MenuBarMainRow, 20> kMenuBarMainRows{{
    {"FileMenu", "FileMenu", "File", ""},
    {"FileMenu", "FileQuit", "Quit", "Cmd+Q"},
    {"EditMenu", "EditMenu", "&Edit", ""},
    {"EditMenu", "EditUndo", "&Undo", "Cmd+Z"},
    {"EditMenu", "UntitledMenu1", "-", nullptr},
    {"EditMenu", "EditCut", "Cu&t", "Cmd+X"},
    {"EditMenu", "EditCopy", "&Copy", "Cmd+C"},
    {"EditMenu", "EditPaste", "&Paste", "Cmd+V"},
    {"EditMenu", "EditClear", "&Delete", ""},
    {"EditMenu", "UntitledMenu0", "-", nullptr},
    {"EditMenu", "EditSelectAll", "Select &All", "Cmd+A"},
    {"AdminMenu", "AdminMenu", "Admin", ""},
    {"AdminMenu", "AdminSettings", "Show Settings...", "Cmd+S"},
    {"AdminMenu", "AdminUserList", "Show User List...", "Cmd+U"},
    {"AdminMenu", "AdminActivity", "Show Activity Monitor...", "Cmd+M"},
    {"AdminMenu", "AdminLogsFolder", "Open Logs Folder...", "Cmd+L"},
    {"AdminMenu", "AdminChangePassword", "Change Password...", ""},
    {"HelpMenu", "HelpMenu", "Help", ""},
    {"HelpMenu", "HelpUserManual", "Display User Manual...", ""},
    {"HelpMenu", "HelpEmail", "Email Corrin Software...", ""},
}};
