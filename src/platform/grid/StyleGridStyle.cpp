/*
 * Builds the style's QFont from its name and size and applies the bold flag; the constructor calls
 * Mutate once.
 */
#include "platform/grid/StyleGridStyle.h"

#include "platform/framework/widgets/Fonts.h"

namespace grid {

StyleGridStyle::StyleGridStyle(const QString& fontName, int textSize)
    : fontName_(fontName), textSize_(textSize) {
  Mutate();
}

void StyleGridStyle::Mutate() {
  font_ = framework::designFont(fontName_, textSize_);
  font_.setBold(FontBold);
}

}  // namespace grid
