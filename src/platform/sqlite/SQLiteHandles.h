// RAII owners of the two sqlite3 objects, so no path can leak a connection or a statement.
#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlitekit {

class SQLValue;

// Owns one sqlite3 connection, to be used only by the thread that opened it (it is opened
// without SQLite's per-connection lock); closing it rolls back a transaction left open.
class ConnectionHandle {
 public:
  ConnectionHandle() = default;
  ~ConnectionHandle() { reset(); }
  ConnectionHandle(ConnectionHandle&& other) noexcept : db_(other.release()) {}
  ConnectionHandle& operator=(ConnectionHandle&& other) noexcept;
  ConnectionHandle(const ConnectionHandle&) = delete;
  ConnectionHandle& operator=(const ConnectionHandle&) = delete;

  // Opens path with the sqlite3_open_v2 flags; on failure the handle stays empty and the
  // result is the SQLite result code with its message in errorMessage.
  int open(const QString& path, int flags, QString* errorMessage);
  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  void reset();

 private:
  sqlite3* release() {
    sqlite3* db = db_;
    db_ = nullptr;
    return db;
  }
  sqlite3* db_ = nullptr;
};

// Owns one prepared statement.
class StatementHandle {
 public:
  StatementHandle() = default;
  explicit StatementHandle(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementHandle() { reset(); }
  StatementHandle(StatementHandle&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  StatementHandle& operator=(StatementHandle&& other) noexcept;
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  void reset();

  // Binds value to the 1-based parameter index; the SQLite result code.
  int bind(int index, const SQLValue& value);
  // The value of a result column of the current row.
  SQLValue column(int index) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace sqlitekit
