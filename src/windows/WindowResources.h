// The pictures compiled into the program (":/SearchIcon.png", ":/AppIcon.png"). The windows
// live in a static library, so the program registers them once at start.
#pragma once

void loadWindowResources();
