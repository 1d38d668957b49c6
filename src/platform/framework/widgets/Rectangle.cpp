/*
 * Paints a filled box with a border. The top and left strips take the top-left colour; the bottom
 * and right strips are drawn after them, so the shared corners end up in the bottom-right colour.
 * Each setter repaints.
 */
#include "platform/framework/widgets/Rectangle.h"

#include <QPainter>

namespace framework {

Rectangle::Rectangle(QWidget* parent) : QWidget(parent) {}

void Rectangle::setFillColor(const QColor& color) {
  fill_ = color;
  update();
}

void Rectangle::setBorderWidth(int pixels) {
  borderWidth_ = pixels < 0 ? 0 : pixels;
  update();
}

void Rectangle::setTopLeftColor(const QColor& color) {
  topLeft_ = color;
  update();
}

void Rectangle::setBottomRightColor(const QColor& color) {
  bottomRight_ = color;
  update();
}

void Rectangle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  const int h = height();
  painter.fillRect(rect(), fill_);
  // The border is capped at half the shorter side, so a 10×6 box with border 5 gets 3.
  const int b = qMin(borderWidth_, qMin(w, h) / 2);
  if (b <= 0) return;
  painter.fillRect(0, 0, w, b, topLeft_);
  painter.fillRect(0, 0, b, h, topLeft_);
  painter.fillRect(0, h - b, w, b, bottomRight_);
  painter.fillRect(w - b, 0, b, h, bottomRight_);
}

}  // namespace framework
