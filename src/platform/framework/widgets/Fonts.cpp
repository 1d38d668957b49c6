#include "platform/framework/widgets/Fonts.h"

#include <QApplication>

namespace framework {

QFont systemFont(int textSize) {
  QFont font = QApplication::font();
  if (textSize > 0) font.setPixelSize(textSize);
  return font;
}

QFont designFont(const QString& family, int textSize) {
  if (family.isEmpty() || family == QLatin1String("System")) return systemFont(textSize);
  QFont font = QApplication::font();
  font.setFamily(family);
  if (textSize > 0) font.setPixelSize(textSize);
  return font;
}

}  // namespace framework
