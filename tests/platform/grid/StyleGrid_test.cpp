// The grid kit: one-based cells that keep their texts, indents and styles through rewrites of
// other cells, rows and columns; the drawing lock as one model reset; selection; and the
// contextual-menu and cell-action events.
#include "platform/grid/StyleGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

using grid::StyleGrid;

// Each test gets a fresh grid, 600 by 300 pixels, with three columns and two rows; cells are
// addressed as (column, row) counting from 1.
class StyleGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g.resize(600, 300);
    g.setCols(3);
    g.setRows(2);
  }
  // Reads the text of every column in the one-based row through Cell, so the list has g.Cols()
  // entries, three with the fixture's setup.
  QStringList rowTexts(int row) const {
    QStringList texts;
    for (int c = 1; c <= g.Cols(); ++c) texts << g.Cell(c, row).Text();
    return texts;
  }

  StyleGrid g;
};

TEST_F(StyleGridTest, CellsKeepTheirTextsWhenNeighboursChangeLength) {
  struct Write {
    int column;
    const char* text;
    QStringList expected;
  };
  // Applied in order to row 2, each expected list is the whole row after that write and all
  // earlier ones. Texts grow, shrink and empty next to each other, and the last text holds an
  // apostrophe, a two-byte letter and a character outside the 16-bit range.
  const Write writes[] = {
      {2, "middle", {"", "middle", ""}},
      {1, "first", {"first", "middle", ""}},
      {3, "last", {"first", "middle", "last"}},
      {2, "a much longer middle text", {"first", "a much longer middle text", "last"}},
      {2, "", {"first", "", "last"}},
      {1, "f", {"f", "", "last"}},
      {3, "O'Brien \u00e9\U0001F600", {"f", "", "O'Brien \u00e9\U0001F600"}},
      {1, "", {"", "", "O'Brien \u00e9\U0001F600"}},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.text);
    g.WritableCell(w.column, 2).setText(QString::fromUtf8(w.text));
    EXPECT_EQ(rowTexts(2), w.expected);
    // Row 1 must stay empty after every write, so a write never spills into the row above.
    EXPECT_EQ(rowTexts(1), QStringList({"", "", ""}));
  }
}

TEST_F(StyleGridTest, IndentAndStyleBelongToTheirCellAndSurviveTextChanges) {
  // FontBold is set and Mutate called before this style is given to a cell, so cell (1,1) is
  // expected to read bold.
  auto bold = std::make_shared<grid::StyleGridStyle>(QStringLiteral("Arial"), 14);
  bold->FontBold = true;
  bold->Mutate();
  auto plain = std::make_shared<grid::StyleGridStyle>(QStringLiteral("Arial"), 14);
  g.WritableCell(1, 1).setStyle(bold);
  // Indent and style are set before the texts, which are then rewritten longer and shorter, to
  // show the text writes leave them in place.
  g.WritableCell(1, 1).setTopIndent(3);
  g.WritableCell(2, 1).setStyle(plain);
  g.WritableCell(1, 1).setText(QStringLiteral("User Name"));
  g.WritableCell(2, 1).setText(QStringLiteral("Department, a long one"));
  g.WritableCell(1, 1).setText(QStringLiteral("U"));

  EXPECT_EQ(g.Cell(1, 1).TopIndent(), 3);
  EXPECT_EQ(g.Cell(2, 1).TopIndent(), 0);
  EXPECT_TRUE(g.Cell(1, 1).font().bold());
  EXPECT_EQ(g.Cell(1, 1).font().pixelSize(), 14);
  EXPECT_FALSE(g.Cell(2, 1).font().bold());
  EXPECT_EQ(g.Cell(3, 1).font(), g.font());  // no style: the grid's own font
  EXPECT_EQ(g.Cell(1, 1).Text(), "U");
  EXPECT_EQ(g.Cell(2, 1).Text(), "Department, a long one");
  // A style changed after it was assigned does not change cells written before.
  plain->FontBold = true;
  // Mutate after the style was assigned to cell (2,1): the cell still reads not bold.
  plain->Mutate();
  EXPECT_FALSE(g.Cell(2, 1).font().bold());
}

TEST_F(StyleGridTest, OutOfRangeCellsReadEmptyAndIgnoreWrites) {
  g.WritableCell(1, 1).setText(QStringLiteral("kept"));
  // Column 0 and row 0 lie before the one-based start, column 4 and row 3 past the fixture's three
  // columns and two rows, and (-1,-1) is negative on both axes.
  const std::pair<int, int> outside[] = {{0, 1}, {4, 1}, {1, 0}, {1, 3}, {-1, -1}};
  for (const auto& [column, row] : outside) {
    SCOPED_TRACE(testing::Message() << column << "," << row);
    g.WritableCell(column, row).setText(QStringLiteral("x"));
    g.WritableCell(column, row).setTopIndent(5);
    EXPECT_EQ(g.Cell(column, row).Text(), QString());
  }
  // Out-of-range columns ignore a width and read 0, while column 3, the last one, keeps its 50.
  g.Column(4).setWidth(50);
  EXPECT_EQ(g.Column(4).Width(), 0);
  EXPECT_EQ(g.Column(0).Width(), 0);
  g.Column(3).setWidth(50);
  EXPECT_EQ(g.Column(3).Width(), 50);
  EXPECT_EQ(rowTexts(1), QStringList({"kept", "", ""}));
  // Out-of-range writes do not grow the grid.
  EXPECT_EQ(g.Rows(), 2);
}

TEST_F(StyleGridTest, RowsAndColumnsGrowAndShrinkKeepingWhatStays) {
  g.WritableCell(1, 1).setText(QStringLiteral("a"));
  g.WritableCell(3, 2).setText(QStringLiteral("c"));
  // AppendRow adds one empty row at the end, giving 3 rows.
  g.AppendRow();
  EXPECT_EQ(g.Rows(), 3);
  EXPECT_EQ(rowTexts(3), QStringList({"", "", ""}));
  g.setCols(2);
  EXPECT_EQ(rowTexts(2), QStringList({"", ""}));
  // Growing back to four columns brings column 3 back empty: its "c" was lost when setCols(2)
  // dropped the column.
  g.setCols(4);
  EXPECT_EQ(rowTexts(1), QStringList({"a", "", "", ""}));
  EXPECT_EQ(g.Cell(3, 2).Text(), QString());  // dropped with the column
  g.setRows(1);
  EXPECT_EQ(g.Rows(), 1);
  EXPECT_EQ(g.Cell(1, 2).Text(), QString());
  // The model counts from 0, so model index (0,0) is grid cell (1,1).
  EXPECT_EQ(g.model()->rowCount(), 1);
  EXPECT_EQ(g.model()->columnCount(), 4);
  EXPECT_EQ(g.model()->data(g.model()->index(0, 0)).toString(), "a");
}

TEST_F(StyleGridTest, ARefillUnderTheDrawingLockReachesTheViewAsOneReset) {
  int resets = 0;
  int otherChanges = 0;
  QAbstractItemModel* model = g.model();
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++otherChanges; });
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++otherChanges; });
  QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++otherChanges; });

  // Locking also turns off the widget's updates, so nothing is painted while the grid is refilled.
  g.setLockDrawing(true);
  EXPECT_TRUE(g.LockDrawing());
  EXPECT_FALSE(g.updatesEnabled());
  // One row is kept and 100 appended, each with a number written in column 2, giving 101 rows;
  // none of these raise row or data signals while locked.
  g.setRows(1);
  for (int r = 2; r <= 101; ++r) {
    g.AppendRow();
    g.WritableCell(2, r).setText(QString::number(r));
  }
  EXPECT_EQ(g.Cell(2, 101).Text(), "101");  // the kit's own reads see the changes at once
  g.setLockDrawing(false);
  // Unlocking delivers all of the locked changes as one modelReset and turns updates back on.
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(otherChanges, 0);
  EXPECT_TRUE(g.updatesEnabled());
  EXPECT_EQ(model->rowCount(), 101);

  // Unlocked, each change is told to the view as it happens.
  g.AppendRow();
  g.WritableCell(1, 102).setText(QStringLiteral("x"));
  EXPECT_EQ(resets, 1);
  // The append and the write after unlocking raise two of the watched row or data signals and no
  // further reset.
  EXPECT_EQ(otherChanges, 2);
}

TEST_F(StyleGridTest, SelectionNamesTheFirstSelectedCellOrNothing) {
  // Before any selection both read 0, which names no cell since cells count from 1.
  EXPECT_EQ(g.Selection().FirstSelectedColumn(), 0);
  EXPECT_EQ(g.Selection().FirstSelectedRow(), 0);
  int changes = 0;
  // The callback counts three changes: the two selections and the out-of-range selectCell(9, 9),
  // which leaves nothing selected.
  g.onSelectionChanged([&] { ++changes; });
  g.selectCell(3, 2);
  EXPECT_EQ(g.Selection().FirstSelectedColumn(), 3);
  EXPECT_EQ(g.Selection().FirstSelectedRow(), 2);
  g.selectCell(1, 1);
  EXPECT_EQ(g.Selection().FirstSelectedColumn(), 1);
  EXPECT_EQ(g.Selection().FirstSelectedRow(), 1);
  g.selectCell(9, 9);
  EXPECT_EQ(g.Selection().FirstSelectedRow(), 0);
  EXPECT_EQ(changes, 3);
}

// Chooses the item called text in the contextual menu once it shows.
void chooseFromPopupSoon(const QString& text) {
  // QMenu::exec blocks in a nested event loop; a zero timer set before the menu opens fires inside
  // that loop, once the popup is active.
  QTimer::singleShot(0, [text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // If no popup is active when the timer fires, nothing is chosen.
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      // The matching item is made active, and Return then triggers it and closes the menu.
      if (action->text() == text) menu->setActiveAction(action);
    }
    QTest::keyClick(menu, Qt::Key_Return);
  });
}

TEST_F(StyleGridTest, ContextualMenuShowsWhatTheConstructionAddsAndReportsTheChoice) {
  g.show();
  QPoint constructedAt;
  QString chosen;
  bool show = true;
  // The construction gets the menu to fill and the click position in viewport coordinates;
  // returning false declines to show the menu.
  g.onConstructContextualMenu([&](QMenu* base, int x, int y) {
    constructedAt = QPoint(x, y);
    base->addAction(QStringLiteral("Copy"));
    base->addAction(QStringLiteral("Other"));
    return show;
  });
  g.onContextualMenuAction([&](QAction* item) {
    chosen = item->text();
    return true;
  });

  chooseFromPopupSoon(QStringLiteral("Other"));
  // A right click reaches the grid through its viewport.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 12),
                          g.viewport()->mapToGlobal(QPoint(30, 12)));
  // sendEvent is synchronous: it returns only after the menu has been shown, chosen from and
  // closed, so both results are ready below.
  QApplication::sendEvent(g.viewport(), &event);
  EXPECT_EQ(constructedAt, QPoint(30, 12));
  EXPECT_EQ(chosen, "Other");

  // A construction that declines shows no menu and so reports no choice.
  show = false;
  chosen.clear();
  QContextMenuEvent declined(QContextMenuEvent::Mouse, QPoint(5, 5),
                             g.viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(g.viewport(), &declined);
  EXPECT_EQ(chosen, QString());
  // No popup is left open after a declined construction.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(StyleGridTest, DoubleClickRaisesTheCellActionWithItsColumnAndRow) {
  // Three rows are needed so cell (2,3) exists; in the model it is index (2,1), row 2 and column 1
  // counted from 0.
  g.setRows(3);
  g.WritableCell(2, 3).setText(QStringLiteral("hit"));
  g.show();
  QString text;
  int column = 0, row = 0, x = -1, y = -1;
  // The handler gets the cell, its one-based column and row, and the click position relative to
  // the cell's top-left corner, here 7 and 5.
  g.onCellAction([&](const grid::GridCell& cell, int c, int r, int cx, int cy) {
    text = cell.Text();
    column = c;
    row = r;
    x = cx;
    y = cy;
  });
  const QRect cell = g.visualRect(g.model()->index(2, 1));
  QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(7, 5));
  EXPECT_EQ(text, "hit");
  EXPECT_EQ(column, 2);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 5);

  // Below the last row there is no cell to act on.
  column = 0;
  // A point two pixels above the bottom of the viewport lies below the three rows, so the handler
  // is not called and column stays 0.
  QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, QPoint(5, g.viewport()->height() - 2));
  EXPECT_EQ(column, 0);
}

// The grid sits in a window with a line edit after it; keyboard focus needs an active window, so
// the test waits for activation first.
TEST(StyleGridKeyboard, ArrowsMoveBetweenCellsAndTabLeavesTheGrid) {
  QWidget window;
  auto* grid = new StyleGrid(&window);
  grid->setCols(3);
  grid->setRows(3);
  auto* next = new QLineEdit(&window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(0, 0));
  // Right moves the current cell from model column 0 to column 1, while Tab leaves the grid for
  // the line edit rather than moving to the next cell.
  QTest::keyClick(grid, Qt::Key_Right);
  EXPECT_EQ(grid->currentIndex().column(), 1);
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_TRUE(next->hasFocus());
}

}  // namespace
