// The module's date and time texts: compact dates (5Jan2014, 5Jan14), the 12-hour clock text
// (9:05am) and the log time stamp (9:05am 5Jan2014). A nil date is an invalid QDateTime and
// gives the empty text. Dates are taken in local time.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace CommonModule {

// The clock the module reads for "now"; unset, it is the system's local time. Tests set it.
inline std::function<QDateTime()> clockSource;
// The current local date and time, from clockSource when it is set.
QDateTime currentDateTime();
// currentDateTime() to the whole second. Without clockSource, the local time of a second is
// worked out once and handed to every later caller within that second: each conversion looks
// the time zone up again, which reads the zone file's status from the disk.
QDateTime currentSecond();

// "Jan" to "Dec" for 1 to 12; the empty text for any other number.
QString monthAbbreviation(int month);
// formatTime12 + " " + day + month + the year in all its digits: "9:05am 5Jan2014".
QString formatLogTimestamp(const QDateTime& date);
// Day + month + the last two digits of the year: "5Jan14", the server log file's date stamp.
QString logFileDateStamp(const QDateTime& date);
// Day + month + the year in exactly four digits: "5Jan2014", "31Dec0999".
QString formatCompactDate(const QDateTime& date);
// Hour on a 12-hour clock + ":" + two-digit minutes + "am"/"pm": "12:05am", "9:05am", "11:59pm".
// Also the time of every log line: the short time form of the system the server was built for
// without its blank and lowered, made here rather than through a locale.
QString formatTime12(const QDateTime& date);
// The same two texts of a local day and time at hand, with no time-zone work (an invalid day or
// time gives the empty text).
QString formatCompactDate(const QDate& day);
QString formatTime12(const QTime& time);

}  // namespace CommonModule
