// The menu commands: what each item does with each window in front, Control+Shift on Open Logs
// Folder, and the support mail's URL. Opened files and URLs are caught by handlers of their
// schemes instead of reaching the desktop.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/App.h"
#include "common/CommonModule.h"
#include "platform/framework/ServerConfig.h"
#include "platform/sqlite/SQLiteDatabase.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/UserListDialog.h"

class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

namespace {

class MenuCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    dataFolder_ = framework::FolderItem(dir_.path());
    savedPrefFolder_ = CommonModule::neighbours::prefFolder;
    CommonModule::neighbours::prefFolder = [this] { return dataFolder_; };
    if (CommonModule::KDServerSQLiteDatabase) CommonModule::KDServerSQLiteDatabase->Close();
    CommonModule::KDServerSQLiteDatabase.reset();
    app_.PrefFolderFolderItem = dataFolder_;
    CommonModule::logsFolder = dataFolder_.child(QStringLiteral("Logs"));
    CommonModule::userManualFile = dataFolder_.child(QStringLiteral("contents.html"));
    CommonModule::hasUserManual = true;
    CommonModule::versionString = QStringLiteral("1.0.2");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &opened_, "open");
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    hideAll();
    CommonModule::hasUserManual = false;
    CommonModule::neighbours::prefFolder = savedPrefFolder_;
  }

  static void hideAll() {
    MainWindow::instance()->Hide();
    MonitorDialog::instance()->Hide();
    UserListDialog::instance()->Hide();
  }
  static QUrl fileUrl(const framework::FolderItem& item) {
    return QUrl::fromLocalFile(item.nativePath());
  }

  QTemporaryDir dir_;
  framework::FolderItem dataFolder_;
  std::function<framework::FolderItem()> savedPrefFolder_;
  App app_;
  OpenedUrls opened_;
};

enum class Effect { kSettings, kUserList, kActivity, kLogs, kManual, kMail, kQuit, kNothing };

TEST_F(MenuCommandsTest, EachItemDoesWhatTheFrontWindowBoundToIt) {
  const QString mail = QStringLiteral("mailto:") +
                       framework::ServerConfig::current().supportAddress +
                       QStringLiteral("?Subject=DA Zadode Ruri v1.0.2 question");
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
      hideAll();
      opened_.urls.clear();
      app_.isAlreadyQuitting = false;
      framework::Window* front = windows[w].second();
      const bool handled = front->handleMenuItem(QString::fromLatin1(row.item));
      const Effect effect = effects[w];
      EXPECT_EQ(handled, effect != Effect::kQuit && effect != Effect::kNothing);
      EXPECT_EQ(app_.isAlreadyQuitting, effect == Effect::kQuit);
      EXPECT_EQ(MainWindow::instance()->isVisible(), effect == Effect::kSettings);
      EXPECT_EQ(UserListDialog::instance()->isVisible(), effect == Effect::kUserList);
      EXPECT_EQ(MonitorDialog::instance()->isVisible(), effect == Effect::kActivity);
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
  EXPECT_FALSE(framework::ServerConfig::current().supportAddress.isEmpty());
}

TEST_F(MenuCommandsTest, WithoutAUserManualItsItemOpensNothingButIsHandled) {
  CommonModule::hasUserManual = false;
  EXPECT_TRUE(MainWindow::instance()->handleMenuItem(QStringLiteral("HelpUserManual")));
  EXPECT_TRUE(opened_.urls.isEmpty());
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
    QTest::keyRelease(c.front, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(opened_.urls, QList<QUrl>{c.expected});
  }
}

TEST_F(MenuCommandsTest, ShowUserListAfterTheCloseBoxMakesAFilledNewWindow) {
  QPointer<UserListDialog> old = UserListDialog::instance();
  old->Show();
  old->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(old.isNull());
  EXPECT_TRUE(MonitorDialog::instance()->handleMenuItem(QStringLiteral("AdminUserList")));
  UserListDialog* fresh = UserListDialog::instance();
  EXPECT_TRUE(fresh->isVisible());
  EXPECT_EQ(fresh->StatusLabel()->text(), "0 records displayed");
  EXPECT_EQ(fresh->UsersStyleGrid()->Rows(), 1);
}

}  // namespace

#include "MenuCommands_test.moc"
