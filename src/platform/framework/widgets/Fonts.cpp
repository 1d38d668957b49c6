#include "platform/framework/widgets/Fonts.h"

#include <QApplication>

namespace framework {
namespace {

// The designs name Mac fonts that Linux lacks; their fallbacks are wider, so labels sized for
// them would clip. Liberation Sans has Arial's metrics and stands in for both.
struct FontStandIn {
  const char* designFamily;
  const char* installedFamily;
};
constexpr FontStandIn kFontStandIns[] = {
    {"Arial", "Liberation Sans"},
    {"Geneva", "Liberation Sans"},
};

}  // namespace

QFont systemFont(int textSize) {
  QFont font = QApplication::font();
  if (textSize > 0) font.setPixelSize(textSize);
  return font;
}

QFont designFont(const QString& family, int textSize) {
  if (family.isEmpty() || family == QLatin1String("System")) return systemFont(textSize);
  QFont font = QApplication::font();
  QStringList families{family};
  for (const FontStandIn& standIn : kFontStandIns) {
    if (family.compare(QLatin1String(standIn.designFamily), Qt::CaseInsensitive) == 0)
      families.prepend(QString::fromLatin1(standIn.installedFamily));
  }
  font.setFamilies(families);
  if (textSize > 0) font.setPixelSize(textSize);
  return font;
}

}  // namespace framework
