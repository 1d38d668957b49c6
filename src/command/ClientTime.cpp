// Local wall-clock seconds since 1904, the clock the desktop clients count in.
#include "command/ClientTime.h"

#include "common/DateTexts.h"

namespace commandservice {
namespace {
constexpr qint64 kSecondsPerDay = 86400;
const QDate kClientEpoch(1904, 1, 1);
}  // namespace

QString clientTimeText(const QDateTime& moment) {
  const QDateTime local = moment.toLocalTime();
  const qint64 seconds = kClientEpoch.daysTo(local.date()) * kSecondsPerDay +
                         local.time().msecsSinceStartOfDay() / 1000;
  return QString::number(seconds);
}

QDateTime requestTime() { return CommonModule::currentSecond(); }

}  // namespace commandservice
