// Fonts as the window designs give them: a family name ("System" for the system font) and a
// text size in points of a 72-dpi design, where a point is a pixel. Sizes are kept as pixels
// so text fits the control sizes of the design at any screen resolution.
#pragma once

#include <QFont>
#include <QString>

namespace framework {

// textSize 0 means the system's default size.
QFont designFont(const QString& family, int textSize);
// The system font at textSize (0: its default size).
QFont systemFont(int textSize = 0);

}  // namespace framework
