// The small text functions the engine shares: HTTP dates, file extensions, padding and search.
#include <QDate>
#include <QList>
#include <QTimeZone>
#include <algorithm>
#include <cstring>

#include "http/HTTPServerModule.h"

namespace HTTPServerModule {
namespace {

// Fixed English names, whatever the system's language.
constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

qint64 floorDivide(qint64 value, qint64 divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The years printed as exactly four digits: the fast form below covers them.
constexpr qint64 kFirstFourDigitYear = 1000;
constexpr qint64 kLastFourDigitYear = 9999;
constexpr qint64 kSecondsPerDay = 86400;
// The Julian day of 1970-01-01, where the seconds since the epoch count from.
constexpr qint64 kEpochJulianDay = 2440588;

void putTwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// The same instant in GMT as weekday, day, month, year and time, joined by dateSeparator.
// Every response carries one or two of these, so the common years are formatted into one buffer
// from the day number rather than through QDateTime's time-zone conversion and a dozen small
// strings.
QString gmtDateText(const QDateTime& date, QChar dateSeparator) {
  if (!date.isValid()) return {};
  const qint64 seconds = floorDivide(date.toMSecsSinceEpoch(), 1000);
  const qint64 days = floorDivide(seconds, kSecondsPerDay);
  const QDate calendarDay = QDate::fromJulianDay(days + kEpochJulianDay);
  int year = 0;
  int month = 0;
  int dayOfMonth = 0;
  calendarDay.getDate(&year, &month, &dayOfMonth);
  if (year >= kFirstFourDigitYear && year <= kLastFourDigitYear) {
    const int secondOfDay = static_cast<int>(seconds - days * kSecondsPerDay);
    const char separator = static_cast<char>(dateSeparator.unicode());
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    char text[] = "Www, dd?Mmm?yyyy hh:mm:ss GMT";
    std::memcpy(text, kWeekdays[calendarDay.dayOfWeek() - 1], 3);
    putTwoDigits(text + 5, dayOfMonth);
    text[7] = separator;
    std::memcpy(text + 8, kMonths[month - 1], 3);
    text[11] = separator;
    putTwoDigits(text + 12, year / 100);
    putTwoDigits(text + 14, year % 100);
    putTwoDigits(text + 17, secondOfDay / 3600);
    putTwoDigits(text + 20, secondOfDay / 60 % 60);
    putTwoDigits(text + 23, secondOfDay % 60);
    return QString::fromLatin1(text, qsizetype(sizeof text - 1));
  }
  const QDateTime gmt = date.toUTC();
  const QDate day = gmt.date();
  const QTime time = gmt.time();
  return QString::fromLatin1(kWeekdays[day.dayOfWeek() - 1]) + QStringLiteral(", ") +
         zeroPad(day.day(), 2) + dateSeparator + QString::fromLatin1(kMonths[day.month() - 1]) +
         dateSeparator + QString::number(day.year()) + QLatin1Char(' ') + zeroPad(time.hour(), 2) +
         QLatin1Char(':') + zeroPad(time.minute(), 2) + QLatin1Char(':') +
         zeroPad(time.second(), 2) + QStringLiteral(" GMT");
}

// The text's characters (code points), so surrogate pairs stay together.
QList<uint> characters(const QString& text) { return text.toUcs4(); }

QString fromCharacters(const QList<uint>& chars, qsizetype count) {
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), count);
}

// The fill that pads text to width, or "" when none is needed or possible.
QString fillFor(const QString& text, qint32 width, const QString& fill) {
  const qsizetype length = characters(text).size();
  const qsizetype fillLength = characters(fill).size();
  if (length >= width || fillLength == 0) return {};
  const qsizetype missing = width - length;
  const qint32 copies = static_cast<qint32>((missing + fillLength - 1) / fillLength);
  return fromCharacters(characters(repeatString(fill, copies)), missing);
}

}  // namespace

QString serverBanner() {
  // Made once: every response carries it.
  static const QString banner =
      QString::fromLatin1(kServerName) + QLatin1Char(' ') + QString::fromLatin1(kServerVersion);
  return banner;
}

QString httpDate(const QDateTime& date) { return gmtDateText(date, QLatin1Char(' ')); }

QString cookieDate(const QDateTime& date) { return gmtDateText(date, QLatin1Char('-')); }

QString CRLF() { return QStringLiteral("\r\n"); }

QString fileExtension(const framework::FolderItem& item) {
  if (item.isFolder()) return QStringLiteral("folder");
  return nameExtension(item.name());
}

QString nameExtension(const QString& name) {
  return name.mid(inStrRev(-1, name, QStringLiteral(".")));
}

qint32 inStrRev(qint32 start, const QString& source, const QString& find) {
  const qsizetype n = source.size();
  if (find.isEmpty()) return 0;
  const qsizetype end = start == -1 ? n : qMin<qsizetype>(start, n);
  // The occurrence must end at or before end, so it starts at most end - length (0-based).
  const qsizetype lastStart = end - find.size();
  if (lastStart < 0) return 0;
  return static_cast<qint32>(source.lastIndexOf(find, lastStart, Qt::CaseInsensitive) + 1);
}

QString padLeft(const QString& text, qint32 width, const QString& fill) {
  return fillFor(text, width, fill) + text;
}

QString padRight(const QString& text, qint32 width, const QString& fill) {
  return text + fillFor(text, width, fill);
}

QString repeatString(const QString& text, qint32 count) {
  if (count <= 0) return {};
  if (count == 1) return text;
  const QList<uint> unit = characters(text);
  const qsizetype total = unit.size() * count;
  // Doubling keeps the number of joins logarithmic in count.
  QList<uint> result = unit;
  result.reserve(total);
  while (result.size() < (total + 1) / 2) result.append(QList<uint>(result));
  result.append(result.mid(0, total - result.size()));
  return fromCharacters(result, result.size());
}

QString reverseString(const QString& text) {
  QList<uint> chars = characters(text);
  if (chars.size() < 2) return text;
  std::reverse(chars.begin(), chars.end());
  return fromCharacters(chars, chars.size());
}

QString zeroPad(qint32 value, qint32 width) {
  const QString digits = QString::number(value);
  if (digits.size() >= width) return digits;
  return QString(width - digits.size(), QLatin1Char('0')) + digits;
}

}  // namespace HTTPServerModule
