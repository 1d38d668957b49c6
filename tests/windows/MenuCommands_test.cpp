// The menu commands: what each item does with each window in front, Control+Shift on Open Logs
// Folder, the support mail's URL, and the box of a user manual that cannot be opened. Opened
// files and URLs are caught by handlers of their schemes instead of reaching the desktop, and
// PATH holds no xdg-open but where a test puts its own.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/App.h"
#include "common/CommonModule.h"
#include "platform/framework/ServerConfig.h"
#include "platform/sqlite/SQLiteDatabase.h"
#include "support/CaughtAlerts.h"
#include "support/FakeOpener.h"
#include "support/FileBytes.h"
#include "support/OpenedUrls.h"
#include "support/TestEnvironment.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/UserListDialog.h"

namespace {

class MenuCommandsTest : public ::testing::Test {
 protected:
  // Saves the old prefFolder before replacing it so TearDown can put it back. Any SQLite database
  // left open by an earlier test is closed and dropped before the data folder moves to this test's
  // temporary directory.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    dataFolder_ = framework::FolderItem(dir_.path());
    savedPrefFolder_ = CommonModule::neighbours::prefFolder;
    // The lambda captures this, so TearDown must restore the saved function before the fixture is
    // destroyed; otherwise prefFolder would keep a pointer to a destroyed fixture.
    CommonModule::neighbours::prefFolder = [this] { return dataFolder_; };
    if (CommonModule::KDServerSQLiteDatabase) CommonModule::KDServerSQLiteDatabase->Close();
    CommonModule::KDServerSQLiteDatabase.reset();
    app_.PrefFolderFolderItem = dataFolder_;
    CommonModule::logsFolder = dataFolder_.child(QStringLiteral("Logs"));
    CommonModule::userManualFile = dataFolder_.child(QStringLiteral("contents.html"));
    // Writes a real file where userManualFile points, so rows that expect kManual find a manual to
    // open.
    ASSERT_TRUE(testsupport::writeFileBytes(CommonModule::userManualFile.nativePath(), "<html/>"));
    CommonModule::hasUserManual = true;
    // The version shows up in the support mail's subject, as in "?Subject=DA Zadode Ruri v1.0.2
    // question" in both mail tests.
    CommonModule::versionString = QStringLiteral("1.0.2");
    // QDesktopServices::openUrl now calls opened_'s "open" slot for file and mailto URLs.
    // opened_.urls records every URL that a command opens.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &opened_, "open");
  }
  // The handlers are unset first because QDesktopServices still points at opened_, which is
  // destroyed along with the fixture.
  void TearDown() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    hideAll();
    CommonModule::hasUserManual = false;
    CommonModule::neighbours::prefFolder = savedPrefFolder_;
  }

  // The three windows are singletons that outlive each test. Hiding them lets a visibility check
  // show which window a command brought up.
  static void hideAll() {
    MainWindow::instance()->Hide();
    MonitorDialog::instance()->Hide();
    UserListDialog::instance()->Hide();
  }
  // Turns a native path into the file: URL that the file handler receives, so expected and
  // recorded URLs can be compared directly.
  static QUrl fileUrl(const framework::FolderItem& item) {
    return QUrl::fromLocalFile(item.nativePath());
  }

  QTemporaryDir dir_;
  framework::FolderItem dataFolder_;
  std::function<framework::FolderItem()> savedPrefFolder_;
  App app_;
  testsupport::OpenedUrls opened_;
  testsupport::FakeOpener noOpener_{std::nullopt};
};

// The one outcome expected of a menu item in a given front window. kNothing means the item is
// unhandled: nothing is shown, opened or quit. kQuit is also reported as unhandled (see the check
// on handled) but sets isAlreadyQuitting.
enum class Effect { kSettings, kUserList, kActivity, kLogs, kManual, kMail, kQuit, kNothing };

TEST_F(MenuCommandsTest, EachItemDoesWhatTheFrontWindowBoundToIt) {
  const QString mail = QStringLiteral("mailto:") +
                       framework::ServerConfig::current().supportAddress +
                       QStringLiteral("?Subject=DA Zadode Ruri v1.0.2 question");
  // The three Effect columns follow the order of windows[] below, so effects[w] and windows[w]
  // refer to the same window.
  struct Row {
    const char* item;
    Effect main;
    Effect monitor;
    Effect userList;
  };
  const Row rows[] = {
      {"AdminSettings", Effect::kSettings, Effect::kSettings, Effect::kSettings},
      {"AdminUserList", Effect::kUserList, Effect::kUserList, Effect::kUserList},
      {"AdminActivity", Effect::kActivity, Effect::kActivity, Effect::kActivity},
      {"AdminLogsFolder", Effect::kLogs, Effect::kLogs, Effect::kLogs},
      {"HelpUserManual", Effect::kManual, Effect::kNothing, Effect::kNothing},
      {"HelpEmail", Effect::kMail, Effect::kNothing, Effect::kNothing},
      {"FileQuit", Effect::kQuit, Effect::kNothing, Effect::kNothing},
      {"AdminChangePassword", Effect::kNothing, Effect::kNothing, Effect::kNothing},
      {"EditCopy", Effect::kNothing, Effect::kNothing, Effect::kNothing},
  };
  // These are function pointers rather than stored instances, so instance() is called on each pass
  // after hideAll.
  const std::pair<const char*, framework::Window* (*)()> windows[] = {
      {"MainWindow", [] { return static_cast<framework::Window*>(MainWindow::instance()); }},
      {"MonitorDialog", [] { return static_cast<framework::Window*>(MonitorDialog::instance()); }},
      {"UserListDialog",
       [] { return static_cast<framework::Window*>(UserListDialog::instance()); }},
  };
  for (const Row& row : rows) {
    const Effect effects[] = {row.main, row.monitor, row.userList};
    for (int w = 0; w < 3; ++w) {
      // Change Password belongs to the password dialogs, which come with their own change.
      if (w == 0 && QLatin1String(row.item) == QLatin1String("AdminChangePassword")) continue;
      SCOPED_TRACE(testing::Message() << row.item << " in front of " << windows[w].first);
      // Resets everything a pass checks, so each item and window pair is judged on its own
      // effects. For example, the FileQuit row must not leave isAlreadyQuitting set for the row
      // that follows it.
      hideAll();
      opened_.urls.clear();
      app_.isAlreadyQuitting = false;
      framework::Window* front = windows[w].second();
      const bool handled = front->handleMenuItem(QString::fromLatin1(row.item));
      const Effect effect = effects[w];
      // For example, FileQuit in the main window returns false but sets isAlreadyQuitting, and
      // EditCopy returns false with no other effect.
      EXPECT_EQ(handled, effect != Effect::kQuit && effect != Effect::kNothing);
      EXPECT_EQ(app_.isAlreadyQuitting, effect == Effect::kQuit);
      // All windows were hidden before the pass, so a visible main window can only mean the
      // Settings command showed it.
      EXPECT_EQ(MainWindow::instance()->isVisible(), effect == Effect::kSettings);
      EXPECT_EQ(UserListDialog::instance()->isVisible(), effect == Effect::kUserList);
      EXPECT_EQ(MonitorDialog::instance()->isVisible(), effect == Effect::kActivity);
      // The list stays empty for every other effect, so a stray opened URL fails the pass.
      QList<QUrl> expected;
      if (effect == Effect::kLogs) expected = {fileUrl(CommonModule::logsFolder)};
      if (effect == Effect::kManual) expected = {fileUrl(CommonModule::userManualFile)};
      if (effect == Effect::kMail) expected = {QUrl(mail)};
      EXPECT_EQ(opened_.urls, expected);
    }
  }
}

TEST_F(MenuCommandsTest, TheMailUrlKeepsItsSubjectAsWritten) {
  MainWindow::instance()->handleMenuItem(QStringLiteral("HelpEmail"));
  ASSERT_EQ(opened_.urls.size(), 1);
  EXPECT_EQ(opened_.urls.first().toString(), QStringLiteral("mailto:") +
                                                 framework::ServerConfig::current().supportAddress +
                                                 "?Subject=DA Zadode Ruri v1.0.2 question");
  // Without this check, an empty support address would still let the string comparison above pass.
  EXPECT_FALSE(framework::ServerConfig::current().supportAddress.isEmpty());
}

// Without a manual beside the program, or without a program that can show it, the item says so
// in a box with a beep, naming the file and why, rather than doing nothing anybody sees. A
// failure told once the main window has closed (a quit, a logout) makes no box.
TEST_F(MenuCommandsTest, AUserManualThatCannotBeOpenedSaysWhyInABox) {
  // opener is passed to the FakeOpener built for the case. closedMeanwhile hides the main window
  // after the item has been handled but before the failure arrives.
  struct Case {
    const char* name;
    bool hasUserManual;
    bool fileThere;
    std::optional<QByteArray> opener;
    bool closedMeanwhile;
    const char* why;  // nullptr: no box
  };
  const Case cases[] = {
      {"no manual beside the program", false, true, std::nullopt, false, "the file is not there"},
      {"the manual gone since the start", true, false, std::nullopt, false,
       "the file is not there"},
      {"no web browser", true, true, testsupport::FakeOpener::ending("exit 3"), false,
       "no program to open it was found (xdg-open found no web browser or other program for "
       "it)"},
      {"the window closed before the failure came", true, false, std::nullopt, true, nullptr},
  };
  // Each case writes or removes the file at this path. The order of cases keeps every
  // QFile::remove acting on a file that exists: write, remove, write, remove.
  const QString manual = CommonModule::userManualFile.nativePath();
  testsupport::CaughtAlerts alerts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.boxes.clear();
    alerts.beeps = 0;
    CommonModule::hasUserManual = c.hasUserManual;
    if (c.fileThere) {
      ASSERT_TRUE(testsupport::writeFileBytes(manual, "<html/>"));
    } else {
      ASSERT_TRUE(QFile::remove(manual));
    }
    // With the file handler gone, the manual goes to the opener instead of opened_. That is why
    // opened_.urls must stay empty.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const testsupport::FakeOpener opener(c.opener);
    MainWindow* main = MainWindow::instance();
    main->Show();
    // The item counts as handled even when opening fails, because the failure is reported later.
    EXPECT_TRUE(main->handleMenuItem(QStringLiteral("HelpUserManual")));
    if (c.closedMeanwhile) main->Hide();
    if (c.why) {
      ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts.boxes.isEmpty(); }));
      // For the first case this reads: The user manual "<path>" could not be opened: the file is
      // not there.
      EXPECT_EQ(alerts.boxes, QStringList{QStringLiteral("The user manual \"") + manual +
                                          QStringLiteral("\" could not be opened: ") +
                                          QString::fromLatin1(c.why) + QLatin1Char('.')});
    } else {
      // The failure of a missing file is told from the event loop, before what is posted after.
      bool after = false;
      // Once this timer fires, everything posted before it has run. An empty box list then means
      // the failure was dropped, not that it is still waiting.
      QTimer::singleShot(0, [&] { after = true; });
      ASSERT_TRUE(testsupport::waitUntil([&] { return after; }));
      EXPECT_TRUE(alerts.boxes.isEmpty());
    }
    // Each box comes with one beep, and there is no beep without a box.
    EXPECT_EQ(alerts.beeps, c.why ? 1 : 0);
    EXPECT_TRUE(opened_.urls.isEmpty());
  }
}

TEST_F(MenuCommandsTest, ControlShiftOpensTheDataFolderOnlyFromTheMainWindow) {
  struct Case {
    const char* window;
    framework::Window* front;
    Qt::KeyboardModifiers held;
    QUrl expected;
  };
  const QUrl logs = fileUrl(CommonModule::logsFolder);
  const QUrl data = fileUrl(dataFolder_);
  const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
  // Only the main window with Control and Shift both held opens the data folder. Every other
  // combination, and both other windows, open the logs folder.
  const Case cases[] = {
      {"main, both", MainWindow::instance(), both, data},
      {"main, Control", MainWindow::instance(), Qt::ControlModifier, logs},
      {"main, Shift", MainWindow::instance(), Qt::ShiftModifier, logs},
      {"main, none", MainWindow::instance(), Qt::NoModifier, logs},
      {"monitor, both", MonitorDialog::instance(), both, logs},
      {"user list, both", UserListDialog::instance(), both, logs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    opened_.urls.clear();
    // The keyboard's state as the last key event left it.
    QTest::keyPress(c.front, Qt::Key_Shift, c.held);
    EXPECT_TRUE(c.front->handleMenuItem(QStringLiteral("AdminLogsFolder")));
    // Releasing with no modifiers leaves the next case starting from a keyboard with nothing held.
    QTest::keyRelease(c.front, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(opened_.urls, QList<QUrl>{c.expected});
  }
}

TEST_F(MenuCommandsTest, ShowUserListAfterTheCloseBoxMakesAFilledNewWindow) {
  QPointer<UserListDialog> old = UserListDialog::instance();
  old->Show();
  old->close();
  // No event loop runs between close and the check, so the deferred deletion is run here. The
  // QPointer then shows that the old dialog is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(old.isNull());
  EXPECT_TRUE(MonitorDialog::instance()->handleMenuItem(QStringLiteral("AdminUserList")));
  UserListDialog* fresh = UserListDialog::instance();
  EXPECT_TRUE(fresh->isVisible());
  // The new dialog has already been filled: an empty count line and a single row in the grid.
  EXPECT_EQ(fresh->StatusLabel()->text(), "0 records displayed");
  EXPECT_EQ(fresh->UsersStyleGrid()->Rows(), 1);
}

}  // namespace
