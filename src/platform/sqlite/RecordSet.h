// The rows of one select, read in full when the select runs, with a current record that moves
// forward. The current record can be edited and written back when its columns come from one
// table and include that table's whole primary key.
#pragma once

#include <QDateTime>
#include <QString>
#include <map>
#include <memory>

#include "platform/sqlite/SQLValue.h"
#include "platform/sqlite/SQLiteSession.h"

namespace sqlitekit {

class RecordSet;

// One field of the current record, found by column name. A field of a name the select does not
// have is nil: it reads as empty and cannot be set.
class DatabaseField {
 public:
  bool isNil() const { return set_ == nullptr || column_ < 0; }
  QString Name() const;
  SQLValue Value() const;
  QString StringValue() const { return Value().toText(); }
  // The text as UTF-8 bytes, without a detour through QString where the column holds text.
  QByteArray Utf8Value() const { return Value().toUtf8(); }
  qint64 IntegerValue() const { return Value().toInteger(); }
  double DoubleValue() const { return Value().toDouble(); }
  QDateTime DateValue() const { return Value().toDate(); }
  bool IsNull() const { return Value().isNull(); }

  // Stages a new value for the current record; RecordSet::Update writes it.
  void SetValue(const SQLValue& value);
  void SetStringValue(const QString& value) { SetValue(SQLValue(value)); }
  void SetIntegerValue(qint64 value) { SetValue(SQLValue(value)); }
  void SetDateValue(const QDateTime& value) { SetValue(SQLValue(value)); }

 private:
  friend class RecordSet;
  DatabaseField(RecordSet* set, int column) : set_(set), column_(column) {}
  RecordSet* set_ = nullptr;
  int column_ = -1;
};

class RecordSet {
 public:
  RecordSet(std::shared_ptr<detail::Session> session, detail::ResultRows rows);
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;

  int RecordCount() const { return static_cast<int>(rows_.rows.size()); }
  int FieldCount() const { return static_cast<int>(rows_.columns->names.size()); }
  // True once the current record has moved past the last one (at once for no rows).
  bool IsEOF() const { return current_ >= rows_.rows.size(); }
  void MoveFirst();
  void MoveNext();

  // The field of the current record named name (case-insensitive, as SQL names are).
  DatabaseField Field(const QString& name);
  // The field at the 1-based column position.
  DatabaseField IdxField(int index);

  // Starts changing the current record; staged values of an earlier Edit are dropped.
  void Edit();
  // Writes the staged values of the current record to its table, inside the connection's open
  // transaction (opened here when none is). True when nothing was staged. On failure the
  // connection's error flag and message say why and the staged values are kept.
  bool Update();

 private:
  friend class DatabaseField;
  SQLValue value(int column) const;
  void stage(int column, const SQLValue& value);
  bool fail(const QString& message);

  std::shared_ptr<detail::Session> session_;
  detail::ResultRows rows_;
  size_t current_ = 0;
  std::map<int, SQLValue> staged_;
};

}  // namespace sqlitekit
