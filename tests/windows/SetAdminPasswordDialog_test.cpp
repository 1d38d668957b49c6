// The administrator password dialog: the first-run form (caption, Done, Quit) and the change
// form (its three refusals in order, Save, Cancel, the confirmation of a change), as the
// start-up and the Admin menu prepare them; the stored digest and the login that follows.
#include "windows/SetAdminPasswordDialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "support/CaughtAlerts.h"
#include "support/TestEnvironment.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/GateFixture.h"
#include "windows/MainWindow.h"

namespace {

class SetAdminPasswordDialogTest : public GateTest {
 protected:
  void SetUp() override {
    GateTest::SetUp();
    dialog = SetAdminPasswordDialog::instance();
  }
  void TearDown() override {
    dialog->Hide();
    MainWindow::instance()->Hide();
    GateTest::TearDown();
  }

  // As the start-up prepares it when no password is stored.
  void prepareFirstRunForm() {
    CommonModule::adminPasswordHash.clear();
    dialog->NewPasswordTextField()->setText(QString());
    dialog->OldPasswordTitleLabel()->setVisible(false);
    dialog->OldPasswordTextField()->setVisible(false);
    dialog->CancelButton()->setVisible(false);
    dialog->NewPasswordTextField()->setFocus();
    dialog->DoneButton()->setText(QStringLiteral("Quit"));
  }

  // Runs the Admin menu's Change Password on the main window; during runs inside the dialog's
  // modal run, which ends afterwards.
  void changePassword(const std::function<void()>& during) {
    QTimer::singleShot(0, dialog, [&] {
      during();
      if (dialog->isVisible()) dialog->Hide();
    });
    EXPECT_TRUE(MainWindow::instance()->handleMenuItem(QStringLiteral("AdminChangePassword")));
  }

  // Logs in with password through the login dialog; true when it was accepted.
  bool logsIn(const QString& password) {
    AdminPasswordDialog* login = AdminPasswordDialog::instance();
    CommonModule::isAdminLoggedIn = false;
    runModal(login, [&] {
      QTest::keyClicks(login->AdminPasswordTextbox(), password);
      QTest::keyClick(login->AdminPasswordTextbox(), Qt::Key_Return);
      login->Hide();
    });
    // Stopped, with its focus (and so the refused field) given back at once.
    login->FocusTimer()->setMode(framework::Timer::kModeOff);
    login->FocusTimer_Action(login->FocusTimer());
    login->RemoveStatusMsgTimer()->setMode(framework::Timer::kModeOff);
    MainWindow::instance()->Hide();
    return CommonModule::isAdminLoggedIn;
  }

  SetAdminPasswordDialog* dialog = nullptr;
};

TEST_F(SetAdminPasswordDialogTest, FrameAndControlsAsDesigned) {
  EXPECT_EQ(dialog->windowTitle(), "Set Admin Password");
  EXPECT_EQ(dialog->contentArea()->size(), QSize(340, 181));
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dialog->defaultButton(), dialog->DoneButton());
  EXPECT_EQ(dialog->cancelButton(), nullptr);
  for (framework::TextField* field :
       {dialog->OldPasswordTextField(), dialog->NewPasswordTextField()}) {
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->LimitText(), 20);
  }
  EXPECT_EQ(dialog->designRect("NewPasswordTextField"), QRect(132, 52, 188, 22));
  EXPECT_EQ(dialog->designRect("CancelButton"), QRect(240, 136, 80, 25));
}

TEST_F(SetAdminPasswordDialogTest, FirstRunCaptionTurnsAtTheSixthCharacter) {
  prepareFirstRunForm();
  framework::TextField* field = dialog->NewPasswordTextField();
  const char* captions[] = {"Quit", "Quit", "Quit", "Quit", "Quit", "Done", "Done"};
  for (int typed = 1; typed <= 7; ++typed) {
    SCOPED_TRACE(typed);
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(dialog->DoneButton()->text(), captions[typed - 1]);
  }
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(dialog->DoneButton()->text(), "Done");
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(dialog->DoneButton()->text(), "Quit");
  // Characters, not bytes: six accented letters are six characters.
  field->setText(QString::fromUtf8("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));
  EXPECT_EQ(dialog->DoneButton()->text(), "Done");
}

TEST_F(SetAdminPasswordDialogTest, FirstRunDoneStoresTheDigestOfWhatTheFieldTook) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {{"abcdef", "abcdef"},
                        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
                        {"abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrst"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    prepareFirstRunForm();
    CommonModule::isAdminLoggedIn = false;
    ASSERT_TRUE(runModal(dialog, [&] {
      QTest::keyClicks(dialog->NewPasswordTextField(), QString::fromLatin1(c.typed));
      QTest::keyClick(dialog->NewPasswordTextField(), Qt::Key_Return);
    }));
    EXPECT_TRUE(CommonModule::isAdminLoggedIn);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(CommonModule::adminPasswordHash,
              CommonModule::saltedSHA256Hex(QString::fromLatin1(c.stored)));
    EXPECT_EQ(app->QuitTimer->mode(), framework::Timer::kModeOff);
    // The password does not stay behind in the hidden dialog.
    EXPECT_TRUE(dialog->NewPasswordTextField()->Text().isEmpty());
  }
}

TEST_F(SetAdminPasswordDialogTest, FirstRunQuitArmsTheQuitTimerAndLeavesTheDialogOpen) {
  for (const char* typed : {"", "abcde"}) {
    SCOPED_TRACE(typed);
    prepareFirstRunForm();
    bool stillShown = false;
    ASSERT_TRUE(runModal(dialog, [&] {
      QTest::keyClicks(dialog->NewPasswordTextField(), QString::fromLatin1(typed));
      QTest::keyClick(dialog->NewPasswordTextField(), Qt::Key_Return);
      // Return presses the default button after its click animation.
      testsupport::waitUntil(
          [&] { return app->QuitTimer->mode() == framework::Timer::kModeSingle; });
      stillShown = dialog->isVisible();
      app->QuitTimer->setMode(framework::Timer::kModeOff);
      dialog->Hide();
    }));
    EXPECT_TRUE(stillShown);
    EXPECT_FALSE(CommonModule::isAdminLoggedIn);
    EXPECT_TRUE(CommonModule::adminPasswordHash.isEmpty());
  }
}

TEST_F(SetAdminPasswordDialogTest, ChangeFormRefusesInOrderAndOpensWithoutAnEarlierRefusal) {
  struct Case {
    const char* name;
    QString oldText;
    QString newText;
    const char* status;
  };
  const QString right = kGatePassword;
  const Case cases[] = {
      {"wrong old, new fine", QStringLiteral("wrong-one"), QStringLiteral("Fresh-Lake9"),
       "Old password incorrect"},
      {"wrong old, new too short", QStringLiteral("wrong-one"), QStringLiteral("abc"),
       "Old password incorrect"},
      {"wrong old, new equal to it", QStringLiteral("wrong-one"), QStringLiteral("wrong-one"),
       "Old password incorrect"},
      {"old with other letter case", right.toUpper(), QStringLiteral("Fresh-Lake9"),
       "Old password incorrect"},
      {"new equals old", right, right, "Old and new passwords the same"},
      {"new differs only in case", right, right.toLower(), "Old and new passwords the same"},
      {"new empty", right, QString(), "New password too short"},
      {"new five characters", right, QStringLiteral("abcde"), "New password too short"},
  };
  const QString stored = CommonModule::adminPasswordHash;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changePassword([&] {
      EXPECT_EQ(dialog->DoneButton()->text(), "Save");
      EXPECT_TRUE(dialog->OldPasswordTextField()->hasFocus() || !dialog->isActiveWindow());
      QTest::keyClicks(dialog->OldPasswordTextField(), c.oldText);
      QTest::keyClicks(dialog->NewPasswordTextField(), c.newText);
      QTest::mouseClick(dialog->DoneButton(), Qt::LeftButton);
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(dialog->StatusLabel()->text(), c.status);
      QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
      EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_EQ(CommonModule::adminPasswordHash, stored);
  }
  // The next change form, after Cancel, starts afresh: no refusal of the last try, empty fields.
  ASSERT_EQ(dialog->StatusLabel()->text(), "New password too short");
  changePassword([&] {
    EXPECT_TRUE(dialog->StatusLabel()->text().isEmpty());
    EXPECT_TRUE(dialog->OldPasswordTextField()->Text().isEmpty());
    EXPECT_TRUE(dialog->NewPasswordTextField()->Text().isEmpty());
  });
}

// A short stored password (a digest from an older file) and a new one that is the same in other
// letter case fail both later checks: the sameness is named, not the length.
TEST_F(SetAdminPasswordDialogTest, ChangeFormNamesANewPasswordTheSameBeforeOneTooShort) {
  const QString stored = CommonModule::saltedSHA256Hex(QStringLiteral("abc"));
  CommonModule::adminPasswordHash = stored;
  changePassword([&] {
    QTest::keyClicks(dialog->OldPasswordTextField(), QStringLiteral("abc"));
    QTest::keyClicks(dialog->NewPasswordTextField(), QStringLiteral("ABC"));
    QTest::mouseClick(dialog->DoneButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->StatusLabel()->text(), "Old and new passwords the same");
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  });
  EXPECT_EQ(CommonModule::adminPasswordHash, stored);
}

TEST_F(SetAdminPasswordDialogTest,
       AChangeAfterTheFirstRunShowsTheOldPasswordRowAndLogsInWithTheNew) {
  prepareFirstRunForm();
  ASSERT_TRUE(runModal(dialog, [&] {
    QTest::keyClicks(dialog->NewPasswordTextField(), kGatePassword);
    QTest::mouseClick(dialog->DoneButton(), Qt::LeftButton);
  }));
  ASSERT_TRUE(CommonModule::isAdminLoggedIn);
  dialog->StatusLabel()->setText(QStringLiteral("Old password incorrect"));

  const QString newPassword = QStringLiteral("Fresh-Lake9");
  changePassword([&] {
    EXPECT_TRUE(dialog->OldPasswordTextField()->isVisible());
    EXPECT_TRUE(dialog->OldPasswordTitleLabel()->isVisible());
    EXPECT_TRUE(dialog->CancelButton()->isVisible());
    EXPECT_EQ(dialog->DoneButton()->text(), "Save");
    QTest::keyClicks(dialog->OldPasswordTextField(), kGatePassword);
    QTest::keyClicks(dialog->NewPasswordTextField(), newPassword);
    // The caption is the change form's whatever the new text's length.
    EXPECT_EQ(dialog->DoneButton()->text(), "Save");
    EXPECT_TRUE(dialog->StatusLabel()->text().isEmpty());
    QTest::keyClick(dialog->NewPasswordTextField(), Qt::Key_Return);
    testsupport::waitUntil([&] { return !dialog->isVisible(); });
  });
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(CommonModule::adminPasswordHash, CommonModule::saltedSHA256Hex(newPassword));
  // The login flag is untouched.
  EXPECT_TRUE(CommonModule::isAdminLoggedIn);
  EXPECT_TRUE(dialog->OldPasswordTextField()->Text().isEmpty());

  EXPECT_FALSE(logsIn(kGatePassword));
  EXPECT_TRUE(logsIn(newPassword));
}

// A change that was stored and written is confirmed in the main window's status line, for the
// five seconds of the settings' Save; one whose file could not be written has said so in its
// box and confirms nothing. The earlier try's refusal is gone from the form either way.
TEST_F(SetAdminPasswordDialogTest, AChangeWrittenToTheFileIsConfirmedInTheMainWindow) {
  App::installCommonNeighbours();
  app->chooseDataFolder();
  CommonModule::isPrefsLoaded = true;  // as the start-up's load leaves it
  const QString saving =
      app->PrefFolderFolderItem.child(QStringLiteral("KDServer.prf.saving")).nativePath();
  testsupport::CaughtAlerts alerts;
  MainWindow* main = MainWindow::instance();
  const struct {
    const char* name;
    bool writable;
    const char* confirmation;
  } cases[] = {
      {"written", true, "Status: Admin password changed"},
      {"the file cannot be written", false, ""},
  };
  QString old = kGatePassword;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.boxes.clear();
    main->StatusLabel()->clear();
    main->StatusOffTimer()->setMode(framework::Timer::kModeOff);
    // A folder where the save makes its new file fails the save.
    if (!c.writable) {
      ASSERT_TRUE(QDir().mkpath(saving));
    }
    dialog->StatusLabel()->setText(QStringLiteral("New password too short"));
    const QString fresh = old + QStringLiteral("-2");
    changePassword([&] {
      EXPECT_TRUE(dialog->StatusLabel()->text().isEmpty());
      QTest::keyClicks(dialog->OldPasswordTextField(), old);
      QTest::keyClicks(dialog->NewPasswordTextField(), fresh);
      QTest::mouseClick(dialog->DoneButton(), Qt::LeftButton);
    });
    EXPECT_EQ(CommonModule::adminPasswordHash, CommonModule::saltedSHA256Hex(fresh));
    EXPECT_EQ(main->StatusLabel()->text(), c.confirmation);
    EXPECT_EQ(main->StatusOffTimer()->mode(),
              c.writable ? framework::Timer::kModeSingle : framework::Timer::kModeOff);
    EXPECT_EQ(alerts.boxes.size(), c.writable ? 0 : 1);
    if (!c.writable) QDir(saving).removeRecursively();
    old = fresh;
  }
  main->StatusLabel()->clear();
  main->StatusOffTimer()->setMode(framework::Timer::kModeOff);
}

// The passwords typed are wiped from the fields' own storage once their digest is made: the
// new one when it is stored, the old one at every try of the change form (the new one stays
// as typed after a refusal, for the next try).
TEST_F(SetAdminPasswordDialogTest, TypedPasswordsAreWipedOnceTheirDigestIsMade) {
  prepareFirstRunForm();
  QString heldNew;
  ASSERT_TRUE(runModal(dialog, [&] {
    QTest::keyClicks(dialog->NewPasswordTextField(), kGatePassword);
    heldNew = dialog->NewPasswordTextField()->Text();
    QTest::mouseClick(dialog->DoneButton(), Qt::LeftButton);
  }));
  EXPECT_EQ(CommonModule::adminPasswordHash, CommonModule::saltedSHA256Hex(kGatePassword));
  EXPECT_EQ(heldNew, QString(kGatePassword.size(), QChar(0)));

  const QString fresh = QStringLiteral("Fresh-Lake9");
  const struct {
    const char* name;
    QString oldText;
    const char* status;  // empty: stored
  } cases[] = {
      {"wrong old", QStringLiteral("wrong-one"), "Old password incorrect"},
      {"right old", kGatePassword, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString heldOld;
    heldNew.clear();
    dialog->StatusLabel()->setText(QString());
    changePassword([&] {
      QTest::keyClicks(dialog->OldPasswordTextField(), c.oldText);
      QTest::keyClicks(dialog->NewPasswordTextField(), fresh);
      heldOld = dialog->OldPasswordTextField()->Text();
      heldNew = dialog->NewPasswordTextField()->Text();
      QTest::mouseClick(dialog->DoneButton(), Qt::LeftButton);
      EXPECT_EQ(dialog->StatusLabel()->text(), c.status);
      EXPECT_TRUE(dialog->OldPasswordTextField()->Text().isEmpty());
      EXPECT_EQ(dialog->NewPasswordTextField()->Text(), *c.status ? fresh : QString());
    });
    EXPECT_EQ(heldOld, QString(c.oldText.size(), QChar(0)));
    EXPECT_EQ(heldNew, *c.status ? fresh : QString(fresh.size(), QChar(0)));
  }
  EXPECT_EQ(CommonModule::adminPasswordHash, CommonModule::saltedSHA256Hex(fresh));
}

}  // namespace
