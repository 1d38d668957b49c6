// The framework's rectangle control: a filled box with a border whose top-left and bottom-right
// edges may have their own colours. Controls placed in it are drawn on top of it.
#pragma once

#include <QColor>
#include <QWidget>

namespace framework {

class Rectangle : public QWidget {
  Q_OBJECT
 public:
  explicit Rectangle(QWidget* parent = nullptr);

  QColor FillColor() const { return fill_; }
  void setFillColor(const QColor& color);
  int BorderWidth() const { return borderWidth_; }
  void setBorderWidth(int pixels);
  QColor TopLeftColor() const { return topLeft_; }
  void setTopLeftColor(const QColor& color);
  QColor BottomRightColor() const { return bottomRight_; }
  void setBottomRightColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_ = Qt::white;
  QColor topLeft_ = Qt::black;
  QColor bottomRight_ = Qt::black;
  int borderWidth_ = 1;
};

}  // namespace framework
