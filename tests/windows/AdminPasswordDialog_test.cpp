// The administrator login: the digest check both ways, Return consumed by the field, the
// refusal's status line and timers, the 20-character field, Quit, the close box and File > Quit.
#include "windows/AdminPasswordDialog.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <string>

#include "support/TestEnvironment.h"
#include "windows/GateFixture.h"
#include "windows/MainWindow.h"

namespace {

class AdminPasswordDialogTest : public GateTest {
 protected:
  void SetUp() override {
    GateTest::SetUp();
    dialog = AdminPasswordDialog::instance();
    MainWindow::instance()->Hide();
  }
  void TearDown() override {
    if (AdminPasswordDialog* live = framework::WindowInstance<AdminPasswordDialog>::liveWindow())
      live->Hide();
    MainWindow::instance()->Hide();
    GateTest::TearDown();
  }

  AdminPasswordDialog* dialog = nullptr;
};

TEST_F(AdminPasswordDialogTest, FrameAndControlsAsDesigned) {
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "KD Server Login");
  EXPECT_EQ(dialog->contentArea()->size(), QSize(272, 114));
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_EQ(dialog->AdminPasswordTextbox()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->AdminPasswordTextbox()->LimitText(), 20);
  EXPECT_EQ(dialog->MasterPasswordTitleText()->text(), "Admin Password:");
  EXPECT_EQ(dialog->defaultButton(), dialog->EnterButton());
  EXPECT_EQ(dialog->cancelButton(), nullptr);
  EXPECT_EQ(dialog->designRect("EnterButton"), QRect(194, 79, 69, 25));
  EXPECT_EQ(dialog->designRect("QuitButton"), QRect(10, 79, 69, 25));
  EXPECT_EQ(dialog->designRect("StatusText"), QRect(10, 53, 152, 20));
  EXPECT_EQ(dialog->FocusTimer()->Period(), 1000);
  EXPECT_EQ(dialog->RemoveStatusMsgTimer()->Period(), 4000);
  EXPECT_EQ(dialog->FocusTimer()->mode(), framework::Timer::kModeOff);
  EXPECT_EQ(dialog->RemoveStatusMsgTimer()->mode(), framework::Timer::kModeOff);
}

TEST_F(AdminPasswordDialogTest, TheTypedPasswordIsCheckedAgainstTheStoredDigest) {
  struct Case {
    const char* name;
    QString typed;
    QString stored;
    bool viaReturn;
    bool accepted;
  };
  const QString digest = CommonModule::saltedSHA256Hex(kGatePassword);
  const Case cases[] = {
      {"right password, Return", kGatePassword, digest, true, true},
      {"right password, Enter button", kGatePassword, digest, false, true},
      {"digest stored in capitals", kGatePassword, digest.toUpper(), true, true},
      {"password in other letter case", kGatePassword.toUpper(), digest, true, false},
      {"one character short", kGatePassword.chopped(1), digest, false, false},
      {"one character more", kGatePassword + QStringLiteral("x"), digest, true, false},
      {"empty field", QString(), digest, false, false},
      {"no password stored, empty field", QString(), QString(), true, false},
      {"digest with one digit changed", kGatePassword,
       digest.left(63) +
           (digest.endsWith(QLatin1Char('0')) ? QStringLiteral("1") : QStringLiteral("0")),
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonModule::adminPasswordHash = c.stored;
    CommonModule::isAdminLoggedIn = false;
    MainWindow::instance()->Hide();
    bool stillShown = false;
    ASSERT_TRUE(runModal(dialog, [&] {
      framework::TextField* field = dialog->AdminPasswordTextbox();
      field->setFocus();
      QTest::keyClicks(field, c.typed);
      if (c.viaReturn) {
        QTest::keyClick(field, Qt::Key_Return);
        // Consumed by the field: the default button is not pressed as well.
        EXPECT_FALSE(dialog->EnterButton()->isDown());
      } else {
        QTest::mouseClick(dialog->EnterButton(), Qt::LeftButton);
      }
      stillShown = dialog->isVisible();
      dialog->Hide();
    }));
    EXPECT_EQ(CommonModule::isAdminLoggedIn, c.accepted);
    EXPECT_EQ(stillShown, !c.accepted);
    EXPECT_EQ(MainWindow::instance()->isVisible(), c.accepted);
    EXPECT_TRUE(dialog->AdminPasswordTextbox()->Text().isEmpty());
    EXPECT_EQ(dialog->StatusText()->text(),
              c.accepted ? QString() : QStringLiteral("Status: Password incorrect"));
    EXPECT_EQ(dialog->FocusTimer()->mode() == framework::Timer::kModeSingle, !c.accepted);
    EXPECT_TRUE(dialog->EnterButton()->isEnabled());
    EXPECT_TRUE(dialog->QuitButton()->isEnabled());
    EXPECT_TRUE(dialog->AdminPasswordTextbox()->isEnabled());
    // A refused field takes nothing until its focus comes back.
    EXPECT_EQ(dialog->AdminPasswordTextbox()->isReadOnly(), !c.accepted);
    dialog->FocusTimer()->setMode(framework::Timer::kModeOff);
    dialog->FocusTimer_Action(dialog->FocusTimer());
    dialog->RemoveStatusMsgTimer()->setMode(framework::Timer::kModeOff);
    dialog->StatusText()->setText(QString());
  }
}

TEST_F(AdminPasswordDialogTest, AfterARefusalTheFocusComesBackAndTheStatusLineEmpties) {
  ASSERT_TRUE(runModal(
      dialog,
      [&] {
        QTest::keyClicks(dialog->AdminPasswordTextbox(), QStringLiteral("wrong"));
        QTest::mouseClick(dialog->EnterButton(), Qt::LeftButton);
        // Repeated refusals each behave the same.
        for (int i = 0; i < 3; ++i) dialog->EnterButton()->click();
        EXPECT_TRUE(dialog->EnterButton()->isEnabled());
        EXPECT_TRUE(dialog->QuitButton()->isEnabled());
        dialog->QuitButton()->setFocus();
        ASSERT_EQ(dialog->focusWidget(), dialog->QuitButton());
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return dialog->focusWidget() == dialog->AdminPasswordTextbox(); }, 2500));
        // The focus is back after one second; the status line stays four.
        EXPECT_EQ(dialog->StatusText()->text(), "Status: Password incorrect");
        EXPECT_TRUE(
            testsupport::waitUntil([&] { return dialog->StatusText()->text().isEmpty(); }, 6000));
        EXPECT_TRUE(dialog->isVisible());
        dialog->Hide();
      },
      10000));
  EXPECT_FALSE(CommonModule::isAdminLoggedIn);
}

// Guessing runs at about one try a second: after a refusal, keys typed (Return included) and
// text pasted do not reach the field until FocusTimer has given it the focus back; then they do.
TEST_F(AdminPasswordDialogTest, AfterARefusalTheFieldTakesNoInputUntilTheFocusComesBack) {
  framework::TextField* field = dialog->AdminPasswordTextbox();
  QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
  ASSERT_TRUE(runModal(
      dialog,
      [&] {
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("wrong"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(dialog->StatusText()->text(), "Status: Password incorrect");
        ASSERT_EQ(dialog->FocusTimer()->mode(), framework::Timer::kModeSingle);
        dialog->StatusText()->setText(QString());

        QTest::keyClicks(field, kGatePassword);
        EXPECT_TRUE(field->Text().isEmpty());
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(field->Text().isEmpty());
        // Return is swallowed as well: no second check (it would show the refusal again).
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(dialog->StatusText()->text().isEmpty());
        EXPECT_TRUE(dialog->isVisible());

        // The focus comes back with the timer, and with it the field.
        dialog->QuitButton()->setFocus();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return dialog->focusWidget() == field && !field->isReadOnly(); }, 2500));
        QTest::keyClicks(field, kGatePassword);
        EXPECT_EQ(field->Text(), kGatePassword);
        QTest::keyClick(field, Qt::Key_Return);
      },
      10000));
  EXPECT_TRUE(CommonModule::isAdminLoggedIn);
  dialog->RemoveStatusMsgTimer()->setMode(framework::Timer::kModeOff);
}

// The pause after a refusal is a second, tried by behaviour: a key typed shortly before the
// second is over is still refused, and one typed once the field has its focus back is taken.
// The early key is typed by a timer of the test's own, started before the refusal; on a busy
// machine it may come late, after the pause could have ended, and then proves nothing: the
// refusal is tried again. A timer never fires early, so a key typed less than 950 ms after the
// test's start cannot follow the pause's end.
TEST_F(AdminPasswordDialogTest, AfterARefusalTheFieldTakesNoInputForASecond) {
  constexpr qint64 kProbeMs = 850;
  constexpr qint64 kLatestConclusiveMs = 950;
  framework::TextField* field = dialog->AdminPasswordTextbox();
  bool concluded = false;
  for (int attempt = 0; attempt < 10 && !concluded; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ASSERT_TRUE(runModal(
        dialog,
        [&] {
          bool gateOpen = false;
          qint64 gateOpenedAt = -1;
          QElapsedTimer sinceRefusal;
          const QMetaObject::Connection opened =
              QObject::connect(dialog->FocusTimer(), &framework::Timer::action, dialog, [&] {
                gateOpen = true;
                gateOpenedAt = sinceRefusal.elapsed();
              });
          qint64 probedAt = -1;
          bool refusedAtProbe = false;
          QTimer probe;
          probe.setTimerType(Qt::PreciseTimer);
          probe.setSingleShot(true);
          QObject::connect(&probe, &QTimer::timeout, dialog, [&] {
            probedAt = sinceRefusal.elapsed();
            QTest::keyClick(field, Qt::Key_X);
            refusedAtProbe = field->Text().isEmpty();
          });

          field->setFocus();
          QTest::keyClicks(field, QStringLiteral("wrong"));
          sinceRefusal.start();
          probe.start(int(kProbeMs));
          QTest::keyClick(field, Qt::Key_Return);
          ASSERT_EQ(dialog->StatusText()->text(), "Status: Password incorrect");
          EXPECT_TRUE(testsupport::waitUntil([&] { return probedAt >= 0 && gateOpen; }, 20000));
          QObject::disconnect(opened);
          if (probedAt >= 0 && probedAt < kLatestConclusiveMs) {
            concluded = true;
            EXPECT_TRUE(refusedAtProbe) << "taken " << probedAt << " ms after the refusal";
          }
          // Whatever the machine's load, the field does not open before the second is over...
          EXPECT_GE(gateOpenedAt, 1000);
          // ...and then takes what is typed.
          QTest::keyClick(field, Qt::Key_Y);
          EXPECT_EQ(field->Text(), QStringLiteral("y"));
          field->setText(QString());
          dialog->Hide();
        },
        30000));
  }
  EXPECT_TRUE(concluded) << "the early key came too late ten times in a row";
  dialog->RemoveStatusMsgTimer()->setMode(framework::Timer::kModeOff);
}

// Once the digest is made, the typed password is gone from the field's own storage (wiped in
// place, not only let go of), whether it was accepted or not.
TEST_F(AdminPasswordDialogTest, TheTypedPasswordIsWipedFromTheFieldsStorage) {
  for (const QString& typed : {kGatePassword, QStringLiteral("a-wrong-guess")}) {
    SCOPED_TRACE(typed.toStdString());
    CommonModule::isAdminLoggedIn = false;
    QString held;
    ASSERT_TRUE(runModal(dialog, [&] {
      framework::TextField* field = dialog->AdminPasswordTextbox();
      QTest::keyClicks(field, typed);
      held = field->Text();  // shares the field's storage, as the digest's copy does
      ASSERT_EQ(held, typed);
      dialog->EnterButton()->click();
      dialog->Hide();
    }));
    EXPECT_EQ(CommonModule::isAdminLoggedIn, typed == kGatePassword);
    ASSERT_EQ(held.size(), typed.size());
    EXPECT_EQ(held, QString(typed.size(), QChar(0)));
    EXPECT_TRUE(dialog->AdminPasswordTextbox()->Text().isEmpty());
    dialog->FocusTimer()->setMode(framework::Timer::kModeOff);
    dialog->FocusTimer_Action(dialog->FocusTimer());
    dialog->RemoveStatusMsgTimer()->setMode(framework::Timer::kModeOff);
    MainWindow::instance()->Hide();
  }
}

TEST_F(AdminPasswordDialogTest, TheFieldTakesTwentyCharactersAndGivesNothingToTheClipboard) {
  dialog->Show();
  framework::TextField* field = dialog->AdminPasswordTextbox();
  field->setText(QString());
  QTest::keyClicks(field, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(field->Text(), "abcdefghijklmnopqrst");
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  field->selectAll();
  field->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  // Cut removes the text without handing it over.
  field->cut();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_TRUE(field->Text().isEmpty());
}

TEST_F(AdminPasswordDialogTest, QuitAndTheCloseBoxEndTheRunWithoutALogin) {
  // Quit hides the dialog; it never arms the quit timer itself.
  ASSERT_TRUE(runModal(dialog, [&] { QTest::mouseClick(dialog->QuitButton(), Qt::LeftButton); }));
  EXPECT_FALSE(CommonModule::isAdminLoggedIn);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->isClosed());
  EXPECT_EQ(app->QuitTimer->mode(), framework::Timer::kModeOff);

  // The close box closes it for good; the next use makes a fresh one.
  ASSERT_TRUE(runModal(dialog, [&] { dialog->close(); }));
  EXPECT_FALSE(CommonModule::isAdminLoggedIn);
  EXPECT_EQ(app->QuitTimer->mode(), framework::Timer::kModeOff);
  EXPECT_EQ(framework::WindowInstance<AdminPasswordDialog>::liveWindow(), nullptr);
  EXPECT_TRUE(AdminPasswordDialog::instance()->AdminPasswordTextbox()->Text().isEmpty());
}

TEST_F(AdminPasswordDialogTest, QuitIsTheOnlyMenuItemItHandles) {
  EXPECT_FALSE(app->isAlreadyQuitting);
  // Marked as quitting, then left to the framework's own quit.
  EXPECT_FALSE(dialog->handleMenuItem(QStringLiteral("FileQuit")));
  EXPECT_TRUE(app->isAlreadyQuitting);
  for (const char* item : {"AdminSettings", "AdminUserList", "AdminActivity", "AdminLogsFolder",
                           "AdminChangePassword", "HelpUserManual", "HelpEmail"}) {
    SCOPED_TRACE(item);
    EXPECT_FALSE(dialog->handleMenuItem(QString::fromLatin1(item)));
  }
  EXPECT_FALSE(MainWindow::instance()->isVisible());
}

}  // namespace
