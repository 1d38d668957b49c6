// What the framework offers of the desktop: the beep and message boxes, the clipboard, the
// keyboard's present state, and opening files, folders and URLs with the system's handler.
#pragma once

#include <QString>
#include <functional>
#include <optional>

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

// Called once the default handler has ended: nullopt when it opened the item, otherwise why
// it could not ("the file is not there", "no program to open it was found ...").
using LaunchEnded = std::function<void(const std::optional<QString>& failure)>;
// Opens the item with the desktop's default handler (xdg-open), watching how that ends, and
// returns at once; ended is called from the event loop (at once when the item is missing or
// no handler can be started). xdg-open may wait for the program it starts (a web browser),
// so ended may come only when that program ends; a handler still running when this program
// ends is left running. Without xdg-open, Qt's own search for a web browser is tried, and
// ended follows at once.
void launchWatched(const FolderItem& item, LaunchEnded ended);

}  // namespace framework
