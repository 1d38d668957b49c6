#include "platform/framework/widgets/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <limits>

namespace framework {

QRegion availableScreenArea() {
  QRegion area;
  for (const QScreen* screen : QGuiApplication::screens()) area += screen->availableGeometry();
  return area;
}

bool titleBarIsReachable(const QPoint& topLeft, int width, const QRegion& area) {
  const int barWidth = qBound(1, width, kReachableTitleBarWidth);
  // Positions come from a file: one near the largest int would wrap the rectangle round, and
  // no screen reaches that far.
  constexpr int kLargest = std::numeric_limits<int>::max();
  if (topLeft.x() > kLargest - barWidth || topLeft.y() > kLargest - kReachableTitleBarHeight)
    return false;
  const QRect titleBar(topLeft, QSize(barWidth, kReachableTitleBarHeight));
  return (QRegion(titleBar) - area).isEmpty();
}

QPoint centredOver(const QRect& over, const QSize& size) {
  return over.topLeft() +
         QPoint((over.width() - size.width()) / 2, (over.height() - size.height()) / 2);
}

}  // namespace framework
