/*
 * Builds the module's date and time texts. currentSecond caches the local time of the current
 * second in two statics, keyed by the epoch second. Each formatter first converts to local time,
 * then joins the day number, the month abbreviation from kMonths, the year and the 12-hour clock
 * text.
 */
#include "common/DateTexts.h"

#include <cstdio>

namespace CommonModule {
namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString dayAndMonth(const QDate& day) {
  return QString::number(day.day()) + monthAbbreviation(day.month());
}

}  // namespace

QDateTime currentDateTime() { return clockSource ? clockSource() : QDateTime::currentDateTime(); }

QDateTime currentSecond() {
  // With a test clock there is no cache; the round trip through whole seconds drops the
  // milliseconds.
  if (clockSource) return QDateTime::fromSecsSinceEpoch(clockSource().toSecsSinceEpoch());
  static qint64 second = 0;
  static QDateTime local;
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // The validity test fills the cache on the first call even when now equals the starting value of
  // second.
  if (!local.isValid() || now != second) {
    second = now;
    local = QDateTime::fromSecsSinceEpoch(now);
  }
  return local;
}

QString monthAbbreviation(int month) {
  if (month < 1 || month > 12) return {};
  return QString::fromLatin1(kMonths[month - 1]);
}

QString formatLogTimestamp(const QDateTime& date) {
  if (!date.isValid()) return {};
  const QDate day = date.toLocalTime().date();
  return formatTime12(date) + QLatin1Char(' ') + dayAndMonth(day) + QString::number(day.year());
}

QString logFileDateStamp(const QDateTime& date) {
  if (!date.isValid()) return {};
  const QDate day = date.toLocalTime().date();
  // The year is padded to two digits, then its last two are kept: 2014 gives "14" and 7 gives
  // "07".
  return dayAndMonth(day) + QStringLiteral("%1").arg(day.year(), 2, 10, QLatin1Char('0')).right(2);
}

QString formatCompactDate(const QDateTime& date) {
  if (!date.isValid()) return {};
  return formatCompactDate(date.toLocalTime().date());
}

QString formatCompactDate(const QDate& day) {
  if (!day.isValid()) return {};
  // One text built at once: the user list writes two of these for every user it shows.
  if (day.year() >= 0 && day.year() <= 9999) {
    // The widest text, "31Sep2014", is 9 characters plus the terminator, so it fits. The month
    // index is safe because a valid date has a month from 1 to 12.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d%s%04d", day.day(), kMonths[day.month() - 1],
                                day.year());
    return QString::fromLatin1(text, n);
  }
  // Years outside 0 to 9999 take this path; right(4) keeps the last four characters, so 12345
  // gives "2345".
  return dayAndMonth(day) + QStringLiteral("%1").arg(day.year(), 4, 10, QLatin1Char('0')).right(4);
}

QString formatTime12(const QDateTime& date) {
  if (!date.isValid()) return {};
  return formatTime12(date.toLocalTime().time());
}

QString formatTime12(const QTime& time) {
  if (!time.isValid()) return {};
  const int hour = time.hour();
  // Hour 0 gives 12am, 12 gives 12pm, and 13 gives 1pm.
  const int hour12 = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
  // The longest text, "12:59pm", is 7 characters plus the terminator.
  char text[8];
  const int n =
      std::snprintf(text, sizeof text, "%d:%02d%s", hour12, time.minute(), hour < 12 ? "am" : "pm");
  return QString::fromLatin1(text, n);
}

}  // namespace CommonModule
