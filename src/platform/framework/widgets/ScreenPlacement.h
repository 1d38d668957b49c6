// Where a window may stand: the screens' available area and whether enough of a window's title
// bar lies in it to reach the window (a stored position from another screen set-up may not).
#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

namespace framework {

// The part of a window's title bar that must lie on a screen: its first 100 pixels from the
// left (all of a narrower window's), 20 pixels high. That is room to grab the window with the
// mouse and to see its title; the window manager's keyboard move then works on it too.
inline constexpr int kReachableTitleBarWidth = 100;
inline constexpr int kReachableTitleBarHeight = 20;

// The union of every screen's available geometry (the desktop without its panels and docks).
QRegion availableScreenArea();

// True when a window width pixels wide whose frame's top left stands at topLeft has the
// reachable part of its title bar wholly inside area.
bool titleBarIsReachable(const QPoint& topLeft, int width, const QRegion& area);

// The top left that centres a frame of size over the rectangle over.
QPoint centredOver(const QRect& over, const QSize& size);

}  // namespace framework
