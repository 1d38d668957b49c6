// The main window's layout: frame limits, what follows a resize, limits, focus order, the
// hidden controls and the default button.
#include "windows/MainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPixmap>

#include "command/ServerIdentity.h"
#include "platform/sysinfo/SystemInformation.h"
#include "support/TestEnvironment.h"
#include "windows/MainWindowTexts.h"
#include "windows/WindowResources.h"

namespace {

// MainWindow::instance() is shared by all tests in the process, so each test hides the window
// again on its way out.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { window = MainWindow::instance(); }
  void TearDown() override { window->Hide(); }

  // Gives a control's rectangle in content-area coordinates, leaving out the menu bar and the
  // frame.
  QRect inContent(QWidget* w) const {
    return QRect(w->mapTo(window->contentArea(), QPoint(0, 0)), w->size());
  }
  void resizeContent(QSize size) {
    window->Show();
    // The menu bar's height is added so the content area alone gets the requested size. The wait
    // is bounded, so sizes past the limits end as the clamped sizes the test checks.
    window->resize(size.width(), size.height() + window->menuBarView()->height());
    testsupport::waitUntil([&] { return window->contentArea()->size() == size; }, 1000);
  }

  MainWindow* window = nullptr;
};

TEST_F(MainWindowTest, CreatedHiddenOnceWithItsDesignTexts) {
  EXPECT_EQ(MainWindow::instance(), window);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "KD Server Settings");
  EXPECT_EQ(window->VersionLabel()->text(), "v1.0.0");
  EXPECT_EQ(window->ServerRunningStatusLabel()->text(), "Server status: STOPPED");
  EXPECT_EQ(window->StartStopPushButton()->text(), "Start");
  EXPECT_EQ(window->StartStopPushButton()->font().pixelSize(), 18);
  EXPECT_TRUE(window->LockIPRangeCheckBox()->isChecked());
  EXPECT_FALSE(window->AddNewUsersCheckBox()->isChecked());
  EXPECT_EQ(window->NewsTextArea()->Text(),
            QString(mainwindowtexts::defaultNewsText()).replace(QChar(13), QChar(10)));
  // SecondTimer repeats each second, and StatusOffTimer stays off with its 5-second period until a
  // Save arms it.
  EXPECT_EQ(window->SecondTimer()->mode(), framework::Timer::kModeMultiple);
  EXPECT_EQ(window->SecondTimer()->Period(), 1000);
  EXPECT_EQ(window->StatusOffTimer()->mode(), framework::Timer::kModeOff);
  EXPECT_EQ(window->StatusOffTimer()->Period(), 5000);
  // The identity labels show this computer, not their design placeholders.
  EXPECT_EQ(window->ServerIPAddressLabel()->text(),
            window->LocalAddressTCPSocket()->LocalAddress());
  EXPECT_EQ(window->ServerNameLabel()->text(), sysinfo::computerName());
  EXPECT_EQ(window->ServerSignatureLabel()->text(), commandservice::serverSignature());
  EXPECT_EQ(window->ServerSignatureLabel()->text().size(), 16);
  EXPECT_EQ(window->controlNames().size(), 30);
}

// Positions must match before and after Show. A negative x such as -263 places a control left of
// the visible content.
TEST_F(MainWindowTest, ControlsStandAtTheirContentAreaPlacesHiddenAndShown) {
  auto check = [&] {
    EXPECT_EQ(inContent(window->NewsTextArea()), QRect(25, 320, 661, 271));
    EXPECT_EQ(inContent(window->SaveButton()), QRect(315, 604, 80, 25));
    EXPECT_EQ(inContent(window->ServerSignatureLabel()), QRect(174, 90, 201, 20));
    EXPECT_EQ(inContent(window->IPAddressTitleLabel1()), QRect(38, 112, 120, 20));
    EXPECT_EQ(inContent(window->StartStopPushButton()), QRect(518, 90, 130, 40));
    EXPECT_EQ(inContent(window->ManageCertsCheckBox()), QRect(-263, 422, 209, 20));
  };
  {
    SCOPED_TRACE("hidden");
    check();
  }
  window->Show();
  {
    SCOPED_TRACE("shown");
    check();
  }
}

TEST_F(MainWindowTest, FrameLimitsAndWhatFollowsTheBottomEdge) {
  resizeContent({500, 300});
  // Sizes below the minimum are raised to 710x640. The width stays at 710 and the height stops at
  // 32000.
  EXPECT_EQ(window->contentArea()->size(), QSize(710, 640));
  resizeContent({900, 40000});
  EXPECT_EQ(window->contentArea()->size(), QSize(710, 32000));

  resizeContent({710, 900});
  ASSERT_EQ(window->contentArea()->size(), QSize(710, 900));
  // At a height of 900, news grows by 260 (271 to 531), and Save, status and version move down by
  // the same 260. The port field and Start stay put.
  EXPECT_EQ(inContent(window->NewsTextArea()), QRect(25, 320, 661, 531));
  // The bottom is 320 + 531 - 1 = 850, so 900 - 850 - 1 = 49 pixels stay below news.
  EXPECT_EQ(900 - inContent(window->NewsTextArea()).bottom() - 1, 49);
  EXPECT_EQ(inContent(window->SaveButton()), QRect(315, 864, 80, 25));
  EXPECT_EQ(inContent(window->StatusLabel()), QRect(28, 863, 273, 20));
  EXPECT_EQ(inContent(window->VersionLabel()), QRect(590, 866, 100, 20));
  EXPECT_EQ(inContent(window->LockIPRangeTextField()), QRect(281, 212, 114, 22));
  EXPECT_EQ(inContent(window->StartStopPushButton()), QRect(518, 90, 130, 40));
  EXPECT_EQ(inContent(window->ServerStatusProgressWheel()), QRect(625, 165, 24, 24));
  resizeContent({710, 640});
}

// Sending limit + 3 presses of '1' must leave exactly limit characters: 2000, 30, 5 and 5.
TEST_F(MainWindowTest, TypedCharactersStopAtEachLimit) {
  struct Case {
    QWidget* widget;
    int limit;
  };
  // News is emptied so its default text does not count toward the limit, and it is restored at the
  // end.
  window->NewsTextArea()->setText(QString());
  const Case cases[] = {{window->NewsTextArea(), 2000},
                        {window->LockIPRangeTextField(), 30},
                        {window->SyncPeriodTextField(), 5},
                        {window->ServerSocketPortTextField(), 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget->objectName().toStdString());
    if (auto* field = qobject_cast<framework::TextField*>(c.widget)) field->clear();
    for (int i = 0; i < c.limit + 3; ++i) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
      QApplication::sendEvent(c.widget, &press);
    }
    const QString text = qobject_cast<framework::TextField*>(c.widget)
                             ? qobject_cast<framework::TextField*>(c.widget)->Text()
                             : window->NewsTextArea()->Text();
    EXPECT_EQ(text.size(), c.limit);
  }
  window->NewsTextArea()->setText(mainwindowtexts::defaultNewsText());
}

TEST_F(MainWindowTest, FocusOrderAndTabMovesTheFocus) {
  std::vector<QString> order;
  QWidget* w = window->NewsTextArea();
  // Walks the focus chain from news, skipping controls without tab focus, hidden, disabled or
  // unnamed ones. The walk stops at the return to news or after 20 entries, so a chain that never
  // returns still ends.
  do {
    order.push_back(w->objectName());
    do {
      w = w->nextInFocusChain();
    } while ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isVisibleTo(window) ||
             !w->isEnabled() || w->objectName().isEmpty());
  } while (w != window->NewsTextArea() && order.size() < 20);
  EXPECT_EQ(order, (std::vector<QString>{
                       "NewsTextArea", "LockIPRangeCheckBox", "LockIPRangeTextField", "SaveButton",
                       "SyncPeriodTextField", "ServerSocketPortTextField", "StartStopPushButton"}));
  // With tabChangesFocus, Tab leaves news instead of typing a tab.
  EXPECT_TRUE(window->NewsTextArea()->tabChangesFocus());
}

TEST_F(MainWindowTest, HiddenControlsStayHiddenWhenShown) {
  // Hidden before Show, and isVisible still shows them hidden after it.
  EXPECT_TRUE(window->GroupAdminsCanGroupBox()->isHidden());
  EXPECT_TRUE(window->ServerStatusProgressWheel()->isHidden());
  window->Show();
  EXPECT_FALSE(window->AddNewUsersCheckBox()->isVisible());
  EXPECT_FALSE(window->ManageCertsCheckBox()->isVisible());
  EXPECT_FALSE(window->ServerStatusProgressWheel()->isVisible());
  EXPECT_TRUE(window->NewsTextArea()->isVisible());
}

TEST_F(MainWindowTest, ReturnPressesStartStopNotSaveAndHelpTagsAreSet) {
  EXPECT_EQ(window->defaultButton(), window->StartStopPushButton());
  EXPECT_FALSE(window->SaveButton()->isDefault());
  int pressed = 0;
  auto connection =
      QObject::connect(window->StartStopPushButton(), &QPushButton::clicked, [&] { ++pressed; });
  window->Show();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  // Return in a text field must click the default StartStop button. The connection is removed so
  // later clicks are not counted.
  QApplication::sendEvent(window->LockIPRangeTextField(), &enter);
  EXPECT_TRUE(testsupport::waitUntil([&] { return pressed == 1; }));
  QObject::disconnect(connection);

  // Six of the named controls carry a tooltip.
  int tagged = 0;
  for (const QString& name : window->controlNames())
    if (auto* w = qobject_cast<QWidget*>(window->controlNamed(name)); w && !w->toolTip().isEmpty())
      ++tagged;
  EXPECT_EQ(tagged, 6);
  EXPECT_EQ(window->SaveButton()->toolTip(), "Save the KD Server settings to disk");
}

TEST(WindowResources, PicturesAreCompiledIn) {
  // After the resources are loaded, a non-null pixmap means each picture was found and decoded.
  loadWindowResources();
  for (const char* name : {":/SearchIcon.png", ":/AppIcon.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(QPixmap(QString::fromLatin1(name)).isNull());
  }
}

}  // namespace
