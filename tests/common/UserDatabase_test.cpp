// Opening the user database: creation with the exact table texts, reuse, and the failure lines.
#include "common/UserDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/CommonTestFixture.h"

namespace {

const QString kUserTable = QStringLiteral(
    "CREATE TABLE KD_User (UserID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,UserDetailID TEXT NOT "
    "NULL,Name TEXT NOT NULL,Department TEXT NOT NULL,EmailAddress TEXT NOT NULL,UserLogin TEXT "
    "NOT "
    "NULL,LastIPAddress TEXT NOT NULL,LastCompName TEXT NOT NULL,LastCompSign TEXT NOT "
    "NULL,LastInstallationID TEXT NOT NULL,LastAccess DATE NOT NULL,FirstAccess DATE NOT NULL)");
const QString kUserPrefsTable = QStringLiteral(
    "CREATE TABLE KD_UserPrefs (UserID INTEGER PRIMARY KEY NOT NULL,UserPrefs TEXT NOT "
    "NULL,WriteDate DATE NOT NULL)");

class UserDatabaseTest : public CommonModuleTest {
 protected:
  framework::FolderItem dbFile() const { return dataFolder_.child(QStringLiteral("KDServer.db")); }

  // The table texts the file records, read with a connection of its own; name -> sql.
  QMap<QString, QString> tablesOnDisk() const {
    sqlitekit::SQLiteDatabase reader;
    reader.SetDatabaseFile(dbFile());
    QMap<QString, QString> tables;
    if (!reader.Connect()) return tables;
    auto rs = reader.SQLSelect(QStringLiteral(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name LIKE 'KD%'"));
    for (; rs && !rs->IsEOF(); rs->MoveNext()) {
      tables.insert(rs->Field(QStringLiteral("name")).StringValue(),
                    rs->Field(QStringLiteral("sql")).StringValue());
    }
    return tables;
  }

  void writeJunkDatabase() const {
    QFile f(dbFile().nativePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'j'));
  }

  bool insertUser(const QString& login) {
    sqlitekit::DatabaseRecord rec;
    for (const char* column :
         {"UserDetailID", "Name", "Department", "EmailAddress", "LastIPAddress", "LastCompName",
          "LastCompSign", "LastInstallationID"}) {
      rec.Column(QString::fromLatin1(column), QString());
    }
    rec.Column(QStringLiteral("UserLogin"), login);
    rec.DateColumn(QStringLiteral("LastAccess"), now_);
    rec.DateColumn(QStringLiteral("FirstAccess"), now_);
    return CommonModule::KDServerSQLiteDatabase->InsertRecord(QStringLiteral("KD_User"), rec);
  }
};

TEST_F(UserDatabaseTest, FirstRunCreatesBothTablesDurably) {
  ASSERT_TRUE(CommonModule::openDatabase());
  EXPECT_TRUE(monitor_.isEmpty());
  ASSERT_TRUE(CommonModule::KDServerSQLiteDatabase);
  // Read from another connection: the tables are on disk without any commit of a user.
  const auto tables = tablesOnDisk();
  EXPECT_EQ(tables.value(QStringLiteral("KD_User")), kUserTable);
  EXPECT_EQ(tables.value(QStringLiteral("KD_UserPrefs")), kUserPrefsTable);
  EXPECT_EQ(tables.size(), 2);

  // A later call of the run only connects the same object again.
  const auto* connection = CommonModule::KDServerSQLiteDatabase.get();
  EXPECT_TRUE(CommonModule::openDatabase());
  EXPECT_EQ(CommonModule::KDServerSQLiteDatabase.get(), connection);
  EXPECT_TRUE(monitor_.isEmpty());
}

TEST_F(UserDatabaseTest, LaterRunUsesTheFileAsItIs) {
  ASSERT_TRUE(CommonModule::openDatabase());
  ASSERT_TRUE(insertUser(QStringLiteral("jdoe")));
  ASSERT_TRUE(insertUser(QStringLiteral("ann")));
  ASSERT_TRUE(CommonModule::KDServerSQLiteDatabase->SQLExecute(
      QStringLiteral("DELETE FROM KD_User WHERE UserLogin = ?"), {"ann"}));
  CommonModule::closeOpenResources();

  resetModule();
  ASSERT_TRUE(CommonModule::openDatabase());
  EXPECT_TRUE(monitor_.isEmpty());
  auto rs = CommonModule::KDServerSQLiteDatabase->SQLSelect(
      QStringLiteral("SELECT * FROM KD_User WHERE UserLogin = ?"), {"jdoe"});
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Field(QStringLiteral("FirstAccess")).DateValue(), now_);
  // AUTOINCREMENT: the deleted user's number is not handed out again.
  ASSERT_TRUE(insertUser(QStringLiteral("bob")));
  EXPECT_EQ(CommonModule::KDServerSQLiteDatabase->LastRowID(), 3);
}

// Logins are looked up through an index, made with a new file and added to a file of an older
// build at the first open of a run; the table texts stay as they are.
TEST_F(UserDatabaseTest, UserLoginIndexIsMadeOnNewAndOlderFiles) {
  const auto loginIndexes = [this] {
    sqlitekit::SQLiteDatabase reader;
    reader.SetDatabaseFile(dbFile());
    QStringList found;
    if (!reader.Connect()) return found;
    auto rs = reader.SQLSelect(QStringLiteral(
        "SELECT il.name FROM sqlite_master m, pragma_index_list(m.name) il, "
        "pragma_index_info(il.name) ii WHERE m.name = 'KD_User' AND ii.name = 'UserLogin'"));
    for (; rs && !rs->IsEOF(); rs->MoveNext()) found << rs->IdxField(1).StringValue();
    return found;
  };
  ASSERT_TRUE(CommonModule::openDatabase());
  EXPECT_EQ(loginIndexes().size(), 1);

  // A file as an older build left it: the tables without the index.
  ASSERT_TRUE(CommonModule::KDServerSQLiteDatabase->SQLExecute(
      QStringLiteral("DROP INDEX %1").arg(loginIndexes().value(0))));
  ASSERT_TRUE(insertUser(QStringLiteral("jdoe")));
  CommonModule::closeOpenResources();
  ASSERT_TRUE(loginIndexes().isEmpty());

  resetModule();
  ASSERT_TRUE(CommonModule::openDatabase());
  EXPECT_TRUE(monitor_.isEmpty());
  EXPECT_EQ(loginIndexes().size(), 1);
  EXPECT_EQ(tablesOnDisk().value(QStringLiteral("KD_User")), kUserTable);
  auto rs = CommonModule::KDServerSQLiteDatabase->SQLSelect(
      QStringLiteral("SELECT * FROM KD_User WHERE UserLogin = ?"), {"jdoe"});
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 1);
}

TEST_F(UserDatabaseTest, ExistingFileWithoutTablesIsNotGivenAny) {
  sqlitekit::SQLiteDatabase empty;
  empty.SetDatabaseFile(dbFile());
  ASSERT_TRUE(empty.CreateDatabaseFile());

  EXPECT_TRUE(CommonModule::openDatabase());
  EXPECT_TRUE(monitor_.isEmpty());
  EXPECT_TRUE(tablesOnDisk().isEmpty());
}

TEST_F(UserDatabaseTest, FailuresAreReportedOnTheMonitor) {
  // The file exists but is no database.
  writeJunkDatabase();
  EXPECT_FALSE(CommonModule::openDatabase());
  EXPECT_EQ(monitor_, (QList<std::pair<bool, QString>>{
                          {true,
                           "Connect error - KDServerSQLiteDatabase.ErrorMessage: file is "
                           "not a database"}}));

  // A later call only connects again, and says nothing.
  monitor_.clear();
  EXPECT_FALSE(CommonModule::openDatabase());
  EXPECT_TRUE(monitor_.isEmpty());

  // The file cannot be created: its folder is missing.
  resetModule();
  dataFolder_ = dataFolder_.child(QStringLiteral("missing"));
  EXPECT_FALSE(CommonModule::openDatabase());
  EXPECT_EQ(monitorTexts(), QList<QString>{QStringLiteral("Database could not be setup")});
}

TEST_F(UserDatabaseTest, FailedTableCreationIsNotTriedAgain) {
  // The connection is made before the data folder is asked for; here it opens read-only, so
  // the first table statement fails.
  CommonModule::neighbours::prefFolder = [this] {
    CommonModule::KDServerSQLiteDatabase->SetReadOnly(true);
    return dataFolder_;
  };
  EXPECT_FALSE(CommonModule::openDatabase());
  EXPECT_EQ(monitorTexts(),
            QList<QString>{QStringLiteral("CREATE TABLE KD_User - "
                                          "KDServerSQLiteDatabase.ErrorMessage: attempt to write "
                                          "a readonly database")});
  EXPECT_TRUE(tablesOnDisk().isEmpty());

  monitor_.clear();
  EXPECT_TRUE(CommonModule::openDatabase());  // a plain connect
  EXPECT_TRUE(monitor_.isEmpty());
  EXPECT_TRUE(tablesOnDisk().isEmpty());
}

TEST_F(UserDatabaseTest, NilDataFolderRaisesAfterTheConnectionIsStored) {
  CommonModule::neighbours::prefFolder = nullptr;
  EXPECT_THROW(CommonModule::openDatabase(), CommonModule::NilObjectException);
  EXPECT_TRUE(CommonModule::KDServerSQLiteDatabase);
  EXPECT_TRUE(monitor_.isEmpty());
  EXPECT_FALSE(CommonModule::openDatabase());  // no file was ever set
}

TEST_F(UserDatabaseTest, ALinkInPlaceOfTheDatabaseIsNeverFollowed) {
  QTemporaryDir outsideFolder;
  ASSERT_TRUE(outsideFolder.isValid());
  const QString outside = outsideFolder.filePath(QStringLiteral("outside"));
  const struct {
    const char* name;
    bool targetExists;
  } cases[] = {{"a link to an empty file", true}, {"a dangling link", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetModule();
    monitor_.clear();
    QFile::remove(outside);
    QFile::remove(dbFile().nativePath());
    if (c.targetExists) {
      QFile f(outside);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));  // SQLite would make its tables in it
    }
    ASSERT_TRUE(QFile::link(outside, dbFile().nativePath()));
    EXPECT_FALSE(CommonModule::openDatabase());
    ASSERT_EQ(monitor_.size(), 1);
    if (c.targetExists) {
      EXPECT_EQ(QFileInfo(outside).size(), 0);
      EXPECT_TRUE(monitor_.first().second.contains(QStringLiteral("symbolic link")))
          << monitor_.first().second.toStdString();
    } else {
      EXPECT_FALSE(QFileInfo::exists(outside));
    }
  }
  resetModule();
  QFile::remove(dbFile().nativePath());

  // The database's own journal files: SQLite never opens them through a link either.
  ASSERT_TRUE(CommonModule::openDatabase());
  resetModule();
  {
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("outside the data folder");
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    ASSERT_TRUE(QFile::link(outside, dbFile().nativePath() + QString::fromLatin1(suffix)));
  if (CommonModule::openDatabase()) insertUser(QStringLiteral("after"));
  resetModule();
  QFile f(outside);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "outside the data folder");
}

}  // namespace
