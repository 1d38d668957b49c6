// The program's one menu bar: File, Edit, Admin and Help with their fixed item names, captions
// and shortcuts. Windows bind their own handlers to the item names.
#pragma once

#include "platform/framework/widgets/MenuBar.h"

class MenuBarMain : public framework::MenuBar {
  Q_OBJECT
 public:
  // The one bar, built on first use.
  static MenuBarMain* instance();

  // The four menu builders, run in this order by the constructor.
  void Untitled0();
  void Untitled1();
  void Untitled2();
  void Untitled3();

 private:
  MenuBarMain();
  void buildMenu(const char* menuName);
};
