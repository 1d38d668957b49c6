// When a socket is served and what the poller is asked to report of it, against a socket that
// only records what its turns ask of it. Each pass of the event loop runs the turns queued
// before it once, so a turn that keeps queuing itself shows as one event more per pass.
#include "platform/framework/net/SocketTurns.h"

#include <gtest/gtest.h>
#include <sys/epoll.h>

#include <QCoreApplication>
#include <QObject>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using framework::SocketTurns;

// The budget of one event, as the README promises it: 64 KiB read or discarded a turn.
constexpr qint64 kTurnBytes = 64 * 1024;
// Passes of the event loop that settle whatever is queued, and show a turn that requeues itself.
constexpr int kSettlingPasses = 8;

class FakeSocket : public SocketTurns::Socket {
 public:
  SocketTurns* turns = nullptr;
  int inputsServed = 0;
  // Reads that found the last one cut short, as a read takes that mark when it begins.
  int readsAfterACut = 0;
  int bufferedServed = 0;
  int eventsEnded = 0;
  int sendsReported = 0;
  // What the poller was told last: a new socket is added for input.
  std::uint32_t told = EPOLLIN;
  // Run at the end of an event, after the socket's own work there.
  std::function<void()> atEventEnd;

  void serveInput() override {
    ++inputsServed;
    if (turns->takeInputWaiting()) ++readsAfterACut;
  }
  void serveBuffered() override { ++bufferedServed; }
  void eventEnded() override {
    ++eventsEnded;
    if (turns->takeSendComplete()) ++sendsReported;
    if (atEventEnd) atEventEnd();
  }
  void interestChanged() override { told = turns->interest(); }
};

// A fake socket and its turns, made for one case.
struct SocketWithTurns {
  explicit SocketWithTurns(QObject* owner) : turns(owner, socket) { socket.turns = &turns; }
  FakeSocket socket;
  SocketTurns turns;
};

class SocketTurnsTest : public ::testing::Test {
 protected:
  SocketTurnsTest() { socket_.turns = &turns_; }

  void settle() {
    for (int i = 0; i < kSettlingPasses; ++i) QCoreApplication::processEvents();
  }

  std::unique_ptr<QObject> owner_ = std::make_unique<QObject>();
  FakeSocket socket_;
  SocketTurns turns_{owner_.get(), socket_};
};

// One place says when and why the socket is reported: input while it is taken (not paused, not
// ended: an ended stream stays readable for ever), room to write while output waits, nothing
// while held; and the poller is told of every change.
TEST_F(SocketTurnsTest, TheInterestFollowsPauseOutputEndOfInputAndHold) {
  constexpr std::uint32_t kIn = EPOLLIN;
  constexpr std::uint32_t kOut = EPOLLOUT;
  enum Step { kPause, kWaitToWrite, kEndInput, kLinger };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::uint32_t expected;
  } cases[] = {
      {"a new socket", {}, kIn},
      {"waiting to write", {kWaitToWrite}, kIn | kOut},
      {"paused", {kPause}, 0},
      {"paused while waiting to write", {kPause, kWaitToWrite}, kOut},
      {"input ended", {kEndInput}, 0},
      {"input ended while the reply waits for room", {kEndInput, kWaitToWrite}, kOut},
      {"paused, then lingering", {kPause, kWaitToWrite, kLinger}, kIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketWithTurns fresh(owner_.get());
    auto& [socket, turns] = fresh;
    for (const Step step : c.steps) {
      if (step == kPause) turns.setReadingPaused(true);
      if (step == kWaitToWrite) turns.setWaitingToWrite(true);
      if (step == kEndInput) turns.endInput();
      if (step == kLinger) turns.clear();
    }
    EXPECT_EQ(turns.interest(), c.expected);
    EXPECT_EQ(socket.told, c.expected);
    // Held during a nested event: nothing at all, then the same again.
    turns.runEvent([&] {
      turns.runEvent([] {});
      EXPECT_TRUE(turns.isHoldingReadiness());
      EXPECT_EQ(turns.interest(), 0u);
      EXPECT_EQ(socket.told, 0u);
    });
    EXPECT_FALSE(turns.isHoldingReadiness());
    EXPECT_EQ(socket.told, c.expected);
  }
}

// Records OpenSSL read ahead, with nothing more in the kernel for the poller to report, get
// exactly one read: none while reading is paused (no turn spins meanwhile), one once it
// resumes, wherever the pause and the resume come from.
TEST_F(SocketTurnsTest, ReadAheadRecordsGetOneReadOnceReadingResumes) {
  enum Where { kInTheReadingEvent, kInALaterEvent, kOutsideEvents };
  const struct {
    const char* name;
    Where pause;
    Where resume;
  } cases[] = {
      {"paused by the read, resumed in an event", kInTheReadingEvent, kInALaterEvent},
      {"paused by the read, resumed outside", kInTheReadingEvent, kOutsideEvents},
      {"paused in a later event, resumed in one", kInALaterEvent, kInALaterEvent},
      {"paused in a later event, resumed outside", kInALaterEvent, kOutsideEvents},
      {"paused outside, resumed outside", kOutsideEvents, kOutsideEvents},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketWithTurns fresh(owner_.get());
    auto& [socket, turns] = fresh;
    turns.runEvent([&] {
      turns.inputWaits(true);
      if (c.pause == kInTheReadingEvent) turns.setReadingPaused(true);
    });
    if (c.pause == kInALaterEvent) turns.runEvent([&] { turns.setReadingPaused(true); });
    if (c.pause == kOutsideEvents) turns.setReadingPaused(true);
    const int eventsWhilePausing = socket.eventsEnded;
    settle();
    EXPECT_EQ(socket.inputsServed, 0);
    EXPECT_EQ(socket.eventsEnded, eventsWhilePausing) << "a turn ran while reading was paused";

    if (c.resume == kInALaterEvent)
      turns.runEvent([&] { turns.setReadingPaused(false); });
    else
      turns.setReadingPaused(false);
    settle();
    EXPECT_EQ(socket.inputsServed, 1);
  }
}

// A socket that could not read all that came before deciding (its budget spent, or outside an
// event) gets one turn that reads on and reports the read as cut short, so that the
// data-available event follows even should nothing more come; the turn waits while reading is
// paused.
TEST_F(SocketTurnsTest, AReadLeftForLaterGetsOneTurnThatReadsAsAfterACut) {
  enum Where { kInAnEvent, kOutsideEvents, kWhilePaused };
  const struct {
    const char* name;
    Where where;
  } cases[] = {
      {"asked in an event", kInAnEvent},
      {"asked outside events", kOutsideEvents},
      {"asked while reading is paused", kWhilePaused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketWithTurns fresh(owner_.get());
    auto& [socket, turns] = fresh;
    if (c.where == kInAnEvent) {
      turns.runEvent([&] { turns.readLater(); });
      EXPECT_EQ(socket.inputsServed, 0) << "read within the event that asked";
    } else {
      if (c.where == kWhilePaused) turns.setReadingPaused(true);
      turns.readLater();
    }
    settle();
    if (c.where == kWhilePaused) {
      EXPECT_EQ(socket.inputsServed, 0) << "read while paused";
      turns.setReadingPaused(false);
      settle();
    }
    EXPECT_EQ(socket.inputsServed, 1);
    EXPECT_EQ(socket.readsAfterACut, 1);
  }
}

// Input left waiting by a read cut short is read once, by whichever event reads first: here a
// report of the poller (more input came) that runs before the turn queued for read-ahead
// records. No second read follows: it would find nothing, and cost the thread an event of the
// socket for every read of a cut turn.
TEST_F(SocketTurnsTest, InputLeftWaitingIsReadOnceWhicheverEventReadsIt) {
  const struct {
    const char* name;
    bool readAhead;
  } cases[] = {
      {"records read ahead by OpenSSL, read first at a report of the poller", true},
      {"bytes left in the kernel, read at a report of the poller", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketWithTurns fresh(owner_.get());
    auto& [socket, turns] = fresh;
    turns.runEvent([&] { turns.inputWaits(c.readAhead); });
    turns.runEvent([&] { socket.serveInput(); });
    settle();
    EXPECT_EQ(socket.inputsServed, 1);
    EXPECT_EQ(socket.readsAfterACut, 1);
    EXPECT_FALSE(turns.isInputWaiting());
  }
}

// A queued turn that comes while an event of the socket runs (from a nested loop) is put off,
// and queued again, once, when that event ends.
TEST_F(SocketTurnsTest, ATurnThatComesDuringAnEventIsQueuedAgainOnce) {
  turns_.raiseDataAvailableLater();
  turns_.runEvent([&] {
    QCoreApplication::processEvents();  // a nested loop: the queued turn comes now
    EXPECT_EQ(socket_.bufferedServed, 0);
  });
  settle();
  EXPECT_EQ(socket_.bufferedServed, 1);
  EXPECT_EQ(socket_.eventsEnded, 2);
}

// A report of the poller during an event of the socket (from a nested loop) runs nothing: the
// poller is silenced until the event ends, also when the connection closes or begins to linger
// meanwhile, and told again then. The end of an event is part of it: a report that comes while
// the socket pushes its output and reports its send is held alike.
TEST_F(SocketTurnsTest, AReportDuringAnEventIsHeldUntilItsEnd) {
  const struct {
    const char* name;
    bool atTheEnd;  // the nested loop runs at the end of the event
    bool clears;    // the connection closes (or lingers) inside the nested event
  } cases[] = {
      {"in the event's work", false, false},
      {"in the event's work, which closes the connection", false, true},
      {"at the event's end", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketWithTurns fresh(owner_.get());
    auto& [socket, turns] = fresh;
    int nestedRuns = 0;
    const auto nested = [&] {
      turns.runEvent([&] { ++nestedRuns; });
      EXPECT_TRUE(turns.isHoldingReadiness());
      if (c.clears) turns.clear();
      EXPECT_TRUE(turns.isHoldingReadiness());
      EXPECT_EQ(turns.interest(), 0u);
      EXPECT_EQ(socket.told, 0u);
    };
    bool endReached = false;
    if (c.atTheEnd)
      socket.atEventEnd = [&] {
        if (!std::exchange(endReached, true)) nested();
      };
    turns.runEvent([&] {
      if (!c.atTheEnd) nested();
    });
    EXPECT_EQ(nestedRuns, 0);
    EXPECT_FALSE(turns.isHoldingReadiness());
    EXPECT_EQ(socket.told, std::uint32_t(EPOLLIN));
  }
}

// A send completed outside an event is reported from a turn of its own; one completed within
// an event, at its end, with no turn more.
TEST_F(SocketTurnsTest, ACompletedSendIsReportedOnce) {
  turns_.reportSendComplete();
  settle();
  EXPECT_EQ(socket_.sendsReported, 1);
  EXPECT_EQ(socket_.eventsEnded, 1);

  turns_.runEvent([&] { turns_.reportSendComplete(); });
  settle();
  EXPECT_EQ(socket_.sendsReported, 2);
  EXPECT_EQ(socket_.eventsEnded, 2);
}

// The queued call goes with the object it was queued on: a socket deleted meanwhile is not
// served.
TEST_F(SocketTurnsTest, ATurnQueuedForADeletedOwnerIsDropped) {
  turns_.raiseDataAvailableLater();
  owner_.reset();
  settle();
  EXPECT_EQ(socket_.bufferedServed, 0);
  EXPECT_EQ(socket_.eventsEnded, 0);
}

// Every event starts with the budget the README promises, whatever the last one spent.
TEST_F(SocketTurnsTest, EachEventHasA64KiBBudget) {
  turns_.runEvent([&] {
    EXPECT_EQ(turns_.budgetLeft(), kTurnBytes);
    turns_.spend(kTurnBytes + 1000);
  });
  turns_.runEvent([&] { EXPECT_EQ(turns_.budgetLeft(), kTurnBytes); });
}

}  // namespace
