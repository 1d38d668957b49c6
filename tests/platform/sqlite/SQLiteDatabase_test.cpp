// The SQLite binding against real database files in a temporary folder.
#include "platform/sqlite/SQLiteDatabase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using sqlitekit::DatabaseRecord;
using sqlitekit::SQLiteDatabase;

namespace {

// Each test gets a new temporary folder; file_ names test.db inside it, which does not exist until
// a test creates it.
class SQLiteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    file_ = framework::FolderItem(dir_.filePath(QStringLiteral("test.db")));
  }

  // A connected database with one table of people.
  void openPeople(SQLiteDatabase& db) {
    // Order matters: set the file, create it, connect, then create the table. ID is an
    // autoincrement key, so rows get IDs 1, 2, 3 in insert order. An ASSERT failing here returns
    // from this helper only, and the calling test runs on.
    db.SetDatabaseFile(file_);
    ASSERT_TRUE(db.CreateDatabaseFile()) << db.ErrorMessage().toStdString();
    ASSERT_TRUE(db.Connect()) << db.ErrorMessage().toStdString();
    ASSERT_TRUE(db.SQLExecute(QStringLiteral(
        "CREATE TABLE People (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, Name TEXT NOT NULL, "
        "Seen DATE)")));
  }

  QTemporaryDir dir_;
  framework::FolderItem file_;
};

TEST_F(SQLiteDatabaseTest, CreateAndConnectOnlyOnDatabaseFiles) {
  SQLiteDatabase db;
  // With no file set, Connect fails and sets the error flag.
  EXPECT_FALSE(db.Connect());  // no file set
  EXPECT_TRUE(db.Error());

  db.SetDatabaseFile(file_);
  EXPECT_FALSE(db.Connect());  // connecting never creates the file
  EXPECT_FALSE(file_.exists());
  EXPECT_TRUE(db.CreateDatabaseFile());
  EXPECT_TRUE(file_.exists());
  // Creating the file does not open a connection.
  EXPECT_FALSE(db.IsConnected());
  EXPECT_TRUE(db.Connect());
  EXPECT_FALSE(db.Error());
  EXPECT_TRUE(db.Connect());  // connecting again keeps the open handle

  const framework::FolderItem junk(dir_.filePath(QStringLiteral("junk.db")));
  QFile f(junk.nativePath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // 4096 bytes of 'x' have no SQLite header, so Connect fails with SQLite's own message.
  f.write(QByteArray(4096, 'x'));
  f.close();
  SQLiteDatabase other;
  other.SetDatabaseFile(junk);
  EXPECT_FALSE(other.Connect());
  EXPECT_TRUE(other.Error());
  EXPECT_EQ(other.ErrorMessage(), QStringLiteral("file is not a database"));
  EXPECT_FALSE(other.IsConnected());

  SQLiteDatabase missingFolder;
  // The parent folders do not exist, and creating the file does not make them.
  missingFolder.SetDatabaseFile(
      framework::FolderItem(dir_.filePath(QStringLiteral("no/such/folder/x.db"))));
  EXPECT_FALSE(missingFolder.CreateDatabaseFile());
  EXPECT_TRUE(missingFolder.Error());
}

TEST_F(SQLiteDatabaseTest, BoundParametersAreValuesNeverSQL) {
  SQLiteDatabase db;
  openPeople(db);
  // A quote, a text shaped like an SQL condition and a non-ASCII letter; each must be stored as
  // the value itself.
  for (const char* name : {"O'Brien", "x' OR '1'='1", "Zoë"}) {
    DatabaseRecord rec;
    rec.Column(QStringLiteral("Name"), QString::fromUtf8(name));
    ASSERT_TRUE(db.InsertRecord(QStringLiteral("People"), rec));
  }
  for (const char* name : {"O'Brien", "x' OR '1'='1", "Zoë"}) {
    SCOPED_TRACE(name);
    auto rs = db.SQLSelect(QStringLiteral("SELECT * FROM People WHERE Name = ?"),
                           {QString::fromUtf8(name)});
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), 1);
    // The lower-case "name" finds the column Name.
    EXPECT_EQ(rs->Field(QStringLiteral("name")).StringValue(), QString::fromUtf8(name));
  }
  // The trailing -- is part of the bound value, so no stored name matches and the record set is
  // empty, at its end from the start.
  auto none = db.SQLSelect(QStringLiteral("SELECT * FROM People WHERE Name = ?"),
                           {QStringLiteral("x' OR '1'='1' --")});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->RecordCount(), 0);
  EXPECT_TRUE(none->IsEOF());
}

// Statements are kept for the connection: a second run binds afresh, and a change of the
// schema (a new column, an index) is seen by a kept statement.
TEST_F(SQLiteDatabaseTest, KeptStatementsRunAgainWithNewValuesAndSchema) {
  SQLiteDatabase db;
  openPeople(db);
  const QString insert = QStringLiteral("INSERT INTO People (Name) VALUES (?)");
  const QString select = QStringLiteral("SELECT * FROM People WHERE Name = ?");
  ASSERT_TRUE(db.SQLExecute(insert, {QStringLiteral("Ann")}));
  ASSERT_TRUE(db.SQLExecute(insert, {QStringLiteral("Bob")}));
  // Ann is looked up again after Bob, so the kept statement is bound afresh on each run.
  for (const char* name : {"Ann", "Bob", "Ann"}) {
    SCOPED_TRACE(name);
    auto rs = db.SQLSelect(select, {QString::fromUtf8(name)});
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field(QStringLiteral("Name")).StringValue(), QString::fromUtf8(name));
  }
  // A kept statement still checks its parameter count.
  EXPECT_FALSE(db.SQLSelect(select, {}));
  EXPECT_TRUE(db.Error());

  ASSERT_TRUE(db.SQLExecute(QStringLiteral("ALTER TABLE People ADD COLUMN Note TEXT")));
  ASSERT_TRUE(db.SQLExecute(QStringLiteral("CREATE INDEX People_Name ON People (Name)")));
  auto rs = db.SQLSelect(select, {QStringLiteral("Bob")});
  ASSERT_TRUE(rs);
  // Four columns after the ALTER: ID, Name, Seen and Note.
  EXPECT_EQ(rs->FieldCount(), 4);
  EXPECT_EQ(rs->RecordCount(), 1);
  // A change that keeps the number of columns: the kept statement's column names follow it,
  // while a record set selected before keeps the names it was read with.
  ASSERT_TRUE(db.SQLExecute(QStringLiteral("ALTER TABLE People RENAME COLUMN Note TO Remark")));
  auto renamed = db.SQLSelect(select, {QStringLiteral("Bob")});
  ASSERT_TRUE(renamed);
  // IdxField counts from 1, so 4 is the fourth column; the new record set has no field under the
  // old name.
  EXPECT_EQ(renamed->IdxField(4).Name(), QStringLiteral("Remark"));
  EXPECT_TRUE(renamed->Field(QStringLiteral("Note")).isNil());
  EXPECT_EQ(rs->IdxField(4).Name(), QStringLiteral("Note"));
  // The schema changes and inserts are committed so they survive the Close below.
  ASSERT_TRUE(db.Commit());

  // Closing finalises the kept statements; a new connect prepares them again.
  db.Close();
  ASSERT_TRUE(db.Connect());
  rs = db.SQLSelect(select, {QStringLiteral("Ann")});
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 1);
}

// Text handed over as UTF-8 bytes is stored as text, reads back as the same bytes and the same
// QString, and equals the QString form of the same text.
TEST_F(SQLiteDatabaseTest, Utf8TextIsStoredAsText) {
  SQLiteDatabase db;
  openPeople(db);
  // The text starts with U+FEFF and holds a non-ASCII letter and a character outside the 16-bit
  // range, all as UTF-8 bytes wrapped in Utf8Text.
  const QByteArray utf8 = QStringLiteral("\uFEFFZoë 🔑").toUtf8();
  ASSERT_TRUE(db.SQLExecute(QStringLiteral("INSERT INTO People (Name) VALUES (?)"),
                            {sqlitekit::Utf8Text{utf8}}));
  // typeof() reports the storage class SQLite gave the value.
  auto rs = db.SQLSelect(QStringLiteral("SELECT Name, typeof(Name) AS Kind FROM People"));
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Field(QStringLiteral("Kind")).StringValue(), QStringLiteral("text"));
  EXPECT_EQ(rs->Field(QStringLiteral("Name")).Utf8Value(), utf8);
  EXPECT_EQ(rs->Field(QStringLiteral("Name")).StringValue(), QString::fromUtf8(utf8));
  EXPECT_EQ(rs->Field(QStringLiteral("Name")).Value(),
            sqlitekit::SQLValue(QString::fromUtf8(utf8)));
  // The UTF-8 text "1" and the integer 1 compare unequal, so equality of SQLValue depends on the
  // kind of value as well as its content.
  EXPECT_FALSE(sqlitekit::SQLValue(sqlitekit::Utf8Text{"1"}) == sqlitekit::SQLValue(qint64(1)));
}

TEST_F(SQLiteDatabaseTest, RecordSetWalksRowsAndReadsTypedFields) {
  SQLiteDatabase db;
  openPeople(db);
  // The date-time has seconds, which read back in the string form "2014-01-05 09:05:07".
  const QDateTime seen(QDate(2014, 1, 5), QTime(9, 5, 7));
  for (const char* name : {"Ann", "Bob", "Cy"}) {
    DatabaseRecord rec;
    rec.Column(QStringLiteral("Name"), QString::fromLatin1(name));
    rec.DateColumn(QStringLiteral("Seen"), seen);
    ASSERT_TRUE(db.InsertRecord(QStringLiteral("People"), rec));
  }
  // After three inserts into a new table, the last row ID is 3.
  EXPECT_EQ(db.LastRowID(), 3);

  auto rs = db.SQLSelect(QStringLiteral("SELECT * FROM People ORDER BY ID"));
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 3);
  QStringList names;
  // id counts from 1 alongside MoveNext until IsEOF, matching the IDs given in insert order.
  for (qint64 id = 1; !rs->IsEOF(); ++id) {
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).IntegerValue(), id);
    EXPECT_EQ(rs->Field(QStringLiteral("ID")).StringValue(), QString::number(id));
    EXPECT_EQ(rs->Field(QStringLiteral("Seen")).DateValue(), seen);
    EXPECT_EQ(rs->Field(QStringLiteral("Seen")).StringValue(),
              QStringLiteral("2014-01-05 09:05:07"));
    names << rs->Field(QStringLiteral("Name")).StringValue();
    rs->MoveNext();
  }
  EXPECT_EQ(names, QStringList({"Ann", "Bob", "Cy"}));
  EXPECT_TRUE(rs->Field(QStringLiteral("Name")).StringValue().isEmpty());  // past the end
  // An unknown column name gives a nil field.
  EXPECT_TRUE(rs->Field(QStringLiteral("NoSuchColumn")).isNil());
}

TEST_F(SQLiteDatabaseTest, StoredDatesSortInTimeOrder) {
  SQLiteDatabase db;
  openPeople(db);
  // The year 999 has fewer digits than the others yet must come last in descending order, so the
  // stored form has to sort in time order.
  const QList<QDateTime> dates = {
      QDateTime(QDate(2014, 1, 5), QTime(21, 0)), QDateTime(QDate(999, 12, 31), QTime(23, 59, 59)),
      QDateTime(QDate(2014, 1, 5), QTime(9, 5)), QDateTime(QDate(2013, 12, 31), QTime(0, 0))};
  for (const QDateTime& d : dates) {
    DatabaseRecord rec;
    rec.Column(QStringLiteral("Name"), QStringLiteral("x"));
    rec.DateColumn(QStringLiteral("Seen"), d);
    ASSERT_TRUE(db.InsertRecord(QStringLiteral("People"), rec));
  }
  auto rs = db.SQLSelect(QStringLiteral("SELECT Seen FROM People ORDER BY Seen DESC"));
  ASSERT_TRUE(rs);
  QList<QDateTime> sorted = dates;
  // Descending, to match ORDER BY Seen DESC.
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  for (const QDateTime& expected : sorted) {
    EXPECT_EQ(rs->Field(QStringLiteral("Seen")).DateValue(), expected);
    rs->MoveNext();
  }
}

TEST_F(SQLiteDatabaseTest, ChangesBecomeDurableOnlyAtCommit) {
  SQLiteDatabase db;
  openPeople(db);
  // The table is committed first so that the outside readers below can see it.
  ASSERT_TRUE(db.Commit());
  // Opens a separate connection on each call and returns the row count, or -1 if the select fails.
  auto countFromOutside = [&]() {
    SQLiteDatabase reader;
    reader.SetDatabaseFile(file_);
    EXPECT_TRUE(reader.Connect());
    auto rs = reader.SQLSelect(QStringLiteral("SELECT count(*) AS n FROM People"));
    return rs ? rs->Field(QStringLiteral("n")).IntegerValue() : -1;
  };

  DatabaseRecord rec;
  rec.Column(QStringLiteral("Name"), QStringLiteral("Ann"));
  ASSERT_TRUE(db.InsertRecord(QStringLiteral("People"), rec));
  ASSERT_TRUE(db.SQLExecute(QStringLiteral("INSERT INTO People (Name) VALUES (?)"), {"Bob"}));
  // The two inserts are not committed yet, so the other connection sees no rows.
  EXPECT_EQ(countFromOutside(), 0);
  ASSERT_TRUE(db.Commit());
  EXPECT_EQ(countFromOutside(), 2);

  ASSERT_TRUE(db.SQLExecute(QStringLiteral("DELETE FROM People")));
  db.Close();  // not committed: rolled back
  EXPECT_EQ(countFromOutside(), 2);
  EXPECT_TRUE(db.Connect());
  EXPECT_TRUE(db.Commit());  // nothing to commit is no error
}

TEST_F(SQLiteDatabaseTest, EditAndUpdateWriteTheCurrentRowBack) {
  SQLiteDatabase db;
  openPeople(db);
  for (const char* name : {"Ann", "Bob"}) {
    DatabaseRecord rec;
    rec.Column(QStringLiteral("Name"), QString::fromLatin1(name));
    ASSERT_TRUE(db.InsertRecord(QStringLiteral("People"), rec));
  }
  // SELECT * includes the ID key, which Update needs to find the row again.
  auto rs = db.SQLSelect(QStringLiteral("SELECT * FROM People WHERE Name = ?"), {"Bob"});
  ASSERT_TRUE(rs);
  const QDateTime when(QDate(2020, 2, 29), QTime(12, 30));
  // Edit comes before the field setters; after Update the record set reads the new values.
  rs->Edit();
  rs->Field(QStringLiteral("Name")).SetStringValue(QStringLiteral("Robert"));
  rs->Field(QStringLiteral("Seen")).SetDateValue(when);
  ASSERT_TRUE(rs->Update()) << db.ErrorMessage().toStdString();
  EXPECT_EQ(rs->Field(QStringLiteral("Name")).StringValue(), QStringLiteral("Robert"));
  ASSERT_TRUE(db.Commit());

  // This select leaves out ID, so the failing update below has no key to find its row by.
  auto check = db.SQLSelect(QStringLiteral("SELECT Name, Seen FROM People ORDER BY ID"));
  ASSERT_TRUE(check);
  EXPECT_EQ(check->Field(QStringLiteral("Name")).StringValue(), QStringLiteral("Ann"));
  check->MoveNext();
  EXPECT_EQ(check->Field(QStringLiteral("Name")).StringValue(), QStringLiteral("Robert"));
  EXPECT_EQ(check->Field(QStringLiteral("Seen")).DateValue(), when);

  // Without the key column the row cannot be found again: the update fails and says so.
  check->MoveFirst();
  check->Edit();
  check->Field(QStringLiteral("Name")).SetStringValue(QStringLiteral("Anne"));
  EXPECT_FALSE(check->Update());
  EXPECT_TRUE(db.Error());
  EXPECT_FALSE(db.ErrorMessage().isEmpty());
}

TEST_F(SQLiteDatabaseTest, FailuresSetTheErrorFlagAndSuccessClearsIt) {
  SQLiteDatabase db;
  openPeople(db);
  struct Case {
    const char* name;
    QString sql;
    QList<sqlitekit::SQLValue> params;
  };
  const QList<Case> cases = {
      {"syntax", QStringLiteral("SELEC nonsense"), {}},
      {"unknown table", QStringLiteral("SELECT * FROM Nowhere"), {}},
      {"two statements", QStringLiteral("SELECT 1; DELETE FROM People"), {}},
      {"too few parameters", QStringLiteral("SELECT * FROM People WHERE Name = ?"), {}},
      {"too many parameters", QStringLiteral("SELECT 1"), {"x"}},
      {"constraint", QStringLiteral("INSERT INTO People (Name) VALUES (NULL)"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each failing case is tried through both SQLSelect and SQLExecute.
    EXPECT_FALSE(db.SQLSelect(c.sql, c.params));
    EXPECT_TRUE(db.Error());
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
    EXPECT_FALSE(db.SQLExecute(c.sql, c.params));
    EXPECT_TRUE(db.Error());
    // A statement followed only by a comment counts as one statement; running it after each
    // failure shows that success clears both the flag and the message.
    EXPECT_TRUE(db.SQLExecute(QStringLiteral("SELECT 1; -- a comment may follow")));
    EXPECT_FALSE(db.Error());
    EXPECT_TRUE(db.ErrorMessage().isEmpty());
  }
}

TEST_F(SQLiteDatabaseTest, ReadOnlyConnectionRefusesChanges) {
  {
    SQLiteDatabase db;
    openPeople(db);
    ASSERT_TRUE(db.Commit());
  }
  SQLiteDatabase db;
  db.SetDatabaseFile(file_);
  db.SetReadOnly(true);
  ASSERT_TRUE(db.Connect());
  EXPECT_TRUE(db.SQLSelect(QStringLiteral("SELECT * FROM People")));
  EXPECT_FALSE(db.SQLExecute(QStringLiteral("INSERT INTO People (Name) VALUES ('x')")));
  // SQLite's own message for a write on a read-only connection.
  EXPECT_EQ(db.ErrorMessage(), QStringLiteral("attempt to write a readonly database"));
}

TEST_F(SQLiteDatabaseTest, WriteAheadLogGivesNewFilesLargePagesAndKeepsAnOlderFilesOwn) {
  auto pragma = [](SQLiteDatabase& db, const char* name) {
    auto rs = db.SQLSelect(QStringLiteral("PRAGMA ") + QLatin1StringView(name));
    return rs ? rs->IdxField(1).IntegerValue() : -1;
  };
  auto pageSize = [&](SQLiteDatabase& db) { return pragma(db, "page_size"); };
  // secure_delete=FAST: freed pages are left as they are, not zeroed.
  constexpr int kSecureDeleteFast = 2;
  {
    SQLiteDatabase fresh;
    fresh.SetWriteAheadLog(true);
    openPeople(fresh);
    // A new file opened with the write-ahead log gets 32768-byte pages.
    EXPECT_EQ(pageSize(fresh), 32768);
    EXPECT_EQ(pragma(fresh, "secure_delete"), kSecureDeleteFast);
  }

  // A file an older build made, with 4 KB pages and a row in it.
  const framework::FolderItem older(dir_.filePath(QStringLiteral("older.db")));
  {
    SQLiteDatabase plain;
    plain.SetDatabaseFile(older);
    ASSERT_TRUE(plain.CreateDatabaseFile());
    ASSERT_TRUE(plain.Connect());
    ASSERT_TRUE(plain.SQLExecute(QStringLiteral("CREATE TABLE T (V TEXT)")));
    ASSERT_TRUE(plain.SQLExecute(QStringLiteral("INSERT INTO T VALUES ('kept')")));
    ASSERT_TRUE(plain.Commit());
    // Without the write-ahead log, the new file has 4096-byte pages.
    ASSERT_EQ(pageSize(plain), 4096);
  }
  SQLiteDatabase db;
  db.SetWriteAheadLog(true);
  db.SetDatabaseFile(older);
  ASSERT_TRUE(db.Connect());
  // Connecting with the write-ahead log keeps the existing file's 4096-byte pages.
  EXPECT_EQ(pageSize(db), 4096);
  EXPECT_EQ(pragma(db, "secure_delete"), kSecureDeleteFast);
  // Replaced values reuse their pages: once the file holds a value, replacing it does not grow
  // the file.
  qint64 pagesAfterSecond = 0;
  // Three replacements of 200000 ASCII characters, 'a', then 'b', then 'c'; the page count is
  // taken after the second.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db.SQLExecute(QStringLiteral("UPDATE T SET V = ?"),
                              {QString(200000, QLatin1Char('a' + i))}));
    ASSERT_TRUE(db.Commit());
    if (i == 1) pagesAfterSecond = pragma(db, "page_count");
  }
  // 200000 / 4096 is 48 in integer division, and 200000 bytes need at least 49 pages, so the value
  // filled the file; the third write must leave the count the same.
  EXPECT_GT(pagesAfterSecond, 200000 / 4096);
  EXPECT_EQ(pragma(db, "page_count"), pagesAfterSecond);
  auto rs = db.SQLSelect(QStringLiteral("SELECT V FROM T"));
  ASSERT_TRUE(rs);
  // The last write, with i = 2, stored 'c'.
  EXPECT_EQ(rs->IdxField(1).StringValue(), QString(200000, QLatin1Char('c')));
}

}  // namespace
