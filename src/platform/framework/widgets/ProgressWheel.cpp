/*
 * Draws a twelve-spoke wheel whose brightness pattern moves one spoke every 80 ms. The timer runs
 * only between showEvent and hideEvent. Each tick advances step_ and asks for a repaint, and
 * paintEvent shades the spokes from step_.
 */
#include "platform/framework/widgets/ProgressWheel.h"

#include <QPainter>
#include <QtMath>

namespace framework {
namespace {
constexpr int kSpokes = 12;
constexpr int kTurnIntervalMs = 80;
}  // namespace

ProgressWheel::ProgressWheel(QWidget* parent) : QWidget(parent) {
  connect(&turn_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
}

void ProgressWheel::showEvent(QShowEvent*) { turn_.start(kTurnIntervalMs); }

void ProgressWheel::hideEvent(QHideEvent*) { turn_.stop(); }

void ProgressWheel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0);
  const qreal outer = qMin(width(), height()) / 2.0 - 1;
  const qreal inner = outer / 2.0;
  for (int i = 0; i < kSpokes; ++i) {
    const qreal angle = 2 * M_PI * i / kSpokes;
    QColor colour = palette().color(QPalette::WindowText);
    // The spoke at step_ is the faintest (alpha 0.15). With step_ 3, spoke 2 gets 0.15 + 0.85 ×
    // 11/12 ≈ 0.93, the brightest, and the trail fades from there.
    colour.setAlphaF(0.15 + 0.85 * ((i - step_ + kSpokes) % kSpokes) / kSpokes);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(qCos(angle), qSin(angle)) * inner,
                     centre + QPointF(qCos(angle), qSin(angle)) * outer);
  }
}

}  // namespace framework
