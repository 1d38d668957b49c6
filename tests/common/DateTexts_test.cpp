// The module's date and time texts.
#include "common/DateTexts.h"

#include <gtest/gtest.h>

namespace {

// Midnight and noon read as 12am and 12pm, and seconds are dropped (23:59:59 gives 11:59pm). The
// year 999 pads to 0999 in the compact text, while 12345 keeps its last four digits there (2345)
// and its last two in the stamp (45). The log timestamp prints the whole year.
TEST(DateTextsTest, TextsOfDates) {
  struct Case {
    QDateTime date;
    const char* compact;
    const char* stamp;
    const char* time12;
    const char* logTimestamp;
  };
  const Case cases[] = {
      {QDateTime(QDate(2014, 1, 5), QTime(9, 5)), "5Jan2014", "5Jan14", "9:05am",
       "9:05am 5Jan2014"},
      {QDateTime(QDate(2005, 3, 1), QTime(0, 5)), "1Mar2005", "1Mar05", "12:05am",
       "12:05am 1Mar2005"},
      {QDateTime(QDate(2020, 2, 29), QTime(0, 0)), "29Feb2020", "29Feb20", "12:00am",
       "12:00am 29Feb2020"},
      {QDateTime(QDate(2019, 6, 30), QTime(12, 0)), "30Jun2019", "30Jun19", "12:00pm",
       "12:00pm 30Jun2019"},
      {QDateTime(QDate(2019, 7, 4), QTime(12, 30)), "4Jul2019", "4Jul19", "12:30pm",
       "12:30pm 4Jul2019"},
      {QDateTime(QDate(2031, 12, 31), QTime(23, 59, 59)), "31Dec2031", "31Dec31", "11:59pm",
       "11:59pm 31Dec2031"},
      {QDateTime(QDate(999, 12, 31), QTime(13, 7)), "31Dec0999", "31Dec99", "1:07pm",
       "1:07pm 31Dec999"},
      {QDateTime(QDate(12345, 10, 10), QTime(10, 10)), "10Oct2345", "10Oct45", "10:10am",
       "10:10am 10Oct12345"},
  };
  for (const Case& c : cases) {
    // The log timestamp differs on every row, so the trace names the failing case.
    SCOPED_TRACE(c.logTimestamp);
    EXPECT_EQ(CommonModule::formatCompactDate(c.date), QString::fromLatin1(c.compact));
    EXPECT_EQ(CommonModule::logFileDateStamp(c.date), QString::fromLatin1(c.stamp));
    EXPECT_EQ(CommonModule::formatTime12(c.date), QString::fromLatin1(c.time12));
    EXPECT_EQ(CommonModule::formatLogTimestamp(c.date), QString::fromLatin1(c.logTimestamp));
  }
}

// The clock to the second follows the system clock across a change of second (the first
// reading of a second is kept for the later ones), in local time; a test clock is cut to it.
TEST(DateTextsTest, CurrentSecondFollowsTheClock) {
  // The loop reads the real clock, so no test clock may be set. The fixture's clock is not used
  // here (TEST, not TEST_F).
  ASSERT_FALSE(CommonModule::clockSource);
  const qint64 start = QDateTime::currentSecsSinceEpoch();
  const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(3);
  qint64 seen = start;
  // The loop polls until a later second shows up or three seconds pass. Each reading must lie
  // between the epoch seconds read just before and after it: with before = after = 100, the
  // reading must be 100.
  while (seen <= start && QDateTime::currentDateTimeUtc() < deadline) {
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QDateTime now = CommonModule::currentSecond();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_GE(now.toSecsSinceEpoch(), before);
    ASSERT_LE(now.toSecsSinceEpoch(), after);
    ASSERT_EQ(now.timeSpec(), Qt::LocalTime);
    ASSERT_EQ(now.time().msec(), 0);
    seen = now.toSecsSinceEpoch();
  }
  EXPECT_GT(seen, start);

  // The 999 ms are cut, not rounded: 9:05:30.999 gives 9:05:30.
  const QDateTime fixed(QDate(2014, 1, 5), QTime(9, 5, 30, 999));
  CommonModule::clockSource = [fixed] { return fixed; };
  EXPECT_EQ(CommonModule::currentSecond(), QDateTime(QDate(2014, 1, 5), QTime(9, 5, 30)));
  // Cleared so that later tests see the system clock.
  CommonModule::clockSource = nullptr;
}

TEST(DateTextsTest, NilDatesAndOtherMonthsGiveEmptyText) {
  const QDateTime nil;
  EXPECT_TRUE(CommonModule::formatCompactDate(nil).isEmpty());
  EXPECT_TRUE(CommonModule::logFileDateStamp(nil).isEmpty());
  EXPECT_TRUE(CommonModule::formatTime12(nil).isEmpty());
  EXPECT_TRUE(CommonModule::formatLogTimestamp(nil).isEmpty());
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(CommonModule::monthAbbreviation(m), QString::fromLatin1(months[m - 1]));
  }
  // Months outside 1 to 12, including 0 and negatives, give empty text rather than an error.
  for (int m : {0, 13, -1}) EXPECT_TRUE(CommonModule::monthAbbreviation(m).isEmpty());
}

}  // namespace
