/*
 * Holds a select's full result in memory and lets callers read the fields of the current record
 * and stage new values in staged_, keyed by column index. DatabaseField is a small handle made of
 * a record set pointer and a column index: reads go through value(), which prefers a staged value,
 * and writes go through stage(). Update turns the staged values into one UPDATE keyed by the
 * table's primary key, then copies them into the cached row. Moving the cursor or calling Edit
 * drops the staged values.
 */
#include "platform/sqlite/RecordSet.h"

#include <sqlite3.h>

#include <QStringList>

#include "platform/sqlite/SQLiteSession.h"

namespace sqlitekit {

QString DatabaseField::Name() const {
  return isNil() ? QString() : set_->rows_.columns->names.at(column_);
}

SQLValue DatabaseField::Value() const { return isNil() ? SQLValue() : set_->value(column_); }

void DatabaseField::SetValue(const SQLValue& value) {
  if (!isNil()) set_->stage(column_, value);
}

RecordSet::RecordSet(std::shared_ptr<detail::Session> session, detail::ResultRows rows)
    : session_(std::move(session)), rows_(std::move(rows)) {}

void RecordSet::MoveFirst() {
  current_ = 0;
  staged_.clear();
}

void RecordSet::MoveNext() {
  // The cursor stops one past the last row, which is what IsEOF tests.
  if (current_ < rows_.rows.size()) ++current_;
  staged_.clear();
}

DatabaseField RecordSet::Field(const QString& name) {
  for (int i = 0; i < rows_.columns->names.size(); ++i) {
    if (rows_.columns->names.at(i).compare(name, Qt::CaseInsensitive) == 0)
      return DatabaseField(this, i);
  }
  return DatabaseField(this, -1);
}

DatabaseField RecordSet::IdxField(int index) {
  // The position is 1-based, so index 1 is column 0; any index out of range gives a nil field.
  if (index < 1 || index > rows_.columns->names.size()) return DatabaseField(this, -1);
  return DatabaseField(this, index - 1);
}

SQLValue RecordSet::value(int column) const {
  if (IsEOF()) return {};
  // A staged value shadows the fetched one until Update writes it or the cursor moves.
  if (auto it = staged_.find(column); it != staged_.end()) return it->second;
  return rows_.rows.at(current_).at(column);
}

void RecordSet::stage(int column, const SQLValue& value) {
  if (!IsEOF()) staged_[column] = value;
}

void RecordSet::Edit() { staged_.clear(); }

bool RecordSet::fail(const QString& message) {
  session_->setError(SQLITE_MISUSE, message);
  return false;
}

bool RecordSet::Update() {
  // The error is cleared first, so a true result never leaves an earlier error behind.
  session_->clearError();
  if (staged_.empty()) return true;
  if (IsEOF()) return fail(QStringLiteral("no current record"));

  // The record's table: every column written must read straight from one table.
  QString table;
  QString database;
  // Every staged column needs an origin table, and all of them must share one table and database;
  // a join that stages columns from two tables fails here.
  for (const auto& [column, unused] : staged_) {
    const QString& origin = rows_.columns->originTables.at(column);
    if (origin.isEmpty()) {
      return fail(
          QStringLiteral("column %1 is not a table column").arg(rows_.columns->names.at(column)));
    }
    if (!table.isEmpty() &&
        (origin != table || rows_.columns->originDatabases.at(column) != database)) {
      return fail(QStringLiteral("record set columns come from more than one table"));
    }
    table = origin;
    database = rows_.columns->originDatabases.at(column);
  }

  // The row is found by the table's whole primary key, which the select must have read.
  const QString qualified =
      detail::quotedIdentifier(database) + QLatin1Char('.') + detail::quotedIdentifier(table);
  // In table_info, field 5 is the column's position in the primary key (0 for other columns) and
  // field 1 is its name.
  auto info =
      session_->query(QStringLiteral("PRAGMA %1.table_info(%2)")
                          .arg(detail::quotedIdentifier(database), detail::quotedIdentifier(table)),
                      {});
  if (!info) return false;
  QStringList keyColumns;
  for (const auto& row : info->rows) {
    if (row.size() >= 6 && row.at(5).toInteger() > 0) keyColumns.append(row.at(1).toText());
  }
  // A table without a declared primary key is refused.
  if (keyColumns.isEmpty()) return fail(QStringLiteral("table %1 has no primary key").arg(table));
  QStringList where;
  QList<SQLValue> keyValues;
  for (const QString& key : keyColumns) {
    int found = -1;
    // The key column must come from the same table and database as the staged columns; names match
    // without regard to case.
    for (int i = 0; i < rows_.columns->names.size() && found < 0; ++i) {
      if (rows_.columns->originTables.at(i) == table &&
          rows_.columns->originDatabases.at(i) == database &&
          rows_.columns->originColumns.at(i).compare(key, Qt::CaseInsensitive) == 0) {
        found = i;
      }
    }
    if (found < 0) return fail(QStringLiteral("record set lacks the key column %1").arg(key));
    where.append(detail::quotedIdentifier(key) + QStringLiteral(" IS ?"));
    // Key values come from the fetched row, not from the staged values, so changing a key column
    // still finds the row by its old key.
    keyValues.append(rows_.rows.at(current_).at(found));
  }

  QStringList assignments;
  QList<SQLValue> params;
  for (const auto& [column, value] : staged_) {
    assignments.append(detail::quotedIdentifier(rows_.columns->originColumns.at(column)) +
                       QStringLiteral(" = ?"));
    params.append(value);
  }
  // Parameters follow the SQL text: the SET values first, in staged column order, then the keys;
  // two staged columns and one key bind as ?1, ?2 in SET and ?3 in WHERE.
  params.append(keyValues);
  const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                          .arg(qualified, assignments.join(QStringLiteral(", ")),
                               where.join(QStringLiteral(" AND ")));
  if (!session_->execute(sql, params)) return false;
  // No changed row means the key no longer matches; the values stay staged.
  if (session_->changes() != 1) return fail(QStringLiteral("the record is no longer in its table"));

  // The cache is updated only after success, so reads return the written values once the staging
  // is cleared.
  for (const auto& [column, value] : staged_) rows_.rows.at(current_).at(column) = value;
  staged_.clear();
  return true;
}

}  // namespace sqlitekit
