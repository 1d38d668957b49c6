// The framework's progress wheel: an indeterminate spinner that turns while it is visible.
#pragma once

#include <QTimer>
#include <QWidget>

namespace framework {

class ProgressWheel : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressWheel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer turn_;
  int step_ = 0;
};

}  // namespace framework
