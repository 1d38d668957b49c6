// Where the application is and where it keeps its data, and the application-level requests
// (quit, background yield) that do not need a window.
#pragma once

#include <QString>

#include "platform/framework/FolderItem.h"

namespace framework {

// The bundle identifier names the data and debug folders.
inline constexpr const char* kBundleIdentifier = "com.keldora.kdserver";

// The folder holding the kdserver binary: the files "beside the application" live there.
FolderItem applicationFolder();
// Tests point this at their own folder; an empty path restores the binary's folder.
void setApplicationFolderForTesting(const QString& path);

// Per-user folders (XDG locations): application data, application support, preferences.
FolderItem applicationDataFolder();
FolderItem applicationSupportFolder();
FolderItem preferencesFolder();

// Asks the event loop to end (the application's Quit); returns at once.
void requestQuit();

// Lets other work run during a long loop. One thread serves everything, so nothing waits.
inline void backgroundYield() {}

}  // namespace framework
