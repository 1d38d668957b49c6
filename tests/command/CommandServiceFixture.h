// The setting of the end-to-end tests: the real listener with both handlers on a loopback
// port, a fresh data folder per test, the filter switch and server address hooks, the
// activity monitor captured, and an independent look at the database and the server log.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <vector>

#include "command/KDTestClient.h"

class MyHTTPServerSocket;
class MyRequesterCommand;
class MyRequesterIndex;

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// A row of query results, every column as text.
using SqlRow = QStringList;

class CommandServiceTest : public ::testing::Test {
 public:
  // The client-clock seconds of a local moment.
  static qint64 clientSeconds(const QDateTime& moment);

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static quint16 port();
  static const QByteArray& commandKey();

  kdclient::CommandReply send(const kdclient::Fields& fields) const;
  // A registration with the usual eight values, overridden by extra.
  kdclient::CommandReply registerUser(const QString& login, const kdclient::Fields& extra = {});

  // The database file of this test, read through a connection of the test's own (so only
  // committed data is seen).
  QString databasePath() const;
  // No rows while the file does not exist.
  std::vector<SqlRow> query(const QString& sql, const QStringList& params = {}) const;
  void exec(const QString& sql) const;
  // Creates KDServer.db with the server's schema before the server opens it.
  void createSchema(bool withPrefsTable = true) const;

  // Server log lines written during this test, without the file's start lines.
  QStringList serverLogLines() const;
  // The activity monitor's lines during this test.
  const QStringList& monitorLines() const { return monitor_; }

  // A log line "<code> time text": true when line has that code and text.
  static bool isLogLine(const QString& line, const QString& code, const QString& text);

  // The engine's default body: the 404 error page.
  static QByteArray defaultPage();

  // Points the data folder at a path that cannot hold a database.
  void makeDatabaseUnopenable();

  bool filterOn_ = false;
  QString serverAddress_ = QStringLiteral("192.168.1.10");
  QStringList monitor_;

 private:
  std::unique_ptr<QTemporaryDir> dataDir_;
  QString dataFolder_;
};
