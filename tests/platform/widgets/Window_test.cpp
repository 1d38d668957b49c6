// The window base: creation order, the accessor, edge locks, modal runs, close requests.
#include "platform/framework/widgets/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "platform/framework/widgets/Application.h"
#include "support/TestEnvironment.h"

namespace {

class ProbeWindow : public framework::Window {
 public:
  static ProbeWindow* instance() { return framework::WindowInstance<ProbeWindow>::instance(); }
  std::vector<QString> events;
  ProbeWindow* seenByOpen = nullptr;
  bool cancelCloses = false;
  std::vector<bool> cancelCloseArguments;
  // Runs inside the close request, before it is answered (a window asking for a password).
  std::function<void()> whileAskedToClose;

  QLabel* Fixed() const { return control<QLabel>(QStringLiteral("Fixed")); }
  QLabel* Stretch() const { return control<QLabel>(QStringLiteral("Stretch")); }
  QLabel* Corner() const { return control<QLabel>(QStringLiteral("Corner")); }
  QLabel* Inner() const { return control<QLabel>(QStringLiteral("Inner")); }

 protected:
  void Layout() override {
    events.push_back(QStringLiteral("Layout"));
    applyFrame({QStringLiteral("Probe"), {300, 200}, {300, 200}, {600, 500}});
  }
  void CreateControls() override {
    events.push_back(QStringLiteral("CreateControls"));
    using namespace framework;
    addControl<QLabel>(QStringLiteral("Fixed"), {10, 10, 50, 20});
    auto* stretch = addControl<QLabel>(QStringLiteral("Stretch"), {10, 40, 100, 100},
                                       kLockLeft | kLockTop | kLockRight | kLockBottom);
    addControl<QLabel>(QStringLiteral("Corner"), {250, 170, 40, 20}, kLockRight | kLockBottom);
    addControl<QLabel>(QStringLiteral("Inner"), {20, 50, 30, 10}, kLockLeftTop, stretch);
    addOpenHandler([this] { events.push_back(QStringLiteral("Fixed_Open")); });
  }
  void Event_Open() override {
    events.push_back(QStringLiteral("Event_Open"));
    seenByOpen = ProbeWindow::instance();
  }
  bool Event_CancelClose(bool appQuitting) override {
    cancelCloseArguments.push_back(appQuitting);
    if (whileAskedToClose) whileAskedToClose();
    return cancelCloses;
  }

 private:
  friend class framework::WindowInstance<ProbeWindow>;
  ProbeWindow() = default;
};

// A second window, run modally over the first.
class ModalProbe : public framework::Window {
 public:
  static ModalProbe* instance() { return framework::WindowInstance<ModalProbe>::instance(); }

 protected:
  void Layout() override {
    applyFrame({QStringLiteral("Modal probe"), {200, 100}, {200, 100}, {200, 100}});
  }

 private:
  friend class framework::WindowInstance<ModalProbe>;
  ModalProbe() = default;
};

TEST(Window, CreationRunsInOrderHiddenAndTheAccessorReturnsTheWindowBeingOpened) {
  ProbeWindow* window = ProbeWindow::instance();
  EXPECT_EQ(window->events,
            (std::vector<QString>{"Layout", "CreateControls", "Fixed_Open", "Event_Open"}));
  EXPECT_EQ(window->seenByOpen, window);
  EXPECT_EQ(ProbeWindow::instance(), window);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Probe");

  window->close();
  ProbeWindow* next = ProbeWindow::instance();
  EXPECT_NE(next, window);
  EXPECT_EQ(next->seenByOpen, next);
  next->close();
}

TEST(Window, LocksMoveAndStretchControlsAndTheFrameLimitsHold) {
  ProbeWindow* window = ProbeWindow::instance();
  window->Show();
  window->resize(500, 350);
  ASSERT_TRUE(testsupport::waitUntil([&] { return window->contentArea()->width() == 500; }));
  EXPECT_EQ(window->Fixed()->geometry(), QRect(10, 10, 50, 20));
  EXPECT_EQ(window->Stretch()->geometry(), QRect(10, 40, 300, 250));
  EXPECT_EQ(window->Corner()->geometry(), QRect(450, 320, 40, 20));
  // Inside its parent, still at its design place relative to the parent.
  EXPECT_EQ(window->Inner()->geometry(), QRect(10, 10, 30, 10));

  window->resize(100, 100);
  ASSERT_TRUE(testsupport::waitUntil([&] { return window->contentArea()->width() == 300; }));
  EXPECT_EQ(window->contentArea()->size(), QSize(300, 200));
  window->resize(2000, 2000);
  ASSERT_TRUE(testsupport::waitUntil([&] { return window->contentArea()->width() == 600; }));
  EXPECT_EQ(window->contentArea()->size(), QSize(600, 500));
  window->close();
}

TEST(Window, ShowModalReturnsWhenTheWindowHidesWhileTimersRun) {
  ProbeWindow* window = ProbeWindow::instance();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (++ticks == 3) window->Hide();
  });
  ticker.start(5);
  window->ShowModal();
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->isClosed());
  window->close();
}

TEST(Window, CancelCloseKeepsTheWindowAndSeesWhetherTheApplicationQuits) {
  ProbeWindow* window = ProbeWindow::instance();
  window->cancelCloses = true;
  window->Show();
  EXPECT_FALSE(window->close());
  EXPECT_FALSE(window->isClosed());
  // A quit that a window refuses is abandoned: the run goes on.
  EXPECT_FALSE(framework::quitApplication());
  EXPECT_EQ(window->cancelCloseArguments, (std::vector<bool>{false, true}));
  EXPECT_EQ(framework::quitPhase(), framework::QuitPhase::Running);
  window->cancelCloses = false;
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(window->isClosed());
}

// The Close event waits on a message box (a save that failed) when a second quit comes. A stop
// signal ends the box as its own button would, and the waiting quit goes on to its end, once, as
// a signal's from then on. A person's quit asked for again (the quit timer armed by a close that
// got no password, Quit chosen twice) is the quit under way: the box stays to be read.
TEST(Window, AQuitAskedWhileTheCloseEventShowsAMessageBoxEndsTheBoxOnlyForAStopSignal) {
  const struct {
    const char* name;
    framework::QuitCause second;
    bool boxEnds;
  } cases[] = {{"a stop signal", framework::QuitCause::Signal, true},
               {"a person's quit again", framework::QuitCause::Person, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::resetQuitForTesting();
    int closeEvents = 0;
    bool closedDuringTheEvent = false;
    bool endedByTheQuit = false;
    framework::setApplicationCloseHandler([&] {
      ++closeEvents;
      closedDuringTheEvent = framework::quitPhase() == framework::QuitPhase::Closed;
      QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("could not be saved"),
                      QMessageBox::Ok);
      QTimer::singleShot(0, [&] {
        framework::quitApplication(c.second);
        endedByTheQuit = !box.isVisible();
        // Somebody reads the box and presses OK.
        if (!endedByTheQuit) box.done(0);
      });
      box.exec();
    });
    EXPECT_TRUE(framework::quitApplication());
    framework::setApplicationCloseHandler(nullptr);
    EXPECT_EQ(endedByTheQuit, c.boxEnds);
    EXPECT_EQ(closeEvents, 1);
    EXPECT_TRUE(closedDuringTheEvent);
    EXPECT_EQ(framework::quitPhase(), framework::QuitPhase::Closed);
    EXPECT_EQ(framework::quitCause(), c.second);
    // Once closed, a later quit (a timer armed meanwhile) runs nothing again.
    EXPECT_FALSE(framework::quitApplication());
    EXPECT_EQ(closeEvents, 1);
  }
}

// A quit waits on a window's close request, which runs a modal window with a message box over it
// (two modal runs stacked), when a second quit comes (a stop signal): both runs end as their own
// buttons would, so the waiting quit goes on to its end rather than waiting for a person.
TEST(Window, ASecondQuitEndsEveryModalRunOfAStack) {
  ProbeWindow* window = ProbeWindow::instance();
  window->Show();
  bool boxEnded = false;
  bool modalEnded = false;
  bool watchdogFired = false;
  window->whileAskedToClose = [&] {
    ModalProbe* modal = ModalProbe::instance();
    QTimer::singleShot(0, [&] {
      QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("over the modal window"),
                      QMessageBox::Ok);
      QTimer::singleShot(0, [] { framework::quitApplication(framework::QuitCause::Signal); });
      box.exec();
      boxEnded = true;
    });
    // Should a run wait for a person, the test ends it and fails.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      watchdogFired = true;
      if (QWidget* top = QApplication::activeModalWidget()) top->hide();
      modal->Hide();
    });
    watchdog.start(20000);
    modal->ShowModal();
    modalEnded = true;
  };
  int closeEvents = 0;
  framework::setApplicationCloseHandler([&] { ++closeEvents; });
  EXPECT_TRUE(framework::quitApplication());
  framework::setApplicationCloseHandler(nullptr);
  EXPECT_TRUE(boxEnded);
  EXPECT_TRUE(modalEnded);
  EXPECT_FALSE(watchdogFired) << "a modal run waited for a person";
  EXPECT_TRUE(window->isClosed());
  EXPECT_EQ(closeEvents, 1);
  EXPECT_EQ(framework::quitPhase(), framework::QuitPhase::Closed);
  if (ModalProbe* left = framework::WindowInstance<ModalProbe>::liveWindow()) left->close();
}

}  // namespace
