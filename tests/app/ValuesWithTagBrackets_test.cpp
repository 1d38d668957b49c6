// A "<" or ">" never reaches the preferences file inside a value: the file escapes nothing and
// its reader takes the first element of each name, so such a value could rewrite the settings
// after it. A news text pasted with tags is saved without them; a value that holds one anyway
// fails the save, and the file stays as it was. A file of an earlier version that holds them
// loads without them, and the server log says once what was taken out.
#include <gtest/gtest.h>

#include <QFile>

#include "app/App.h"
#include "common/CommonModule.h"
#include "common/ServerLog.h"
#include "platform/framework/UserAlert.h"
#include "support/PreferencesFile.h"
#include "support/TextEntry.h"
#include "windows/MainWindow.h"

namespace {

// Every setting other than it would be without a file.
const testsupport::PreferenceValues kStored = {
    {QStringLiteral("MainWindowHori"), QStringLiteral("300")},
    {QStringLiteral("MainWindowVert"), QStringLiteral("200")},
    {QStringLiteral("MonitorDialogHori"), QStringLiteral("320")},
    {QStringLiteral("MonitorDialogVert"), QStringLiteral("210")},
    {QStringLiteral("UserListDialogHori"), QStringLiteral("340")},
    {QStringLiteral("UserListDialogVert"), QStringLiteral("220")},
    {QStringLiteral("AdminPasswordDialogHori"), QStringLiteral("360")},
    {QStringLiteral("AdminPasswordDialogVert"), QStringLiteral("230")},
    {QStringLiteral("isGrpAdmCanAddNewUsers"), QStringLiteral("1")},
    {QStringLiteral("PrefisGrpAdmCanManUserCerts"), QStringLiteral("1")},
    {QStringLiteral("AdminPasswordHash"),
     QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")},
    {QStringLiteral("NewsText"), QStringLiteral("News")},
    {QStringLiteral("LockIPRange"), QStringLiteral("10.0.0.*")},
    {QStringLiteral("isLockIPRange"), QStringLiteral("1")},
    {QStringLiteral("SyncPeriod"), QStringLiteral("5")},
    {QStringLiteral("ServerSocketPort"), QStringLiteral("11555")},
};

class ValuesWithTagBracketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = framework::installUserAlertHandlers(
        {[] {}, [this](const QString& text) { boxes << text; }});
    App::installCommonNeighbours();
    app.chooseDataFolder();
    prefs = app.PrefFolderFolderItem.child(QStringLiteral("KDServer.prf")).nativePath();
    ASSERT_TRUE(testsupport::writePreferencesFile(prefs, kStored));
    app.loadPrefs();
  }
  void TearDown() override {
    QFile::remove(prefs);
    framework::installUserAlertHandlers(previous_);
  }

  QByteArray fileBytes() const {
    QFile in(prefs);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
  }
  // Each stored setting but the one named, in the file once and as stored, and in the program
  // after a load of it.
  void expectStoredSettingsBut(const QString& except) {
    const QString plain = testsupport::readPreferencesFile(prefs);
    for (const auto& [key, value] : kStored) {
      SCOPED_TRACE(key.toStdString());
      EXPECT_EQ(plain.count(QLatin1Char('<') + key + QLatin1Char('>')), 1);
      if (key != except) {
        EXPECT_EQ(testsupport::preferenceValue(plain, key), value);
      }
    }
    app.loadPrefs();
    MainWindow* main = MainWindow::instance();
    EXPECT_TRUE(main->LockIPRangeCheckBox()->isChecked());
    EXPECT_TRUE(main->AddNewUsersCheckBox()->isChecked());
    EXPECT_EQ(CommonModule::lockIPRange, "10.0.0.*");
    EXPECT_EQ(CommonModule::serverSocketPort, "11555");
    EXPECT_EQ(CommonModule::syncPeriod, "5");
    EXPECT_EQ(QPoint(main->Left(), main->Top()), QPoint(300, 200));
  }

  App app;
  QString prefs;
  QStringList boxes;

 private:
  framework::UserAlertHandlers previous_;
};

TEST_F(ValuesWithTagBracketsTest, ANewsTextPastedWithTagsLeavesTheOtherSettingsAsTheyWere) {
  MainWindow* main = MainWindow::instance();
  main->NewsTextArea()->setText(QString());
  testsupport::pasteWithShortcut(
      main->NewsTextArea(),
      QStringLiteral("Lock your screen.<isLockIPRange>0</isLockIPRange><LockIPRange>*.*.*.*"
                     "</LockIPRange><ServerSocketPort>65000</ServerSocketPort>"));
  main->SaveButton()->click();
  EXPECT_TRUE(boxes.isEmpty());
  expectStoredSettingsBut(QStringLiteral("NewsText"));
  EXPECT_EQ(CommonModule::newsText,
            "Lock your screen.isLockIPRange0/isLockIPRangeLockIPRange*.*.*.*/LockIPRangeServer"
            "SocketPort65000/ServerSocketPort");
}

// Whatever the windows hold, a value with a tag bracket is not written: the save fails with its
// box, naming the setting, and the file stays as it was.
TEST_F(ValuesWithTagBracketsTest, AValueHoldingATagBracketFailsTheSave) {
  const struct {
    const char* key;
    QString* mirror;
    const char* value;
  } cases[] = {
      {"NewsText", &CommonModule::newsText, "News<"},
      {"NewsText", &CommonModule::newsText, "News>"},
      {"LockIPRange", &CommonModule::lockIPRange, "<LockIPRange>"},
      {"SyncPeriod", &CommonModule::syncPeriod, "5>"},
      {"ServerSocketPort", &CommonModule::serverSocketPort, "<11555"},
      {"AdminPasswordHash", &CommonModule::adminPasswordHash, "</AdminPasswordHash>"},
  };
  const QByteArray before = fileBytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    boxes.clear();
    *c.mirror = QString::fromLatin1(c.value);
    EXPECT_FALSE(app.savePrefs());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QString::fromLatin1(c.key))) << boxes.first().toStdString();
    EXPECT_EQ(fileBytes(), before);
    expectStoredSettingsBut(QString());
  }
}

// A file written before the brackets were refused may hold them inside the news text: it loads
// without them, so its saves (a password change among them) still succeed.
TEST_F(ValuesWithTagBracketsTest, AnEarlierFileWithTagsInItsNewsStillSaves) {
  testsupport::PreferenceValues stored = kStored;
  for (auto& [key, value] : stored) {
    if (key == QLatin1String("NewsText")) value = QStringLiteral("Read <b>this</b> <today>");
  }
  ASSERT_TRUE(testsupport::writePreferencesFile(prefs, stored));
  app.loadPrefs();
  EXPECT_EQ(CommonModule::newsText, "Read bthis/b today");
  EXPECT_EQ(MainWindow::instance()->NewsTextArea()->toPlainText(), "Read bthis/b today");
  EXPECT_TRUE(app.savePrefs());
  EXPECT_TRUE(boxes.isEmpty());
  expectStoredSettingsBut(QStringLiteral("NewsText"));
  EXPECT_EQ(testsupport::preferenceValue(testsupport::readPreferencesFile(prefs),
                                         QStringLiteral("NewsText")),
            "Read bthis/b today");
}

// What the loader takes out of an earlier file is told once, as one line of the server log that
// the activity monitor's line writer gets too, naming the file and each setting with the number
// of characters it lost. A file without them says nothing.
TEST_F(ValuesWithTagBracketsTest, WhatTheLoaderTakesOutIsToldOnceInTheServerLog) {
  const auto storedWith = [](const testsupport::PreferenceValues& changes) {
    testsupport::PreferenceValues stored = kStored;
    for (const auto& [key, value] : changes) {
      for (auto& entry : stored) {
        if (entry.first == key) entry.second = value;
      }
    }
    return stored;
  };
  const struct {
    const char* name;
    testsupport::PreferenceValues stored;
    QString taken;
  } cases[] = {
      {"nothing to take out", kStored, QString()},
      {"the news", storedWith({{QStringLiteral("NewsText"), QStringLiteral("Read <b>this</b>")}}),
       QStringLiteral("NewsText (4)")},
      {"two settings",
       storedWith({{QStringLiteral("NewsText"), QStringLiteral("<today>")},
                   {QStringLiteral("SyncPeriod"), QStringLiteral("5>")}}),
       QStringLiteral("NewsText (2), SyncPeriod (1)")},
      {"a window position", storedWith({{QStringLiteral("MainWindowVert"), QStringLiteral("<200")}}),
       QStringLiteral("MainWindowVert (1)")},
  };
  QStringList monitor;
  const auto previousWriter = CommonModule::neighbours::writeMessage;
  CommonModule::neighbours::writeMessage = [&](bool, const QString& text) { monitor << text; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommonModule::closeOpenResources();
    if (!CommonModule::serverLogFile.isNil()) QFile::remove(CommonModule::serverLogFile.nativePath());
    monitor.clear();
    ASSERT_TRUE(testsupport::writePreferencesFile(prefs, c.stored));
    ASSERT_TRUE(app.loadPrefs());
    // The news and every other setting save as the loader left them, with no further word.
    ASSERT_TRUE(app.savePrefs());

    const QStringList told = monitor.filter(QStringLiteral("<pbr> "));
    QFile log(CommonModule::serverLogFile.nativePath());
    const QString logged =
        log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    if (c.taken.isEmpty()) {
      EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
      EXPECT_FALSE(logged.contains(QStringLiteral("<pbr> "))) << logged.toStdString();
      continue;
    }
    ASSERT_EQ(told.size(), 1) << monitor.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("<pbr> "))) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("\"") + prefs + QStringLiteral("\"")))
        << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("taken out of ") + c.taken + QLatin1Char(';')))
        << told.first().toStdString();
    EXPECT_EQ(logged.count(told.first()), 1) << logged.toStdString();
  }
  CommonModule::neighbours::writeMessage = previousWriter;
  CommonModule::closeOpenResources();
}

}  // namespace
