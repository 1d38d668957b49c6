// The preferences file KDServer.prf on real files in the test's data folder: the defaults
// without a file, save and load, damaged and foreign files, and a save that fails. How the file
// itself is read and replaced is tested with the platform's file handling (SafeFile_test.cpp).
#include "app/Preferences.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "app/App.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/TaggedText.h"
#include "platform/cryptokit/AES_CBC.h"
#include "platform/cryptokit/Base64.h"
#include "platform/cryptokit/HMAC_SHA_256.h"
#include "platform/framework/SafeFile.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/UserAlert.h"
#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/ScreenPlacement.h"
#include "platform/sqlite/SQLiteDatabase.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/MainWindow.h"
#include "windows/MainWindowTexts.h"
#include "windows/MonitorDialog.h"
#include "windows/UserListDialog.h"
#include "support/FileBytes.h"

namespace {

const QChar kCR(13);

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = framework::installUserAlertHandlers(
        {[this] { ++beeps; }, [this](const QString& text) { boxes << text; }});
    App::installCommonNeighbours();
    app.chooseDataFolder();
    file = app.PrefFolderFolderItem.child(QStringLiteral("KDServer.prf"));
    // The file, and whatever an earlier test kept or left beside it.
    for (const framework::FolderItem& item : app.PrefFolderFolderItem.children()) {
      if (item.name().startsWith(QStringLiteral("KDServer.prf"))) {
        QFile::remove(item.nativePath());
        QDir(item.nativePath()).removeRecursively();
      }
    }
  }
  void TearDown() override { framework::installUserAlertHandlers(previous_); }

  // Writes a preferences file whose plain text is the given elements.
  void writeFile(const QString& plain) {
    QFile out(file.nativePath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(CommonModule::encryptPreferences(plain, true));
  }
  static void writeBytes(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(testsupport::writeFileBytes(path, bytes)) << path.toStdString();
  }
  static QByteArray bytesOf(const QString& path) { return testsupport::fileBytes(path); }
  QString storedPlainText() const {
    QFile in(file.nativePath());
    if (!in.open(QIODevice::ReadOnly)) return QStringLiteral("(unreadable)");
    return CommonModule::decryptPreferences(in.readAll(), true);
  }

  App app;
  framework::FolderItem file;
  int beeps = 0;
  QStringList boxes;

 private:
  framework::UserAlertHandlers previous_;
};

TEST(PreferencesRules, DefaultRangeComesFromTheComputersAddress) {
  const struct {
    const char* address;
    const char* range;
  } cases[] = {{"10.0.0.15", "10.0.0.*"},
               {"192.168.7.20", "192.168.7.*"},
               {"", "192.168.1.*"},
               {"fe80::1", "192.168.1.*"},
               {"localhost", "192.168.1.*"},
               {"1.2.3.", "1.2.3.*"},
               // Loopback only: the computer has no address of its own network.
               {"127.0.0.1", "192.168.1.*"},
               {"127.8.9.10", "192.168.1.*"},
               {"::ffff:127.0.0.1", "192.168.1.*"},
               // Just outside the loopback block on either side.
               {"126.255.255.255", "126.255.255.*"},
               {"128.0.0.1", "128.0.0.*"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(preferences::defaultLockIPRange(QString::fromLatin1(c.address)), c.range);
  }
}

TEST(PreferencesRules, StoredPositionsHaveALowerBoundOnly) {
  const struct {
    const char* stored;
    int position;
  } cases[] = {{"5", 20},
               {"-300", 20},
               {"", 20},
               {"abc", 20},
               {"19", 20},
               {"20", 20},
               {"21", 21},
               {"3000", 3000},
               {"0", 20},
               {"250px", 250},
               {"99999999999", 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(preferences::readWindowPosition(QString::fromLatin1(c.stored)), c.position);
  }
}

// Against the screens of the platform the tests run on: the offscreen platform's one screen
// of 800 by 600, and, in a second run, two large screens side by side.
TEST_F(PreferencesTest, StoredPositionsOffTheScreensGiveTheWindowsDefaultPosition) {
  const QRegion area = framework::availableScreenArea();
  const QRect bounds = area.boundingRect();
  SCOPED_TRACE(testing::Message() << "screens' bounding box " << bounds.width() << "x"
                                  << bounds.height());
  const bool wideEnoughFor3000 = bounds.width() >= 3200;
  // The last positions where the title bar's first 100 by 20 pixels still fit.
  const int lastLeft = bounds.right() + 1 - 100;
  const int lastTop = bounds.bottom() + 1 - 20;
  const QPoint main(100, 100);
  const struct {
    const char* name;
    QString left;
    QString top;
    QPoint expected;
  } cases[] = {
      {"in range", "300", "200", {300, 200}},
      {"negative", "-300", "-5", {20, 20}},
      {"3000 across", "3000", "200", wideEnoughFor3000 ? QPoint(3000, 200) : main},
      {"99999", "99999", "99999", main},
      {"99999 down only", "200", "99999", main},
      {"99999 across only", "99999", "200", main},
      {"right edge", QString::number(lastLeft), "200", {lastLeft, 200}},
      {"past the right edge", QString::number(lastLeft + 1), "200", main},
      {"bottom edge", "200", QString::number(lastTop), {200, lastTop}},
      {"past the bottom edge", "200", QString::number(lastTop + 1), main},
  };
  MainWindow* window = MainWindow::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(QStringLiteral("<MainWindowHori>%1</MainWindowHori>\r<MainWindowVert>%2"
                             "</MainWindowVert>\r<MonitorDialogHori>%1</MonitorDialogHori>\r"
                             "<MonitorDialogVert>%2</MonitorDialogVert>\r")
                  .arg(c.left, c.top));
    app.loadPrefs();
    EXPECT_EQ(QPoint(window->Left(), window->Top()), c.expected);
    // Each window has its own default.
    const QPoint monitor = c.expected == main ? QPoint(120, 120) : c.expected;
    EXPECT_EQ(QPoint(MonitorDialog::instance()->Left(), MonitorDialog::instance()->Top()), monitor);
  }
  // The next save writes the default, so the window stays reachable after a restart too.
  writeFile(QStringLiteral("<MainWindowHori>99999</MainWindowHori>\r"));
  app.loadPrefs();
  ASSERT_TRUE(app.savePrefs());
  EXPECT_EQ(CommonModule::getTagValue(storedPlainText(), QStringLiteral("MainWindowHori")), "100");
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(PreferencesTest, FirstStartWithoutAFileAppliesTheDefaultsAndCreatesTheDatabase) {
  QFile::remove(app.PrefFolderFolderItem.child(QStringLiteral("KDServer.db")).nativePath());
  CommonModule::KDServerSQLiteDatabase.reset();
  // A start-up's first window: one made by an earlier test is closed for good first.
  app.isAlreadyQuitting = true;
  if (MainWindow* earlier = framework::WindowInstance<MainWindow>::liveWindow()) earlier->close();
  app.isAlreadyQuitting = false;
  app.loadPrefs();
  MainWindow* main = MainWindow::instance();

  EXPECT_EQ(QPoint(main->Left(), main->Top()), QPoint(100, 100));
  EXPECT_EQ(QPoint(MonitorDialog::instance()->Left(), MonitorDialog::instance()->Top()),
            QPoint(120, 120));
  EXPECT_EQ(QPoint(UserListDialog::instance()->Left(), UserListDialog::instance()->Top()),
            QPoint(140, 140));
  AdminPasswordDialog* login = AdminPasswordDialog::instance();
  EXPECT_EQ(QPoint(login->Left(), login->Top()), QPoint(160, 160));
  EXPECT_TRUE(main->LockIPRangeCheckBox()->isChecked());
  EXPECT_FALSE(main->AddNewUsersCheckBox()->isChecked());
  EXPECT_FALSE(main->ManageCertsCheckBox()->isChecked());
  EXPECT_EQ(CommonModule::adminPasswordHash, "");
  EXPECT_EQ(CommonModule::lockIPRange,
            preferences::defaultLockIPRange(main->LocalAddressTCPSocket()->LocalAddress()));
  EXPECT_EQ(main->LockIPRangeTextField()->Text(), CommonModule::lockIPRange);
  EXPECT_EQ(CommonModule::syncPeriod, "4");
  EXPECT_EQ(main->SyncPeriodTextField()->Text(), "4");
  EXPECT_EQ(CommonModule::serverSocketPort, "11400");
  EXPECT_EQ(main->ServerSocketPortTextField()->Text(), "11400");
  // The design text with its carriage returns, as clients and stored files know it.
  EXPECT_EQ(CommonModule::newsText, mainwindowtexts::defaultNewsText());
  EXPECT_TRUE(CommonModule::isPrefsLoaded);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_FALSE(file.exists());

  // The main window's Open handler made the user database with both tables at once.
  ASSERT_NE(CommonModule::KDServerSQLiteDatabase, nullptr);
  EXPECT_TRUE(app.PrefFolderFolderItem.child(QStringLiteral("KDServer.db")).exists());
  for (const char* table : {"KD_User", "KD_UserPrefs"}) {
    SCOPED_TRACE(table);
    auto rows = CommonModule::KDServerSQLiteDatabase->SQLSelect(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='%1'")
            .arg(QString::fromLatin1(table)));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->RecordCount(), 1);
  }
}

TEST_F(PreferencesTest, SaveThenLoadGivesBackEveryValue) {
  app.loadPrefs();
  MainWindow* main = MainWindow::instance();
  MonitorDialog* monitor = MonitorDialog::instance();
  main->setLeft(5);
  main->setTop(333);
  monitor->setLeft(444);
  monitor->setTop(-300);
  UserListDialog* userList = UserListDialog::instance();
  userList->setLeft(555);
  userList->setTop(7);
  AdminPasswordDialog* login = AdminPasswordDialog::instance();
  login->setLeft(640);
  login->setTop(500);
  main->AddNewUsersCheckBox()->setChecked(true);
  main->ManageCertsCheckBox()->setChecked(false);
  main->LockIPRangeCheckBox()->setChecked(false);
  const QString news = QStringLiteral("Line & /b") + kCR + kCR + QStringLiteral("x = y é");
  const QString hash =
      QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  CommonModule::adminPasswordHash = hash;
  CommonModule::newsText = news;
  CommonModule::lockIPRange = QStringLiteral("10.1.*.*");
  CommonModule::syncPeriod = QStringLiteral("04");
  CommonModule::serverSocketPort = QStringLiteral("8082");
  ASSERT_TRUE(app.savePrefs());
  EXPECT_TRUE(boxes.isEmpty());

  // Owner only; Base64 ended by one carriage return; sixteen elements in their fixed order.
  EXPECT_EQ(file.permissions() & 0777, 0600);
  QFile raw(file.nativePath());
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray content = raw.readAll();
  EXPECT_TRUE(content.endsWith('\r'));
  EXPECT_FALSE(content.contains('\n'));
  const QString plain = storedPlainText();
  const char* order[] = {"MainWindowHori",
                         "MainWindowVert",
                         "MonitorDialogHori",
                         "MonitorDialogVert",
                         "UserListDialogHori",
                         "UserListDialogVert",
                         "AdminPasswordDialogHori",
                         "AdminPasswordDialogVert",
                         "isGrpAdmCanAddNewUsers",
                         "PrefisGrpAdmCanManUserCerts",
                         "AdminPasswordHash",
                         "NewsText",
                         "LockIPRange",
                         "isLockIPRange",
                         "SyncPeriod",
                         "ServerSocketPort"};
  qsizetype at = 0;
  for (const char* key : order) {
    SCOPED_TRACE(key);
    const QString open = QStringLiteral("<%1>").arg(QString::fromLatin1(key));
    EXPECT_EQ(plain.indexOf(open), at);
    at = plain.indexOf(QStringLiteral("</%1>").arg(QString::fromLatin1(key)) + kCR, at);
    ASSERT_GE(at, 0);
    at += open.size() + 2;
  }
  EXPECT_EQ(at, plain.size());
  EXPECT_TRUE(plain.contains(QStringLiteral("<MonitorDialogVert>-300</MonitorDialogVert>")));
  EXPECT_TRUE(plain.contains(QStringLiteral("<isLockIPRange>0</isLockIPRange>")));

  // Everything changed in memory, then loaded back.
  main->AddNewUsersCheckBox()->setChecked(false);
  main->LockIPRangeCheckBox()->setChecked(true);
  CommonModule::adminPasswordHash.clear();
  CommonModule::newsText.clear();
  CommonModule::lockIPRange.clear();
  CommonModule::syncPeriod.clear();
  CommonModule::serverSocketPort.clear();
  userList->setLeft(0);
  userList->setTop(0);
  login->setLeft(1);
  login->setTop(1);
  app.loadPrefs();

  EXPECT_EQ(QPoint(main->Left(), main->Top()), QPoint(20, 333));
  EXPECT_EQ(QPoint(monitor->Left(), monitor->Top()), QPoint(444, 20));
  EXPECT_EQ(QPoint(userList->Left(), userList->Top()), QPoint(555, 20));
  EXPECT_EQ(QPoint(login->Left(), login->Top()), QPoint(640, 500));
  EXPECT_TRUE(main->AddNewUsersCheckBox()->isChecked());
  EXPECT_FALSE(main->ManageCertsCheckBox()->isChecked());
  EXPECT_FALSE(main->LockIPRangeCheckBox()->isChecked());
  EXPECT_EQ(CommonModule::adminPasswordHash, hash);
  EXPECT_EQ(CommonModule::newsText, news);
  EXPECT_EQ(main->newsAreaText(), news);
  EXPECT_EQ(CommonModule::lockIPRange, "10.1.*.*");
  EXPECT_EQ(main->LockIPRangeTextField()->Text(), "10.1.*.*");
  EXPECT_EQ(CommonModule::syncPeriod, "04");
  EXPECT_EQ(main->SyncPeriodTextField()->Text(), "04");
  EXPECT_EQ(CommonModule::serverSocketPort, "8082");
  EXPECT_EQ(main->ServerSocketPortTextField()->Text(), "8082");
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(PreferencesTest, SwitchesReadTrueOrOneInAnyCaseAndNewsIsCutAtItsClosingTag) {
  const struct {
    const char* stored;
    bool on;
  } cases[] = {{"TrUe", true}, {"1", true}, {"true", true}, {"0", false},
               {"yes", false}, {"", false}, {" 1", false},  {"true ", false}};
  MainWindow* main = MainWindow::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const QString value = QString::fromLatin1(c.stored);
    writeFile(QStringLiteral("<isLockIPRange>%1</isLockIPRange>\r<isGrpAdmCanAddNewUsers>%1"
                             "</isGrpAdmCanAddNewUsers>\r<newstext>a</NewsText>b</NewsText>\r")
                  .arg(value));
    main->LockIPRangeCheckBox()->setChecked(!c.on);
    main->AddNewUsersCheckBox()->setChecked(!c.on);
    app.loadPrefs();
    EXPECT_EQ(main->LockIPRangeCheckBox()->isChecked(), c.on);
    EXPECT_EQ(main->AddNewUsersCheckBox()->isChecked(), c.on);
    EXPECT_EQ(CommonModule::newsText, "a");
  }
  EXPECT_TRUE(boxes.isEmpty());
}

// Bytes that decrypt under this installation's preference keys but hold no compressed text.
QByteArray encryptedGarbage() {
  const framework::ServerConfig& config = framework::ServerConfig::current();
  const auto key =
      cryptokit::HMAC_SHA_256::mac(config.preferenceKeyConstant1, config.preferenceKeyConstant2);
  if (!key) return QByteArray();
  QByteArray data =
      QByteArray("\x10\x00\x00not a zlib stream", 20) +
      QByteArray(CommonModule::kCipherTrailerLength, CommonModule::kCipherTrailerByte);
  if (!cryptokit::AES_CBC(*key).encryptInPlace(data)) return QByteArray();
  return cryptokit::Base64Encode(data) + '\r';
}

QByteArray randomBytes(qsizetype count) {
  QRandomGenerator generator(20140105);
  QByteArray bytes(count, Qt::Uninitialized);
  for (char& byte : bytes) byte = char(generator.bounded(256));
  return bytes;
}

// A file that reads, padded with line ends (which the Base64 decoder skips) to size bytes.
QByteArray paddedTo(const QByteArray& file, qint64 size) {
  return file + QByteArray(qsizetype(size - file.size()), '\n');
}

// The size bound of the preferences file: 22 MiB (the largest file that can hold a text the
// compressed text's 3-byte length allows).
constexpr qint64 kSizeBound = qint64(22) * 1024 * 1024;

const QString kStoredSettings = QStringLiteral(
    "<SyncPeriod>6</SyncPeriod>\r<isLockIPRange>0</isLockIPRange>\r"
    "<AdminPasswordHash>abc</AdminPasswordHash>\r");

TEST_F(PreferencesTest, UnreadableFileIsKeptAsideAndTheDefaultsOfAFirstStartApply) {
  // The same settings under other key material: the command key instead of the derived one.
  QString foreign = CommonModule::encryptKDSCommand(kStoredSettings);
  foreign.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('.'), QLatin1Char('/'));
  const QByteArray valid = CommonModule::encryptPreferences(kStoredSettings, true);
  const QByteArray garbage = encryptedGarbage();
  ASSERT_FALSE(garbage.isEmpty());
  const QString cannotDecrypt = QStringLiteral("cannot be decrypted");
  // Whatever an earlier start kept aside (a file, or a folder with something in it) stays: the
  // newly kept one takes the next free name.
  const struct {
    const char* name;
    QByteArray content;
    bool folder;
    QString reason;
    bool earlierFolder;
  } cases[] = {
      {"truncated", valid.left(valid.size() / 2), false, cannotDecrypt, false},
      {"random bytes", randomBytes(4096), false, cannotDecrypt, true},
      {"not Base64", "this is not Base64 at all!", false, cannotDecrypt, false},
      {"other key", foreign.toLatin1() + '\r', false, cannotDecrypt, true},
      {"decrypts but does not decompress", garbage, false, cannotDecrypt, false},
      {"empty", QByteArray(), false, cannotDecrypt, true},
      {"a readable file past the size bound", paddedTo(valid, kSizeBound + 1), false,
       QStringLiteral("it is larger than 22 MiB"), false},
      {"a folder", QByteArray(), true, QStringLiteral("it is not a regular file"), true},
  };
  const QString aside = file.nativePath() + QStringLiteral(".unreadable");
  const QString next = aside + QStringLiteral("-2");
  const QByteArray earlier = "kept by an earlier start";
  MainWindow* main = MainWindow::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& path : {file.nativePath(), aside, next}) {
      QFile::remove(path);
      QDir(path).removeRecursively();
    }
    if (c.earlierFolder)
      ASSERT_TRUE(QDir().mkpath(aside + QStringLiteral("/earlier")));
    else
      writeBytes(aside, earlier);
    if (c.folder)
      ASSERT_TRUE(QDir().mkpath(file.nativePath() + QStringLiteral("/inside")));
    else
      writeBytes(file.nativePath(), c.content);
    main->LockIPRangeCheckBox()->setChecked(false);
    main->setLeft(300);
    // As a start-up's new main window has it (an earlier test typed in it).
    main->NewsTextArea()->setText(mainwindowtexts::defaultNewsText());
    CommonModule::adminPasswordHash = QStringLiteral("abc");
    CommonModule::syncPeriod.clear();
    boxes.clear();
    beeps = 0;
    ASSERT_TRUE(app.loadPrefs());

    // Kept, byte for byte, under the next free name; nothing left at the file's own name, and
    // what an earlier start kept is as it was.
    auto keptAsTheyWere = [&] {
      if (c.folder)
        EXPECT_TRUE(QFileInfo::exists(next + QStringLiteral("/inside")));
      else
        EXPECT_EQ(bytesOf(next), c.content);
      if (c.earlierFolder)
        EXPECT_TRUE(QFileInfo::exists(aside + QStringLiteral("/earlier")));
      else
        EXPECT_EQ(bytesOf(aside), earlier);
    };
    EXPECT_FALSE(QFileInfo::exists(file.nativePath()));
    keptAsTheyWere();
    // One box: the operation, the file, where it went, the reason, the defaults.
    ASSERT_EQ(boxes.size(), 1);
    const QString& box = boxes.first();
    EXPECT_TRUE(box.startsWith(QStringLiteral("CommonModule.decryptPreferences")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("\"") + file.nativePath() + QStringLiteral("\"")));
    EXPECT_TRUE(box.contains(QStringLiteral("kept as \"") + next + QStringLiteral("\"")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(c.reason)) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Default settings apply")));
    EXPECT_EQ(beeps, 1);

    // As a first start: the filter on, no password (so the first-run form), the defaults.
    EXPECT_TRUE(main->LockIPRangeCheckBox()->isChecked());
    EXPECT_EQ(CommonModule::adminPasswordHash, "");
    EXPECT_EQ(CommonModule::lockIPRange,
              preferences::defaultLockIPRange(main->LocalAddressTCPSocket()->LocalAddress()));
    EXPECT_EQ(CommonModule::syncPeriod, "4");
    EXPECT_EQ(CommonModule::serverSocketPort, "11400");
    EXPECT_EQ(main->ServerSocketPortTextField()->Text(), "11400");
    EXPECT_EQ(CommonModule::newsText, mainwindowtexts::defaultNewsText());
    EXPECT_EQ(QPoint(main->Left(), main->Top()), QPoint(100, 100));
    EXPECT_EQ(AdminPasswordDialog::instance()->Left(), 160);

    // The next save writes a new file and leaves the kept ones alone.
    ASSERT_TRUE(app.savePrefs());
    EXPECT_EQ(CommonModule::getTagValue(storedPlainText(), QStringLiteral("SyncPeriod")), "4");
    keptAsTheyWere();
  }
  for (const QString& path : {aside, next}) {
    QFile::remove(path);
    QDir(path).removeRecursively();
  }
}

// With the preference keys of kdserver.conf wrong for a while, the good file is kept aside,
// a quit saves the defaults under the wrong keys, and once the keys are right again that file
// is unreadable in turn: it is kept too, and the good one is still there byte for byte.
TEST_F(PreferencesTest, AWrongKeyForAWhileNeverCostsTheGoodFile) {
  const framework::ServerConfig right = framework::ServerConfig::current();
  framework::ServerConfig wrong = right;
  wrong.preferenceKeyConstant1 = QByteArray("0123456789abcdef");
  ASSERT_NE(wrong.preferenceKeyConstant1, right.preferenceKeyConstant1);
  const QString aside = file.nativePath() + QStringLiteral(".unreadable");
  const QString next = aside + QStringLiteral("-2");
  writeFile(kStoredSettings);
  const QByteArray good = bytesOf(file.nativePath());

  struct RightKeysAgain {
    const framework::ServerConfig& right;
    ~RightKeysAgain() { framework::ServerConfig::install(right); }
  } rightKeysAgain{right};
  framework::ServerConfig::install(wrong);
  ASSERT_TRUE(app.loadPrefs());
  EXPECT_EQ(CommonModule::adminPasswordHash, "");  // the first-run form; its Quit saves
  ASSERT_TRUE(app.savePrefs());
  const QByteArray defaults = bytesOf(file.nativePath());
  framework::ServerConfig::install(right);
  ASSERT_TRUE(app.loadPrefs());

  EXPECT_EQ(bytesOf(aside), good);
  EXPECT_EQ(bytesOf(next), defaults);
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes.last().contains(QStringLiteral("kept as \"") + next + QStringLiteral("\"")));
  // Put back under its name, it reads as it was.
  ASSERT_TRUE(QFile::rename(aside, file.nativePath()));
  ASSERT_TRUE(app.loadPrefs());
  EXPECT_EQ(CommonModule::adminPasswordHash, "abc");
  EXPECT_EQ(boxes.size(), 2);
  QFile::remove(next);
}

// The file is there but cannot be read for a reason that says nothing of its content (no
// descriptor is left; a link at its name, or in place of the data folder, leads to a share not
// mounted yet): it may hold good settings, so nothing is kept aside or written, no link is
// replaced, the start-up goes no further and the run ends failed.
TEST_F(PreferencesTest, AFileThatIsThereButCannotBeReadIsLeftAsItIsAndEndsTheStartUp) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString share = elsewhere.filePath(QStringLiteral("share"));  // nothing mounted there
  const QString dataLink = elsewhere.filePath(QStringLiteral("data"));
  const QString notThere = QString::fromLocal8Bit(::strerror(ENOENT));
  const framework::FolderItem dataFolder = app.PrefFolderFolderItem;
  const struct {
    const char* name;
    bool noDescriptorLeft;
    // The link that leads nowhere, and where it leads; none for a file that is there.
    QString link;
    QString target;
    QString reason;
  } cases[] = {
      {"no descriptor left", true, QString(), QString(),
       QStringLiteral("it cannot be opened: ") + QString::fromLocal8Bit(::strerror(EMFILE))},
      {"the file a link to a share not mounted", false, file.nativePath(),
       share + QStringLiteral("/KDServer.prf"),
       QStringLiteral("the symbolic link \"%1\" leads to \"%2\", which cannot be reached: %3")
           .arg(file.nativePath(), share + QStringLiteral("/KDServer.prf"), notThere)},
      {"the data folder a link to a share not mounted", false, dataLink,
       share + QStringLiteral("/data"),
       QStringLiteral("the symbolic link \"%1\" leads to \"%2\", which cannot be reached: %3")
           .arg(dataLink, share + QStringLiteral("/data"), notThere)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(file.nativePath());
    QFile::remove(dataLink);
    app.PrefFolderFolderItem = c.link == dataLink ? framework::FolderItem(dataLink) : dataFolder;
    const QString prefs = app.PrefFolderFolderItem.child(QStringLiteral("KDServer.prf")).nativePath();
    if (c.link.isEmpty()) {
      writeFile(kStoredSettings);
    } else {
      ASSERT_TRUE(QFile::link(c.target, c.link));
    }
    const QByteArray stored = bytesOf(file.nativePath());
    const int exitStatusBefore = framework::exitStatus();
    boxes.clear();

    // The lowest free descriptor becomes the limit: the next open fails with EMFILE.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    testing::internal::CaptureStderr();
    if (c.noDescriptorLeft) {
      const int lowestFree = ::dup(0);
      ASSERT_GE(lowestFree, 0);
      ::close(lowestFree);
      struct rlimit limited = saved;
      limited.rlim_cur = rlim_t(lowestFree);
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    }
    const bool loaded = app.loadPrefs();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
    const int exitStatus = framework::exitStatus();
    framework::setExitStatus(exitStatusBefore);

    EXPECT_FALSE(loaded);
    EXPECT_FALSE(CommonModule::isPrefsLoaded);
    EXPECT_NE(exitStatus, 0);
    EXPECT_TRUE(said.contains(QStringLiteral("\"") + prefs + QStringLiteral("\" cannot be read: ") +
                              c.reason))
        << said.toStdString();
    // Offscreen nobody sees a box: standard error says it.
    EXPECT_TRUE(boxes.isEmpty());
    // The shut-down that follows writes nothing either.
    EXPECT_FALSE(app.savePrefs());
    EXPECT_EQ(bytesOf(file.nativePath()), stored);
    if (!c.link.isEmpty()) {
      EXPECT_EQ(QFileInfo(c.link).symLinkTarget(), c.target);
      EXPECT_FALSE(QFileInfo::exists(share));
    }
    for (const framework::FolderItem& item : dataFolder.children())
      EXPECT_FALSE(item.name().startsWith(QStringLiteral("KDServer.prf.")))
          << item.name().toStdString();
  }
  app.PrefFolderFolderItem = dataFolder;
  QFile::remove(file.nativePath());
}

TEST_F(PreferencesTest, AFileUpToTheSizeBoundOrLackingKeysIsRead) {
  const QByteArray valid = CommonModule::encryptPreferences(kStoredSettings, true);
  const QByteArray cases[] = {valid, paddedTo(valid, kSizeBound)};
  MainWindow* main = MainWindow::instance();
  for (const QByteArray& content : cases) {
    SCOPED_TRACE(content.size());
    writeBytes(file.nativePath(), content);
    main->LockIPRangeCheckBox()->setChecked(true);
    CommonModule::serverSocketPort = QStringLiteral("8082");
    boxes.clear();
    app.loadPrefs();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file.nativePath() + QStringLiteral(".unreadable")));
    EXPECT_EQ(CommonModule::syncPeriod, "6");
    EXPECT_EQ(CommonModule::adminPasswordHash, "abc");
    // The keys it lacks read as empty, each with its own effect.
    EXPECT_FALSE(main->LockIPRangeCheckBox()->isChecked());
    EXPECT_EQ(CommonModule::serverSocketPort, "");
    EXPECT_EQ(QPoint(main->Left(), main->Top()), QPoint(20, 20));
  }
}

TEST_F(PreferencesTest, AnUnreadableFileThatCannotBeMovedAsideIsNeverSavedOver) {
  // Every name it could be kept under is taken.
  const QString aside = file.nativePath() + QStringLiteral(".unreadable");
  QStringList taken = {aside};
  for (int number = 2; number <= framework::kMostKeptAsideNames; ++number)
    taken << aside + QStringLiteral("-%1").arg(number);
  for (const QString& name : taken) writeBytes(name, "taken");
  const QByteArray damaged = "this is not Base64 at all!";
  writeBytes(file.nativePath(), damaged);
  ASSERT_TRUE(app.loadPrefs());

  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("CommonModule.decryptPreferences")));
  EXPECT_TRUE(boxes.first().contains(QStringLiteral("could not be moved aside")))
      << boxes.first().toStdString();
  EXPECT_TRUE(boxes.first().contains(QStringLiteral("Default settings apply")));
  EXPECT_TRUE(MainWindow::instance()->LockIPRangeCheckBox()->isChecked());
  EXPECT_EQ(bytesOf(file.nativePath()), damaged);
  for (const QString& name : taken) ASSERT_EQ(bytesOf(name), "taken") << name.toStdString();

  // Every save of the run refuses with its box, and the file stays as it was.
  EXPECT_FALSE(app.savePrefs());
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("The preferences could not be saved")));
  EXPECT_EQ(bytesOf(file.nativePath()), damaged);

  // Once a name is free, the next start keeps it aside there and saves again.
  const QString freed = taken.takeAt(500);
  QFile::remove(freed);
  ASSERT_TRUE(app.loadPrefs());
  EXPECT_EQ(bytesOf(freed), damaged);
  EXPECT_TRUE(app.savePrefs());
  for (const QString& name : taken) QFile::remove(name);
  QFile::remove(freed);
}

TEST_F(PreferencesTest, SaveThatCannotBeWrittenKeepsTheOldFileAndSaysWhy) {
  app.loadPrefs();
  CommonModule::syncPeriod = QStringLiteral("3");
  ASSERT_TRUE(app.savePrefs());

  // A disk that fills up during the save: writes beyond a few bytes fail.
  CommonModule::syncPeriod = QStringLiteral("7");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 16;
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const bool written = app.savePrefs();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes.first().contains(file.nativePath()));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(CommonModule::syncPeriod, "7");  // the settings in memory stay
  // The previous file is whole, and no temporary file is left beside it.
  EXPECT_EQ(CommonModule::getTagValue(storedPlainText(), QStringLiteral("SyncPeriod")), "3");
  EXPECT_EQ(boxes.size(), 1);
  for (const framework::FolderItem& item : app.PrefFolderFolderItem.children())
    EXPECT_FALSE(item.name().startsWith(QStringLiteral("KDServer.prf.")))
        << item.name().toStdString();
}

TEST_F(PreferencesTest, QuitSavesTheStateOfTheWindowsItHasJustClosed) {
  app.installWithFramework();
  app.loadPrefs();
  MainWindow* main = MainWindow::instance();
  main->Show();
  main->setLeft(321);
  main->setTop(234);
  MonitorDialog::instance()->setLeft(456);
  main->LockIPRangeCheckBox()->setChecked(false);
  main->ManageCertsCheckBox()->setChecked(true);
  // As the quit timer does: the windows close first, then the application's Close event saves.
  app.isAlreadyQuitting = true;
  ASSERT_TRUE(framework::quitApplication());
  EXPECT_TRUE(main->isClosed());

  const QString plain = storedPlainText();
  const struct {
    const char* key;
    const char* value;
  } cases[] = {{"MainWindowHori", "321"},
               {"MainWindowVert", "234"},
               {"MonitorDialogHori", "456"},
               {"isLockIPRange", "0"},
               {"PrefisGrpAdmCanManUserCerts", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(CommonModule::getTagValue(plain, QString::fromLatin1(c.key)), c.value);
  }
  // No window was made afresh for the save.
  EXPECT_EQ(framework::WindowInstance<MainWindow>::liveWindow(), nullptr);
}

TEST_F(PreferencesTest, WithoutADataFolderNothingIsWritten) {
  App second;  // a second copy of the program chooses no data folder
  EXPECT_FALSE(second.savePrefs());
  EXPECT_FALSE(file.exists());
  EXPECT_TRUE(boxes.isEmpty());
}

}  // namespace
