// The column values of one row to insert with SQLiteDatabase::InsertRecord, in column order.
#pragma once

#include <QList>
#include <QString>
#include <utility>

#include "platform/sqlite/SQLValue.h"

namespace sqlitekit {

class DatabaseRecord {
 public:
  // Sets the column's value; setting a column again replaces its value.
  void Column(const QString& name, const SQLValue& value) {
    for (auto& entry : columns_) {
      if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
        entry.second = value;
        return;
      }
    }
    columns_.append({name, value});
  }
  void IntegerColumn(const QString& name, qint64 value) { Column(name, SQLValue(value)); }
  void DateColumn(const QString& name, const QDateTime& value) { Column(name, SQLValue(value)); }

  const QList<std::pair<QString, SQLValue>>& columns() const { return columns_; }

 private:
  QList<std::pair<QString, SQLValue>> columns_;
};

}  // namespace sqlitekit
