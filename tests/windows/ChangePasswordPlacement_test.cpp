// Where the Change Password form opens: it has no position of its own, so it is placed over
// the main window (a window manager would otherwise put it in a screen corner).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "windows/GateFixture.h"
#include "windows/MainWindow.h"
#include "windows/SetAdminPasswordDialog.h"

namespace {

// The frame's size is not final until the window is shown: a few pixels either way.
constexpr int kFrameSlack = 8;

class ChangePasswordPlacementTest : public GateTest {
 protected:
  void TearDown() override {
    SetAdminPasswordDialog::instance()->Hide();
    MainWindow::instance()->Hide();
    GateTest::TearDown();
  }

  // The form's centre while the Admin menu's Change Password runs it.
  QPoint centreOfTheChangeForm() {
    SetAdminPasswordDialog* dialog = SetAdminPasswordDialog::instance();
    dialog->move(0, 0);  // where an earlier use or a window manager left it
    QPoint centre;
    QTimer::singleShot(0, dialog, [&] {
      centre = dialog->frameGeometry().center();
      dialog->Hide();
    });
    EXPECT_TRUE(MainWindow::instance()->handleMenuItem(QStringLiteral("AdminChangePassword")));
    return centre;
  }
};

TEST_F(ChangePasswordPlacementTest, OpensCentredOverTheMainWindowOrElseOnTheScreen) {
  MainWindow* main = MainWindow::instance();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* name;
    QPoint mainAt;
    bool mainShown;
  } cases[] = {{"main window near the top left", QPoint(20, 20), true},
               {"main window further in", QPoint(150, 90), true},
               {"main window hidden", QPoint(20, 20), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    main->move(c.mainAt);
    if (c.mainShown)
      main->Show();
    else
      main->Hide();
    const QPoint expected = c.mainShown ? main->frameGeometry().center() : screen.center();
    const QPoint centre = centreOfTheChangeForm();
    EXPECT_LE((centre - expected).manhattanLength(), kFrameSlack)
        << "form centred at " << centre.x() << "," << centre.y() << ", expected " << expected.x()
        << "," << expected.y();
  }
}

}  // namespace
