// The user list on a real user database in a temporary data folder: search and sort, the count
// line, the nine columns, Copy, the cell-action line, Done against the close box, and Refresh.
#include "windows/UserListDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "common/CommonModule.h"
#include "common/UserDatabase.h"
#include "platform/framework/widgets/Desktop.h"
#include "platform/sqlite/SQLiteDatabase.h"
#include "support/TestEnvironment.h"
#include "windows/MonitorDialog.h"

namespace {

// Name, then the day of January 2014 of the first access (the order of registration).
const std::pair<const char*, int> kUsers[] = {
    {"Zoe", 1},     {"Anna Smith", 2}, {"dora", 3},        {"Carl Smithers", 4},
    {"O'Brien", 5}, {"\u00c9ric", 6},  {"alice smidt", 7}, {"Bob Smooth", 8},
    {"Eve", 9},     {"Hal", 10},       {"Gina", 11},       {"Frank", 12},
};

// A data folder with a user database of the twelve users above, and no user list window yet.
class UserListDialogTest : public ::testing::Test {
 protected:
  // Order matters: any window left by an earlier test is closed before its database is dropped.
  // The preference folder is pointed at the temporary directory before openDatabase, so the
  // database is made there and starts empty of users. Each of the twelve users in kUsers is then
  // added.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    CommonModule::platformEOL = QString(QChar(13));
    closeUserList();
    resetDatabase();
    dataFolder_ = framework::FolderItem(dir_.path());
    savedPrefFolder_ = CommonModule::neighbours::prefFolder;
    // The lambda captures this, so the saved function must be put back in TearDown before the
    // fixture is destroyed.
    CommonModule::neighbours::prefFolder = [this] { return dataFolder_; };
    ASSERT_TRUE(CommonModule::openDatabase());
    // Each user's first access is the day given, so first-access order is kUsers order. Frank, on
    // day 12, is the newest and Zoe, on day 1, the oldest.
    for (const auto& [name, day] : kUsers) addUser(QString::fromUtf8(name), day);
  }

  // The database is closed before the folder function is restored, so nothing opened by this test
  // outlives its temporary directory.
  void TearDown() override {
    closeUserList();
    resetDatabase();
    CommonModule::neighbours::prefFolder = savedPrefFolder_;
  }

  // close only schedules the deletion; sending the posted DeferredDelete events destroys the
  // window now, so the next instance() builds a fresh one. The pointer is empty when no window was
  // ever made.
  static void closeUserList() {
    QPointer<UserListDialog> live = framework::WindowInstance<UserListDialog>::liveWindow();
    if (!live) return;
    live->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The null check covers the first SetUp, when no database has been opened yet.
  static void resetDatabase() {
    if (CommonModule::KDServerSQLiteDatabase) CommonModule::KDServerSQLiteDatabase->Close();
    CommonModule::KDServerSQLiteDatabase.reset();
  }

  static void addUser(const QString& name, int day, const QString& lastAccess = {}) {
    const QString first = QStringLiteral("2014-01-%1 09:05:00").arg(day, 2, 10, QLatin1Char('0'));
    ASSERT_TRUE(CommonModule::KDServerSQLiteDatabase->SQLExecute(
        QStringLiteral("INSERT INTO KD_User (UserDetailID, Name, Department, EmailAddress, "
                       "UserLogin, LastIPAddress, LastCompName, LastCompSign, LastInstallationID, "
                       "LastAccess, FirstAccess) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
        {QStringLiteral("detail"), name, name + QStringLiteral(" dept"),
         name + QStringLiteral("@example.com"), name + QStringLiteral(" login"),
         QStringLiteral("192.168.1.%1").arg(day), name + QStringLiteral("-PC"),
         name + QStringLiteral(" sign"), QStringLiteral("install"),
         lastAccess.isNull() ? QStringLiteral("2014-02-01 13:30:00") : lastAccess, first}))
        << qPrintable(CommonModule::KDServerSQLiteDatabase->ErrorMessage());
  }

  // Rows and columns count from 1, and row 1 is the header, so user rows run from 2 to Rows()
  // inclusive. Column 1 holds the user name.
  static QStringList names(UserListDialog* list) {
    QStringList shown;
    grid::StyleGrid* g = list->UsersStyleGrid();
    for (int r = 2; r <= g->Rows(); ++r) shown << g->Cell(1, r).Text();
    return shown;
  }
  // Setting the text and the radio button changes no rows by itself; only the Refresh click
  // reloads the grid.
  static void search(UserListDialog* list, const QString& text, bool byFirstAccess) {
    list->UserSearchTextField()->setText(text);
    (byFirstAccess ? list->FirstAccessRadioButton() : list->UserNameRadioButton())
        ->setChecked(true);
    list->RefreshButton()->click();
  }

  QTemporaryDir dir_;
  framework::FolderItem dataFolder_;
  std::function<framework::FolderItem()> savedPrefFolder_;
};

// The name order puts every uppercase ASCII name before the lowercase ones, and É after all of
// them. Newest first is kUsers reversed: Frank (day 12) down to Zoe (day 1).
TEST_F(UserListDialogTest, SearchAndSortSelectAndOrderTheRows) {
  const QStringList byName = {"Anna Smith", "Bob Smooth",  "Carl Smithers", "Eve",
                              "Frank",      "Gina",        "Hal",           "O'Brien",
                              "Zoe",        "alice smidt", "dora",          "\u00c9ric"};
  const QStringList newestFirst = {"Frank",         "Gina",        "Hal",        "Eve",
                                   "Bob Smooth",    "alice smidt", "\u00c9ric",  "O'Brien",
                                   "Carl Smithers", "dora",        "Anna Smith", "Zoe"};
  struct Case {
    const char* search;
    bool byFirstAccess;
    QStringList expected;
    const char* status;
  };
  // The search is a substring match. Case is ignored for ASCII letters only. % stands for any run
  // of characters and _ for exactly one, so "Sm_th" misses "Bob Smooth". A quote is matched as a
  // character, so the quoted OR text finds no row rather than all twelve.
  const Case cases[] = {
      {"", false, byName, "12 records displayed"},
      {"", true, newestFirst, "12 records displayed"},
      {"smi", false, {"Anna Smith", "Carl Smithers", "alice smidt"}, "3 records displayed"},
      {"SMI", false, {"Anna Smith", "Carl Smithers", "alice smidt"}, "3 records displayed"},
      {"smi", true, {"alice smidt", "Carl Smithers", "Anna Smith"}, "3 records displayed"},
      {"Sm%th", false, {"Anna Smith", "Bob Smooth", "Carl Smithers"}, "3 records displayed"},
      {"Sm_th", false, {"Anna Smith", "Carl Smithers"}, "2 records displayed"},
      {"smith ", false, {}, "0 records displayed"},  // not trimmed
      {"O'Brien", false, {"O'Brien"}, "1 record displayed"},
      {"'", true, {"O'Brien"}, "1 record displayed"},
      {"%' OR '1'='1", false, {}, "0 records displayed"},
      {"\u00c9ric", false, {"\u00c9ric"}, "1 record displayed"},
      {"\u00e9ric", false, {}, "0 records displayed"},  // only ASCII letters ignore case
      {"zoe", false, {"Zoe"}, "1 record displayed"},
  };
  // One window serves every case; each search replaces all user rows but leaves the header row.
  UserListDialog* list = UserListDialog::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.search << (c.byFirstAccess ? " newest first" : ""));
    search(list, QString::fromUtf8(c.search), c.byFirstAccess);
    EXPECT_EQ(names(list), c.expected);
    EXPECT_EQ(list->StatusLabel()->text(), c.status);
    EXPECT_EQ(list->UsersStyleGrid()->Cell(1, 1).Text(), "User Name");
  }
}

// instance() builds the window hidden but already filled: 13 rows are one header row plus the
// twelve users.
TEST_F(UserListDialogTest, OpenSetsUpTheHeaderAndFillsTheNineColumns) {
  UserListDialog* list = UserListDialog::instance();
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(list->windowTitle(), "KD User List");
  EXPECT_EQ(list->StatusLabel()->text(), "12 records displayed");
  grid::StyleGrid* g = list->UsersStyleGrid();
  EXPECT_EQ(g->Cols(), 9);
  EXPECT_EQ(g->Rows(), 13);
  EXPECT_EQ(g->DefaultRowHeight(), 24);

  const QStringList headers = {"User Name",   "Department",    "Email Address",      "Login",
                               "IP Address",  "Computer Name", "Computer Signature", "Last Access",
                               "First Access"};
  const int widths[] = {160, 160, 250, 160, 130, 200, 270, 150, 150};
  // Anna is registered on day 2, so she has IP .2 and first access "9:05am 2Jan2014". The last
  // access is addUser's default, shown in hour:minute am/pm form followed by day, month and year
  // with no separators.
  const QStringList anna = {"Anna Smith",       "Anna Smith dept", "Anna Smith@example.com",
                            "Anna Smith login", "192.168.1.2",     "Anna Smith-PC",
                            "Anna Smith sign",  "1:30pm 1Feb2014", "9:05am 2Jan2014"};
  for (int c = 1; c <= 9; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(g->Column(c).Width(), widths[c - 1]);
    EXPECT_EQ(g->Column(c).Alignment(), 1);
    EXPECT_EQ(g->Cell(c, 1).Text(), headers[c - 1]);
    EXPECT_TRUE(g->Cell(c, 1).font().bold());
    EXPECT_EQ(g->Cell(c, 2).Text(), anna[c - 1]);
    EXPECT_FALSE(g->Cell(c, 2).font().bold());
    EXPECT_EQ(g->Cell(c, 2).font().family(), g->Cell(c, 1).font().family());
    // Row 13 is the last user row; header and user rows share the same top indent.
    EXPECT_EQ(g->Cell(c, 13).TopIndent(), 3);
    EXPECT_EQ(g->Cell(c, 1).TopIndent(), 3);
  }
  EXPECT_TRUE(list->UserNameRadioButton()->isChecked());
  EXPECT_FALSE(list->FirstAccessRadioButton()->isChecked());
  EXPECT_EQ(list->UserSearchTextField()->Text(), QString());
  EXPECT_FALSE(list->Canvas1()->pixmap().isNull());
}

// Space or T may separate date and time, and fractional seconds are dropped. A bare date shows as
// midnight, and hour 0 and hour 12 show as 12am and 12pm. An impossible day or hour, a non-digit,
// or a one-digit seconds field shows a single space. Column 9 keeps Zoe's first access, day 1.
TEST_F(UserListDialogTest, DatesInEveryStoredFormAndNoDateAsABlank) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"2014-03-04 17:45:10", "5:45pm 4Mar2014"},
      {"2014-03-04 00:05:00", "12:05am 4Mar2014"},
      {"2014-03-04 12:30:00", "12:30pm 4Mar2014"},
      {"2014-03-04T17:45:10", "5:45pm 4Mar2014"},
      {"2014-03-04 17:45:10.250", "5:45pm 4Mar2014"},
      {"2014-03-04", "12:00am 4Mar2014"},
      {"0999-12-31 23:59:59", "11:59pm 31Dec0999"},
      {"not a date", " "},
      {"", " "},
      {"2014-02-30 10:00:00", " "},
      {"2014-03-04 24:00:00", " "},
      {"2014-03-04 1x:00:00", " "},
      {"2014-03-04 17:45:1", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(CommonModule::KDServerSQLiteDatabase->SQLExecute(
        QStringLiteral("UPDATE KD_User SET LastAccess = ? WHERE Name = 'Zoe'"),
        {QString::fromLatin1(c.stored)}));
    UserListDialog* list = UserListDialog::instance();
    search(list, QStringLiteral("Zoe"), false);
    ASSERT_EQ(names(list), QStringList{"Zoe"});
    EXPECT_EQ(list->UsersStyleGrid()->Cell(8, 2).Text(), c.shown);
    EXPECT_EQ(list->UsersStyleGrid()->Cell(9, 2).Text(), "9:05am 1Jan2014");
  }
}

// After the rename the next select fails. The rows keep the "smi" name order rather than the
// newest-first order that was asked for, and the count line keeps 3.
TEST_F(UserListDialogTest, AFailedSelectLeavesTheRowsAndCountLineAsTheyWere) {
  UserListDialog* list = UserListDialog::instance();
  search(list, QStringLiteral("smi"), false);
  ASSERT_TRUE(CommonModule::KDServerSQLiteDatabase->SQLExecute(
      QStringLiteral("ALTER TABLE KD_User RENAME TO KD_Gone")));
  search(list, QString(), true);
  EXPECT_EQ(names(list), QStringList({"Anna Smith", "Carl Smithers", "alice smidt"}));
  EXPECT_EQ(list->StatusLabel()->text(), "3 records displayed");
}

// The menu built on the grid holds one "Copy" item. The action is matched by its text ignoring
// case. The clipboard is set to "before" each time, so an action that copies nothing leaves it
// unchanged. Row 13 in name order is Éric, whose first access is day 6.
TEST_F(UserListDialogTest, CopyPutsTheFirstSelectedCellOnTheClipboard) {
  UserListDialog* list = UserListDialog::instance();
  grid::StyleGrid* g = list->UsersStyleGrid();
  QMenu base;
  EXPECT_TRUE(list->UsersStyleGrid_ConstructContextualMenu(g, &base, 10, 10));
  ASSERT_EQ(base.actions().size(), 1);
  EXPECT_EQ(base.actions().first()->text(), "Copy");

  QAction copy(QStringLiteral("Copy"));
  QAction lowerCopy(QStringLiteral("copy"));
  QAction other(QStringLiteral("Paste"));
  struct Case {
    int column;
    int row;
    QAction* item;
    const char* clipboard;
  };
  const Case cases[] = {
      {3, 2, &copy, "Anna Smith@example.com"},
      {1, 1, &copy, "User Name"},  // the header row copies like any other
      {9, 13, &lowerCopy, "9:05am 6Jan2014"},
      {2, 2, &other, "before"},
      {0, 0, &copy, "before"},  // no selection: nothing is copied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.column << "," << c.row << " " << c.item->text().toStdString());
    framework::setClipboardText(QStringLiteral("before"));
    g->selectCell(c.column, c.row);
    list->UsersStyleGrid_ContextualMenuAction(g, c.item);
    EXPECT_EQ(framework::clipboardText(), c.clipboard);
  }
}

// The model index counts from 0 (row 1, column 2), while the grid and the monitor count from 1
// with the header as row 1, giving X 3, Y 2. The monitor is cleared first so the message is its
// only line, and the double click leaves the cell's text unchanged.
TEST_F(UserListDialogTest, DoubleClickedCellIsReportedOnTheVisibleMonitor) {
  MonitorDialog* monitor = MonitorDialog::instance();
  monitor->Show();
  monitor->ClearMonButton()->click();
  UserListDialog* list = UserListDialog::instance();
  list->Show();
  grid::StyleGrid* g = list->UsersStyleGrid();
  const QRect cell = g->visualRect(g->model()->index(1, 2));
  QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(monitor->MsgField()->Text(), "Cell hit - X: 3, Y: 2\n");
  EXPECT_EQ(g->Cell(3, 2).Text(), "Anna Smith@example.com");
  monitor->Hide();
}

// Done only hides the window: the same instance keeps its search text, radio choice and rows, so
// Smitty, added while hidden, is not listed. Closing destroys the window, and the fresh one starts
// with an empty search by name and loads all 13 users, giving 14 rows.
TEST_F(UserListDialogTest, DoneKeepsEverythingWhileTheCloseBoxMakesAFreshWindow) {
  UserListDialog* list = UserListDialog::instance();
  list->Show();
  search(list, QStringLiteral("smi"), true);
  list->DoneButton()->click();
  EXPECT_FALSE(list->isVisible());
  addUser(QStringLiteral("Smitty"), 25);  // not shown until a refresh
  EXPECT_EQ(UserListDialog::instance(), list);
  list->Show();
  EXPECT_EQ(list->UserSearchTextField()->Text(), "smi");
  EXPECT_TRUE(list->FirstAccessRadioButton()->isChecked());
  EXPECT_EQ(names(list), QStringList({"alice smidt", "Carl Smithers", "Anna Smith"}));

  QPointer<UserListDialog> old = list;
  EXPECT_TRUE(list->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
  UserListDialog* fresh = UserListDialog::instance();
  EXPECT_EQ(fresh->UserSearchTextField()->Text(), QString());
  EXPECT_TRUE(fresh->UserNameRadioButton()->isChecked());
  EXPECT_EQ(fresh->UsersStyleGrid()->Rows(), 14);
  EXPECT_EQ(fresh->StatusLabel()->text(), "13 records displayed");
  EXPECT_TRUE(fresh->handleMenuItem(QStringLiteral("AdminUserList")));  // bound again
  EXPECT_TRUE(fresh->isVisible());
}

// Newcomer is registered on day 28. By name it falls between Hal and O'Brien at index 7; newest
// first it comes first.
TEST_F(UserListDialogTest, RefreshShowsAUserRegisteredSinceTheLastRefresh) {
  UserListDialog* list = UserListDialog::instance();
  list->Show();
  addUser(QStringLiteral("Newcomer"), 28);
  EXPECT_FALSE(names(list).contains("Newcomer"));
  list->RefreshButton()->click();
  EXPECT_EQ(names(list).value(7), "Newcomer");
  EXPECT_EQ(list->StatusLabel()->text(), "13 records displayed");
  list->FirstAccessRadioButton()->setChecked(true);
  list->RefreshButton()->click();
  EXPECT_EQ(names(list).value(0), "Newcomer");
}

// Positions are taken in content-area coordinates. The resize may take effect later, so the check
// waits up to 1000 until the content area has grown by 100×50. The grid then grows by exactly that
// amount in both directions.
TEST_F(UserListDialogTest, ControlsFollowTheWindowThroughTheirAnchors) {
  UserListDialog* list = UserListDialog::instance();
  list->Show();
  auto inContent = [list](QWidget* w) {
    return QRect(w->mapTo(list->contentArea(), QPoint(0, 0)), w->size());
  };
  EXPECT_EQ(list->minimumWidth(), 700);
  EXPECT_EQ(list->maximumWidth(), 1695);
  EXPECT_EQ(inContent(list->UsersStyleGrid()), QRect(24, 120, 952, 322));
  EXPECT_EQ(inContent(list->UserSearchTextField()), QRect(39, 41, 92, 22));
  EXPECT_EQ(inContent(list->FirstAccessRadioButton()), QRect(213, 55, 100, 20));
  const QSize grown = list->contentArea()->size() + QSize(100, 50);
  list->resize(list->size() + QSize(100, 50));
  testsupport::waitUntil([&] { return list->contentArea()->size() == grown; }, 1000);
  EXPECT_EQ(inContent(list->UsersStyleGrid()), QRect(24, 120, 1052, 372));
  EXPECT_EQ(inContent(list->DoneButton()), QRect(1000, 523, 80, 25));
  EXPECT_EQ(inContent(list->StatusLabel()), QRect(20, 525, 841, 20));
  EXPECT_EQ(inContent(list->RefreshButton()), QRect(377, 52, 80, 20));
  EXPECT_EQ(inContent(list->ShowLogsButton()), QRect(537, 52, 101, 20));
}

}  // namespace
