// What the framework offers of the desktop: the beep and message boxes, the clipboard, the
// keyboard's present state, and opening files, folders and URLs with the system's handler.
#pragma once

#include <QString>

#include "platform/framework/FolderItem.h"

namespace framework {

// Installs the real beep and modal message box as framework::UserAlert's handlers.
void installDesktopAlerts();
// Whether somebody can see the program's windows: false on the offscreen and minimal
// platforms, where a message box would wait for nobody.
bool hasScreen();

void setClipboardText(const QString& text);
QString clipboardText();

// The present state of the Control and Shift keys.
bool isControlKeyDown();
bool isShiftKeyDown();

// Hands the item or URL to the system's default handler; false when nothing took it.
bool launch(const FolderItem& item);
bool showURL(const QString& url);

}  // namespace framework
