/*
 * Lists the users stored in the KD_User table in a nine-column grid. Row 1 of the grid holds bold
 * headers, which Open writes along with the column widths. Each refill then rebuilds the rows from
 * 2 on. The select is filtered by the search field and ordered by the chosen radio button. Date
 * columns come back from SQL as single numbers and are split into their fields here, without
 * time-zone work. The grid's context menu copies the first selected cell. Done hides the window,
 * and the menu handlers switch to the other admin windows or open the logs folder.
 */
#include "windows/UserListDialog.h"

#include <QAction>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <array>

#include "app/MenuBarMain.h"
#include "common/CommonModule.h"
#include "common/DateTexts.h"
#include "common/UserDatabase.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/widgets/Desktop.h"
#include "platform/framework/widgets/Fonts.h"
#include "platform/sqlite/SQLiteDatabase.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/WindowResources.h"

namespace {

using framework::kLockBottom;
using framework::kLockLeft;
using framework::kLockLeftTop;
using framework::kLockRight;
using framework::kLockTop;

constexpr int kColumnCount = 9;
// The grid is built with two rows; the first refill cuts it back to the header row before adding
// users.
constexpr int kDesignRows = 2;
constexpr int kRowHeight = 24;
constexpr int kTopIndent = 3;
constexpr int kColumnAlignment = grid::kAlignLeft;
constexpr int kGridTextSize = 14;
constexpr int kGreyLevel = 222;
const QString kGridFontName = QStringLiteral("Arial");

struct ColumnSpec {
  const char* header;
  int width;
};
// Each entry gives the header and width of grid column index+1; Open applies them, so they must
// stay in step with kFields.
constexpr std::array<ColumnSpec, kColumnCount> kColumns = {{
    {"User Name", 160},
    {"Department", 160},
    {"Email Address", 250},
    {"Login", 160},
    {"IP Address", 130},
    {"Computer Name", 200},
    {"Computer Signature", 270},
    {"Last Access", 150},
    {"First Access", 150},
}};

// The columns of KD_User shown in grid columns 1 to 9: seven texts, then two dates.
constexpr std::array<const char*, kColumnCount> kFields = {
    "Name",         "Department",   "EmailAddress", "UserLogin",  "LastIPAddress",
    "LastCompName", "LastCompSign", "LastAccess",   "FirstAccess"};
// Indexes 7 and 8 of kFields, LastAccess and FirstAccess, are read as dates; they fill grid
// columns 8 and 9.
constexpr int kFirstDateColumn = 7;  // 0-based

// 9:05 on 5 January 2014 reads "9:05am 5Jan2014"; no date reads as a single blank.
QString accessText(const QTime& time, const QDate& day) {
  return CommonModule::formatTime12(time) + QLatin1Char(' ') + CommonModule::formatCompactDate(day);
}

// A date column as the select reads it. A date in the stored form "yyyy-MM-dd HH:mm:ss" comes
// back as the one number yyyyMMddHHmmss: no text per date and row to hold (the largest part of
// a refill's memory after the shown texts), and nothing to parse. Any other value comes back as
// it is stored.
QString dateColumn(const char* column) {
  const QString name = QLatin1String(column);
  // The GLOB matches exactly the 19-character form. The replaces strip '-', ' ' and ':'; for
  // example, "2014-01-05 09:05:00" becomes "20140105090500", cast to the integer 20140105090500.
  // "AS %1" keeps the column's name, so the lookup by name in refillUserStyleGrid still finds it.
  return QStringLiteral(
             "CASE WHEN %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
             "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]' THEN "
             "CAST(replace(replace(replace(%1, '-', ''), ' ', ''), ':', '') AS INTEGER) "
             "ELSE %1 END AS %1")
      .arg(name);
}

// The date text of a date column. The stored form is local time already: its fields are taken
// as they are, which spares each row the time-zone work of a full date (the largest cost of a
// refill). Any other value goes through the binding's own date reading.
QString accessText(const sqlitekit::DatabaseField& field) {
  const sqlitekit::SQLValue value = field.Value();
  // Any integer is split this way, whether the select made it or it was stored as one. Worked
  // through 20140105090500: year 2014, month 1, day 5, hour 9, minute 5, second 0. Digits that
  // form no valid date or time give the blank text.
  if (const auto* number = std::get_if<qint64>(&value.storage())) {
    const qint64 v = *number;
    const QDate day(int(v / 10000000000), int(v / 100000000 % 100), int(v / 1000000 % 100));
    const QTime time(int(v / 10000 % 100), int(v / 100 % 100), int(v % 100));
    return day.isValid() && time.isValid() ? accessText(time, day) : accessText(QTime(), QDate());
  }
  // A text value that does not read as a date gives the blank text; one that does is shown in
  // local time.
  const QDateTime date = value.toDate();
  if (!date.isValid()) return accessText(QTime(), QDate());
  const QDateTime local = date.toLocalTime();
  return accessText(local.time(), local.date());
}

}  // namespace

UserListDialog* UserListDialog::instance() {
  return framework::WindowInstance<UserListDialog>::instance();
}

#define KD_CONTROL(Type, Name) \
  Type* UserListDialog::Name() const { return control<Type>(QStringLiteral(#Name)); }
KD_CONTROL(grid::StyleGrid, UsersStyleGrid)
KD_CONTROL(QPushButton, DoneButton)
KD_CONTROL(QPushButton, RefreshButton)
KD_CONTROL(QGroupBox, SortByGroupBox)
KD_CONTROL(QRadioButton, UserNameRadioButton)
KD_CONTROL(QRadioButton, FirstAccessRadioButton)
KD_CONTROL(QGroupBox, SearchGroupBox)
KD_CONTROL(framework::TextField, UserSearchTextField)
KD_CONTROL(QLabel, Canvas1)
KD_CONTROL(QPushButton, ShowLogsButton)
KD_CONTROL(QLabel, StatusLabel)
#undef KD_CONTROL

void UserListDialog::Layout() {
  framework::WindowFrame frame;
  frame.title = QStringLiteral("KD User List");
  frame.size = QSize(1000, 518);
  // The window may shrink to 700 by 488 and widen to 1695, and its height has no practical limit.
  frame.minimumSize = QSize(700, 488);
  frame.maximumSize = QSize(1695, 32000);
  applyFrame(frame);
}

void UserListDialog::CreateControls() { _CreateControls0(); }

void UserListDialog::_CreateControls0() {
  auto button = [this](const char* name, const char* caption, QRect rect, unsigned locks) {
    auto* b = addControl<QPushButton>(QString::fromLatin1(name), rect, locks);
    b->setText(QString::fromLatin1(caption));
    b->setFont(framework::systemFont());
    // No default or cancel button: Return and Escape press nothing.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };

  // Locked to all four sides, the grid grows and shrinks with the window.
  auto* users = addControl<grid::StyleGrid>(QStringLiteral("UsersStyleGrid"), {24, 120, 952, 322},
                                            kLockLeft | kLockTop | kLockRight | kLockBottom);
  users->setFont(framework::designFont(kGridFontName, kGridTextSize));
  users->setCols(kColumnCount);
  users->setRows(kDesignRows);
  users->setDefaultRowHeight(kRowHeight);
  users->setCellColors(Qt::white, Qt::white);
  users->setBackColor(QColor(kGreyLevel, kGreyLevel, kGreyLevel));
  users->onContextualMenuAction(
      [this, users](QAction* item) { return UsersStyleGrid_ContextualMenuAction(users, item); });
  users->onConstructContextualMenu([this, users](QMenu* base, int x, int y) {
    return UsersStyleGrid_ConstructContextualMenu(users, base, x, y);
  });
  users->onSelectionChanged([this, users] { UsersStyleGrid_SelectionChanged(users); });
  users->onCellAction(
      [this, users](const grid::GridCell& cell, int x, int y, int cellX, int cellY) {
        UsersStyleGrid_CellAction(users, cell, x, y, cellX, cellY);
      });

  auto* done = button("DoneButton", "Done", {900, 473, 80, 25}, kLockRight | kLockBottom);
  auto* refresh = button("RefreshButton", "Refresh", {377, 52, 80, 20}, kLockLeftTop);

  auto* sortBy = addControl<QGroupBox>(QStringLiteral("SortByGroupBox"), {200, 8, 160, 100});
  sortBy->setTitle(QStringLiteral("Sort by"));
  // The two radio buttons share the group box as parent, so Qt's auto-exclusion lets only one of
  // them be checked at a time.
  auto* byName = addControl<QRadioButton>(QStringLiteral("UserNameRadioButton"), {213, 32, 100, 20},
                                          kLockLeftTop, sortBy);
  byName->setText(QStringLiteral("User Name"));
  byName->setChecked(true);
  auto* byFirst = addControl<QRadioButton>(QStringLiteral("FirstAccessRadioButton"),
                                           {213, 55, 100, 20}, kLockLeftTop, sortBy);
  byFirst->setText(QStringLiteral("First Access"));
  byFirst->setChecked(false);

  auto* search = addControl<QGroupBox>(QStringLiteral("SearchGroupBox"), {22, 8, 160, 100});
  search->setTitle(QStringLiteral("Search"));
  auto* field = addControl<framework::TextField>(QStringLiteral("UserSearchTextField"),
                                                 {39, 41, 92, 22}, kLockLeftTop, search);
  field->setLimitText(0);
  field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    field->setPalette(palette);
  }
  // The search icon: a picture that reacts to nothing and takes no focus.
  loadWindowResources();
  auto* icon =
      addControl<QLabel>(QStringLiteral("Canvas1"), {135, 37, 27, 27}, kLockLeftTop, search);
  icon->setPixmap(QPixmap(QStringLiteral(":/SearchIcon.png")));
  icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon->setAttribute(Qt::WA_TranslucentBackground);
  icon->setFocusPolicy(Qt::NoFocus);

  auto* showLogs = button("ShowLogsButton", "Show Logs", {537, 52, 101, 20}, kLockLeftTop);

  auto* status = addControl<QLabel>(QStringLiteral("StatusLabel"), {20, 475, 841, 20},
                                    kLockLeft | kLockBottom);
  status->setFont(framework::systemFont());
  status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  status->setWordWrap(false);
  status->setTextInteractionFlags(Qt::NoTextInteraction);
  {
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    status->setPalette(palette);
  }

  connect(done, &QPushButton::clicked, this, [this, done] { DoneButton_Action(done); });
  connect(refresh, &QPushButton::clicked, this, [this, refresh] { RefreshButton_Action(refresh); });
  connect(showLogs, &QPushButton::clicked, this,
          [this, showLogs] { ShowLogsButton_Action(showLogs); });

  setFocusOrder({users, done, refresh, byName, byFirst, field, showLogs});
}

void UserListDialog::AddMenuHandlers() {
  addMenuHandler(QStringLiteral("AdminUserList"), [this] { return _AdminUserList_Action(); });
  addMenuHandler(QStringLiteral("AdminSettings"), [this] { return _AdminSettings_Action(); });
  addMenuHandler(QStringLiteral("AdminActivity"), [this] { return _AdminActivity_Action(); });
  addMenuHandler(QStringLiteral("AdminLogsFolder"), [this] { return _AdminLogsFolder_Action(); });
}

void UserListDialog::Event_Open() {
  setMenuBar(MenuBarMain::instance());
  grid::StyleGrid* users = UsersStyleGrid();
  // Grid columns are 1-based and kColumns is 0-based, hence the c - 1.
  for (int c = 1; c <= kColumnCount; ++c) {
    users->Column(c).setWidth(kColumns[c - 1].width);
    users->Column(c).setAlignment(kColumnAlignment);
  }
  auto header = std::make_shared<grid::StyleGridStyle>(kGridFontName, kGridTextSize);
  header->FontBold = true;
  header->Mutate();
  for (int c = 1; c <= kColumnCount; ++c) {
    // Row 1 is the header row; refillUserStyleGrid keeps it and writes users from row 2 on.
    grid::WritableGridCell cell = users->WritableCell(c, 1);
    cell.setText(QString::fromLatin1(kColumns[c - 1].header));
    cell.setTopIndent(kTopIndent);
    cell.setStyle(header);
  }
  // The grid is refilled on every Open, after the headers are in place.
  refreshUserStyleGrid();
}

void UserListDialog::Event_Close() {}

void UserListDialog::refreshUserStyleGrid() {
  // Without an open database the grid keeps the rows it already had.
  if (!CommonModule::openDatabase()) return;

  // The search text is a bound parameter: a name with an apostrophe is found like any other,
  // and no typed text can change the statement. "%" and "_" in it still act as wildcards.
  // Only the shown columns: the others would cost memory for every user and show nothing.
  QString sql = QStringLiteral("SELECT ");
  // Plain columns are named as they stand; from kFirstDateColumn on, each goes through dateColumn.
  for (int c = 0; c < kColumnCount; ++c)
    sql += (c == 0 ? QString() : QStringLiteral(", ")) +
           (c < kFirstDateColumn ? QString(QLatin1String(kFields[c])) : dateColumn(kFields[c]));
  sql += QStringLiteral(" FROM KD_User");
  QList<sqlitekit::SQLValue> params;
  const QString search = UserSearchTextField()->Text();
  if (!search.isEmpty()) {
    sql += QStringLiteral(" WHERE Name LIKE ?");
    // Wrapping the search in '%' matches names that contain it anywhere. SQLite's LIKE ignores
    // case for ASCII letters, so "ann" finds "Joanna".
    params.append(QLatin1Char('%') + search + QLatin1Char('%'));
  }
  // The fallback branch orders by name when neither radio button is checked.
  if (UserNameRadioButton()->isChecked())
    sql += QStringLiteral(" ORDER BY Name");
  else if (FirstAccessRadioButton()->isChecked())
    sql += QStringLiteral(" ORDER BY FirstAccess DESC");
  else
    sql += QStringLiteral(" ORDER BY Name");

  std::unique_ptr<sqlitekit::RecordSet> records =
      CommonModule::KDServerSQLiteDatabase->SQLSelect(sql, params);
  // A failed select also leaves the grid as it was.
  if (!records) return;

  grid::StyleGrid* users = UsersStyleGrid();
  // Drawing stays locked while rows are rebuilt, so the grid is drawn once, at the Refresh below.
  users->setLockDrawing(true);
  // setRows(1) keeps only the header row before the rows are appended.
  users->setRows(1);
  // A single style object is shared by every data cell of this refill.
  auto rowStyle = std::make_shared<grid::StyleGridStyle>(kGridFontName, kGridTextSize);
  rowStyle->Mutate();

  const int count = records->RecordCount();
  // A count of 1 gives "1 record displayed"; 0 or 3 give "0 records displayed" or "3 records
  // displayed".
  StatusLabel()->setText(QString::number(count) + QStringLiteral(" record") +
                         (count == 1 ? QString() : QStringLiteral("s")) +
                         QStringLiteral(" displayed"));

  // Each column's position, looked up once rather than by name for every row.
  std::array<int, kColumnCount> positions{};
  // Field positions are 1-based, and 0 marks a column not yet found. The zero test keeps the first
  // field that matches a name, compared without regard to case.
  for (int i = 1; i <= records->FieldCount(); ++i) {
    const QString name = records->IdxField(i).Name();
    for (int c = 0; c < kColumnCount; ++c) {
      if (positions[c] == 0 && name.compare(QLatin1String(kFields[c]), Qt::CaseInsensitive) == 0)
        positions[c] = i;
    }
  }

  std::array<QString, kColumnCount> texts;
  // Record i fills grid row i + 1, after the header row. Its texts are read before MoveNext leaves
  // the record.
  for (int i = 1; i <= records->RecordCount(); ++i) {
    for (int c = 0; c < kColumnCount; ++c) {
      const sqlitekit::DatabaseField field = records->IdxField(positions[c]);
      texts[c] = c < kFirstDateColumn ? field.StringValue() : accessText(field);
    }
    records->MoveNext();
    users->AppendRow();
    for (int c = 1; c <= kColumnCount; ++c) {
      grid::WritableGridCell cell = users->WritableCell(c, i + 1);
      cell.setText(texts[c - 1]);
      cell.setTopIndent(kTopIndent);
      cell.setStyle(rowStyle);
    }
    framework::backgroundYield();
  }

  // Lifting the lock and calling Refresh draws all the new rows at once.
  users->setLockDrawing(false);
  users->Refresh();
}

bool UserListDialog::UsersStyleGrid_ConstructContextualMenu(grid::StyleGrid*, QMenu* base, int,
                                                            int) {
  base->addAction(QStringLiteral("Copy"));
  return true;
}

bool UserListDialog::UsersStyleGrid_ContextualMenuAction(grid::StyleGrid* grid, QAction* item) {
  // Only the Copy item is handled here; any other item returns false.
  if (!item || item->text().compare(QLatin1String("Copy"), Qt::CaseInsensitive) != 0) return false;
  // The first selected cell, not the one under the mouse; without a selection nothing is copied.
  const grid::GridSelection selection = grid->Selection();
  // A selection index below 1 means nothing is selected; the menu item still counts as handled.
  if (selection.FirstSelectedColumn() < 1 || selection.FirstSelectedRow() < 1) return true;
  framework::setClipboardText(
      grid->Cell(selection.FirstSelectedColumn(), selection.FirstSelectedRow()).Text());
  return true;
}

void UserListDialog::UsersStyleGrid_SelectionChanged(grid::StyleGrid*) {}

void UserListDialog::UsersStyleGrid_CellAction(grid::StyleGrid*, const grid::GridCell&, int x,
                                               int y, int, int) {
  // The click's coordinates reach the monitor only while it is shown.
  MonitorDialog::instance()->WriteMessage(QStringLiteral("Cell hit - X: ") + QString::number(x) +
                                          QStringLiteral(", Y: ") + QString::number(y));
}

// Hiding keeps the grid's rows; the next Open refills them.
void UserListDialog::DoneButton_Action(QPushButton*) { Hide(); }

void UserListDialog::RefreshButton_Action(QPushButton*) { refreshUserStyleGrid(); }

void UserListDialog::ShowLogsButton_Action(QPushButton*) {
  // This and the Admin menu's logs item open the same folder.
  framework::launch(CommonModule::logsFolder);
}

bool UserListDialog::_AdminUserList_Action() {
  UserListDialog::instance()->Show();
  return true;
}

bool UserListDialog::_AdminSettings_Action() {
  MainWindow::instance()->Show();
  return true;
}

bool UserListDialog::_AdminActivity_Action() {
  MonitorDialog::instance()->Show();
  return true;
}

bool UserListDialog::_AdminLogsFolder_Action() {
  framework::launch(CommonModule::logsFolder);
  return true;
}
