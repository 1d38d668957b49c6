// One SQL value: what a statement parameter binds, a record column stores and a row field holds.
// Dates have no storage class of their own: they are stored as local-time text.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <variant>

namespace sqlitekit {

// The stored form of a date: local time as "YYYY-MM-DD HH:MM:SS". SQLite's plain text order of
// this form is time order. An invalid date gives the empty text.
QString dateToText(const QDateTime& date);
// Reads the stored form back (also "YYYY-MM-DD", a "T" in place of the blank and a fraction of
// seconds); an invalid date for any other text.
QDateTime textToDate(const QString& text);

// Text already in UTF-8: bound and read as text, without turning it into a QString and back
// (an upload of a megabyte would be converted twice).
struct Utf8Text {
  QByteArray bytes;
  bool operator==(const Utf8Text&) const = default;
};

class SQLValue {
 public:
  using Storage = std::variant<std::monostate, qint64, double, QString, QByteArray, Utf8Text>;

  SQLValue() = default;  // NULL
  SQLValue(std::nullptr_t) {}
  SQLValue(int value) : value_(qint64{value}) {}
  SQLValue(long value) : value_(qint64{value}) {}
  SQLValue(qint64 value) : value_(value) {}
  SQLValue(double value) : value_(value) {}
  SQLValue(const QString& value) : value_(value) {}
  SQLValue(const char* value) : value_(QString::fromUtf8(value)) {}
  SQLValue(const QByteArray& blob) : value_(blob) {}
  SQLValue(Utf8Text text) : value_(std::move(text)) {}
  // Stored as text in the form of dateToText; an invalid date is NULL.
  SQLValue(const QDateTime& date);

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  const Storage& storage() const { return value_; }

  // NULL gives the empty text, numbers their decimal text, a blob its bytes read as UTF-8.
  QString toText() const;
  // The text as UTF-8 bytes; UTF-8 text as it is.
  QByteArray toUtf8() const;
  // Text gives the number it spells (whole part of a decimal), 0 when it spells none.
  qint64 toInteger() const;
  double toDouble() const;
  // Text in the stored date form gives that date; anything else an invalid date.
  QDateTime toDate() const;

  // UTF-8 text equals the QString of the same text.
  bool operator==(const SQLValue& other) const;

 private:
  Storage value_;
};

}  // namespace sqlitekit
