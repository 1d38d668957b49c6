#include "platform/sqlite/SQLValue.h"

#include <QStringList>
#include <cmath>

namespace sqlitekit {
namespace {

const QString kStoredDateForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

QString dateToText(const QDateTime& date) {
  if (!date.isValid()) return {};
  // Converted to local time before formatting, so a UTC date is stored as the local clock reading.
  return date.toLocalTime().toString(kStoredDateForm);
}

QDateTime textToDate(const QString& text) {
  QString t = text.trimmed();
  // The ISO "T" separator becomes a blank, so both forms parse with one format.
  if (t.size() > 10 && t.at(10) == QLatin1Char('T')) t[10] = QLatin1Char(' ');
  const qsizetype dot = t.indexOf(QLatin1Char('.'));
  // Only a fraction right after the seconds, with the dot at index 19, is dropped; a dot anywhere
  // else leaves the length at neither 19 nor 10, and the text is rejected.
  if (dot == 19) t.truncate(dot);
  QDateTime date;
  if (t.size() == 19) {
    date = QDateTime::fromString(t, kStoredDateForm);
  } else if (t.size() == 10) {
    const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    // A bare day is read as its local midnight.
    if (day.isValid()) date = day.startOfDay();
  }
  if (!date.isValid()) return {};
  return date;
}

SQLValue::SQLValue(const QDateTime& date) {
  if (date.isValid()) value_ = dateToText(date);
}

QString SQLValue::toText() const {
  struct Visitor {
    QString operator()(std::monostate) const { return {}; }
    QString operator()(qint64 v) const { return QString::number(v); }
    // 17 significant digits are enough for the text to read back as the same double.
    QString operator()(double v) const { return QString::number(v, 'g', 17); }
    QString operator()(const QString& v) const { return v; }
    QString operator()(const QByteArray& v) const { return QString::fromUtf8(v); }
    QString operator()(const Utf8Text& v) const { return QString::fromUtf8(v.bytes); }
  };
  return std::visit(Visitor{}, value_);
}

QByteArray SQLValue::toUtf8() const {
  if (const auto* v = std::get_if<Utf8Text>(&value_)) return v->bytes;
  if (const auto* v = std::get_if<QByteArray>(&value_)) return *v;
  return toText().toUtf8();
}

bool SQLValue::operator==(const SQLValue& other) const {
  const auto* mine = std::get_if<Utf8Text>(&value_);
  const auto* theirs = std::get_if<Utf8Text>(&other.value_);
  // When neither side is UTF-8 text the variants compare directly: the same alternative and an
  // equal value, so qint64 1 differs from double 1.0.
  if (!mine && !theirs) return value_ == other.value_;
  const bool otherIsText = theirs || std::holds_alternative<QString>(other.value_);
  const bool thisIsText = mine || std::holds_alternative<QString>(value_);
  // When either side is UTF-8, both must be text of some kind, and they compare by decoded text.
  return thisIsText && otherIsText && toText() == other.toText();
}

qint64 SQLValue::toInteger() const {
  if (const auto* v = std::get_if<qint64>(&value_)) return *v;
  const double d = toDouble();
  // Infinity, NaN, or anything beyond about ±9.2e18 (the qint64 range) gives 0 rather than an
  // overflowing cast.
  if (!std::isfinite(d)) return 0;
  if (d >= 9.2e18 || d <= -9.2e18) return 0;
  // Text is first parsed as a whole number, so long integer text keeps every digit instead of the
  // double's precision; text such as 3.7 fails that and is truncated to 3.
  if (std::holds_alternative<QString>(value_) || std::holds_alternative<Utf8Text>(value_)) {
    bool ok = false;
    const qint64 whole = toText().trimmed().toLongLong(&ok);
    if (ok) return whole;
  }
  return static_cast<qint64>(d);
}

double SQLValue::toDouble() const {
  if (const auto* v = std::get_if<double>(&value_)) return *v;
  if (const auto* v = std::get_if<qint64>(&value_)) return static_cast<double>(*v);
  // NULL gives 0; so does text that does not parse, including a blob read as UTF-8.
  if (isNull()) return 0.0;
  bool ok = false;
  const double d = toText().trimmed().toDouble(&ok);
  return ok ? d : 0.0;
}

QDateTime SQLValue::toDate() const {
  // Only the two text forms are parsed; numbers and blobs give an invalid date.
  if (const auto* text = std::get_if<QString>(&value_)) return textToDate(*text);
  if (std::holds_alternative<Utf8Text>(value_)) return textToDate(toText());
  return {};
}

}  // namespace sqlitekit
