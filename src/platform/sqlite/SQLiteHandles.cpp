#include "platform/sqlite/SQLiteHandles.h"

#include <sqlite3.h>

#include "platform/sqlite/SQLValue.h"

namespace sqlitekit {
namespace {

// How long a statement waits for another process's lock on the file (someone reading the
// database with a tool) before it fails as busy. The event loop stands still meanwhile.
constexpr int kBusyTimeoutMs = 1000;

// SQLite's heap statistics take a process-wide lock on every allocation; nothing here reads
// them. Only possible before SQLite's first use in the process, and harmless when too late.
void configureOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

ConnectionHandle& ConnectionHandle::operator=(ConnectionHandle&& other) noexcept {
  if (this != &other) {
    reset();
    db_ = other.release();
  }
  return *this;
}

int ConnectionHandle::open(const QString& path, int flags, QString* errorMessage) {
  reset();
  configureOnce();
  sqlite3* db = nullptr;
  // A connection is only ever used by the thread that opened it (the event loop's), so it
  // needs no lock of its own around every call.
  const int rc =
      sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (errorMessage) {
      *errorMessage =
          db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    }
    sqlite3_close_v2(db);  // a handle is returned even on failure (NULL is harmless)
    return rc;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  db_ = db;
  return SQLITE_OK;
}

void ConnectionHandle::reset() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

StatementHandle& StatementHandle::operator=(StatementHandle&& other) noexcept {
  if (this != &other) {
    reset();
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

void StatementHandle::reset() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

int StatementHandle::bind(int index, const SQLValue& value) {
  struct Binder {
    sqlite3_stmt* stmt;
    int index;
    int operator()(std::monostate) const { return sqlite3_bind_null(stmt, index); }
    int operator()(qint64 v) const { return sqlite3_bind_int64(stmt, index, v); }
    int operator()(double v) const { return sqlite3_bind_double(stmt, index, v); }
    int operator()(const QString& v) const {
      const QByteArray utf8 = v.toUtf8();
      return sqlite3_bind_text64(stmt, index, utf8.constData(),
                                 static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    // Bound in place: the session clears every binding before the value can go away.
    int operator()(const Utf8Text& v) const {
      return sqlite3_bind_text64(stmt, index, v.bytes.constData(),
                                 static_cast<sqlite3_uint64>(v.bytes.size()), SQLITE_STATIC,
                                 SQLITE_UTF8);
    }
    int operator()(const QByteArray& v) const {
      return sqlite3_bind_blob64(stmt, index, v.constData(), static_cast<sqlite3_uint64>(v.size()),
                                 SQLITE_TRANSIENT);
    }
  };
  return std::visit(Binder{stmt_, index}, value.storage());
}

SQLValue StatementHandle::column(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return SQLValue(static_cast<qint64>(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
      return SQLValue(sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT: {
      // Kept as the bytes SQLite holds; read as a QString only when asked for one.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      return SQLValue(Utf8Text{QByteArray(text, sqlite3_column_bytes(stmt_, index))});
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
      return SQLValue(QByteArray(data, sqlite3_column_bytes(stmt_, index)));
    }
    default:
      return SQLValue();
  }
}

}  // namespace sqlitekit
