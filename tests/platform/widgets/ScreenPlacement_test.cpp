// Whether a window's title bar is on a screen, over single, side-by-side and paneled screens.
#include "platform/framework/widgets/ScreenPlacement.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The cases fix the rule: a strip 20 pixels high from the top-left corner, 100 pixels wide or the
// window's width if narrower, must lie inside the screens' region. At x 1820 the strip covers 1820
// to 1919 and fits; at 1821 it reaches 1920, past the edge. At y 1060 it covers rows 1060 to 1079.
TEST(ScreenPlacement, TheFirstPartOfTheTitleBarMustLieOnTheScreens) {
  // twoScreens is a union, not a rectangle, so (3000, 1150) lies in its bounding box yet on
  // neither screen.
  const QRegion single(0, 0, 1920, 1080);
  // A taller screen on the left, a shorter one on its right.
  const QRegion twoScreens = QRegion(0, 0, 1920, 1200) + QRegion(1920, 0, 1920, 1080);
  // A panel of 32 pixels along the top.
  const QRegion panel(0, 32, 1920, 1048);
  // Positions near the int maximum must come out unreachable; adding the strip's size must not
  // wrap them round to small coordinates that seem on screen.
  constexpr int kMax = std::numeric_limits<int>::max();
  const struct {
    const char* name;
    QPoint topLeft;
    int width;
    const QRegion& area;
    bool reachable;
  } cases[] = {
      {"well inside", {100, 100}, 500, single, true},
      {"title bar's first 100 px end at the right edge", {1820, 100}, 500, single, true},
      {"one pixel further", {1821, 100}, 500, single, false},
      {"title bar's 20 px end at the bottom", {100, 1060}, 500, single, true},
      {"one pixel lower", {100, 1061}, 500, single, false},
      {"a narrow window needs only its width", {1870, 100}, 50, single, true},
      {"a narrow window one pixel further", {1871, 100}, 50, single, false},
      {"3000 off a single screen", {3000, 200}, 500, single, false},
      {"3000 on the second screen", {3000, 200}, 500, twoScreens, true},
      {"straddling both screens", {1900, 200}, 500, twoScreens, true},
      {"below the shorter screen, inside the bounding box", {3000, 1150}, 500, twoScreens, false},
      {"as low on the taller screen", {1000, 1150}, 500, twoScreens, true},
      {"under the panel", {20, 20}, 500, panel, false},
      {"just below the panel", {20, 32}, 500, panel, true},
      {"the position X11 gives 99999", {-31073, 100}, 500, single, false},
      {"far right", {kMax, 100}, 500, single, false},
      {"far down", {100, kMax - 5}, 500, single, false},
      {"no screens", {100, 100}, 500, QRegion(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(framework::titleBarIsReachable(c.topLeft, c.width, c.area), c.reachable);
  }
}

TEST(ScreenPlacement, CentresOverARectangle) {
  // The result is the rectangle's corner plus half the size difference: (100 + (800 − 340)/2, 100
  // + (600 − 180)/2) = (330, 310); below, (50 + (100 − 300)/2, 50 + (100 − 200)/2) = (−50, 0).
  EXPECT_EQ(framework::centredOver(QRect(100, 100, 800, 600), QSize(340, 180)), QPoint(330, 310));
  EXPECT_EQ(framework::centredOver(QRect(0, 0, 1920, 1080), QSize(1920, 1080)), QPoint(0, 0));
  // Larger than what it is centred over: it overhangs evenly.
  EXPECT_EQ(framework::centredOver(QRect(50, 50, 100, 100), QSize(300, 200)), QPoint(-50, 0));
}

}  // namespace
