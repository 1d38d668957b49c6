// A cell style of the grid kit: a font name, a size and a bold switch. Settings take effect at
// Mutate, so a style is assigned to cells once it is complete.
#pragma once

#include <QFont>
#include <QString>
#include <memory>

namespace grid {

class StyleGridStyle {
 public:
  StyleGridStyle(const QString& fontName, int textSize);

  bool FontBold = false;

  // Takes the settings over into the style's font.
  void Mutate();

  const QFont& font() const { return font_; }
  QString fontName() const { return fontName_; }
  int textSize() const { return textSize_; }

 private:
  QString fontName_;
  int textSize_;
  QFont font_;
};

using StyleGridStylePtr = std::shared_ptr<StyleGridStyle>;

}  // namespace grid
