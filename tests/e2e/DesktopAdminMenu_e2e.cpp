// The Admin and Help menus of the real kdserver program, reached by keyboard as a person would
// on a private X display with a window manager: Change Password twice (a refusal, then a
// change that the next start's login takes), and Help > Display User Manual where no web
// browser can open it, which says so in a box. A picture of each step is saved under the build
// folder; the texts themselves are the windows tests'.
#include <QFile>

#include "e2e/DesktopSession.h"
#include "support/FakeOpener.h"
#include "support/FileBytes.h"

namespace {

using namespace desktop;

const QString kNewPassword = QStringLiteral("Fresh-Lake9");
// A message box of the program carries its name, though only as the window manager's name of
// the window (_NET_WM_NAME), which xdotool's search does not read.
const QString kBox = QStringLiteral("KD Server");

class DesktopAdminMenuTest : public desktop::ManagedDesktopSession {
 protected:
  void SetUp() override {
    ManagedDesktopSession::SetUp();
    if (IsSkipped()) return;
    // The desktop's opener as it is where no web browser is installed: it says so and ends
    // with status 3, whatever this computer has.
    const QString bin = home_->filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString opener = bin + QStringLiteral("/xdg-open");
    ASSERT_TRUE(testsupport::writeFileBytes(
        opener, testsupport::FakeOpener::ending(
                    "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3")));
    QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    environment_.insert(QStringLiteral("PATH"),
                        bin + QLatin1Char(':') + environment_.value(QStringLiteral("PATH")));
  }

  // Chooses an item of the main window's menu bar by keyboard: Alt+E opens the Edit menu, Right
  // moves to the menus after it, then keys pick the item.
  void chooseMenuItem(const QString& main, int menusRight, const QStringList& keys) {
    typeInto(main, QString(), {QStringLiteral("alt+e")});
    QStringList all;
    for (int i = 0; i < menusRight; ++i) all << QStringLiteral("Right");
    typeInto(main, QString(), all + keys + QStringList{QStringLiteral("Return")});
  }
  // The active window once its name is name; empty on time-out.
  QString waitForActiveWindow(const QString& name) const {
    QString id;
    testsupport::waitUntil(
        [&] {
          const std::optional<QString> active = xdotool({QStringLiteral("getactivewindow")});
          id = active && xdotool({QStringLiteral("getwindowname"), *active}) == name ? *active
                                                                                     : QString();
          return !id.isEmpty();
        },
        desktop::kWindowTimeoutMs);
    return id;
  }
  // Admin > Change Password..., the last item of the menu after Edit.
  QString openChangePassword(const QString& main) {
    chooseMenuItem(main, 1, {QStringLiteral("Up")});
    return waitForWindow(kFirstRun);
  }
};

TEST_F(DesktopAdminMenuTest, ChangePasswordTwiceThenAManualNoBrowserCanOpen) {
  startServer();
  const QString form = waitForWindow(kFirstRun);
  ASSERT_FALSE(form.isEmpty());
  typeInto(form, kPassword, {QStringLiteral("Return")});
  const QString main = waitForWindow(kMain);
  ASSERT_FALSE(main.isEmpty());

  // A new password too short is refused in the form, which Cancel then closes.
  const QString tab = QStringLiteral("Tab");
  ASSERT_EQ(openChangePassword(main), form);
  typeInto(form, kPassword, {tab});
  typeInto(form, QStringLiteral("abc"), {QStringLiteral("Return")});
  picture(form, QStringLiteral("admin-1-ChangePassword-too-short"));
  EXPECT_TRUE(isShown(kFirstRun));
  // From the new password's field: Done, then Cancel.
  typeInto(form, QString(), {tab, tab, QStringLiteral("space")});
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return !isShown(kFirstRun); }, desktop::kWindowTimeoutMs));

  // Opened again it starts afresh; a right old password and a new one change it, and the main
  // window confirms the change.
  ASSERT_EQ(openChangePassword(main), form);
  picture(form, QStringLiteral("admin-2-ChangePassword-opened-again"));
  typeInto(form, kPassword, {tab});
  typeInto(form, kNewPassword, {QStringLiteral("Return")});
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return !isShown(kFirstRun); }, desktop::kWindowTimeoutMs));
  picture(main, QStringLiteral("admin-3-MainWindow-password-changed"));

  // Help > Display User Manual..., the first item of the menu two after Edit: no program can
  // open it, and a box says so; Return dismisses it.
  chooseMenuItem(main, 2, {});
  const QString box = waitForActiveWindow(kBox);
  ASSERT_FALSE(box.isEmpty()) << "no box says the manual could not be opened";
  picture(QStringLiteral("0"), QStringLiteral("admin-4-UserManual-cannot-be-opened"));
  typeInto(box, QString(), {QStringLiteral("Return")});
  EXPECT_EQ(waitForActiveWindow(kMain), main);

  typeInto(main, QString(), {QStringLiteral("ctrl+q")});
  ASSERT_TRUE(serverEnds());
  EXPECT_EQ(server_.exitCode(), 0);

  // The change was written: the next start's login takes the new password.
  startServer();
  const QString login = waitForWindow(kLogin);
  ASSERT_FALSE(login.isEmpty());
  typeInto(login, kNewPassword, {QStringLiteral("Return")});
  EXPECT_FALSE(waitForWindow(kMain).isEmpty());
  typeInto(waitForWindow(kMain), QString(), {QStringLiteral("ctrl+q")});
  ASSERT_TRUE(serverEnds());
  EXPECT_EQ(server_.exitCode(), 0);
}

}  // namespace
