// The grid kit's grid: text cells in one-based columns and rows, each with a top indent and a
// style, column widths and alignments, a drawing lock and the events a window binds. A
// QTableView over StyleGridModel; the kit's own header is off, so row 1 is an ordinary row
// that a window may use as its header row.
#pragma once

#include <QColor>
#include <QTableView>
#include <functional>

#include "platform/grid/StyleGridModel.h"
#include "platform/grid/StyleGridStyle.h"

class QMenu;
class QAction;

namespace grid {

class StyleGrid;

// The kit's column alignment values.
enum ColumnAlignment : int { kAlignDefault = 0, kAlignLeft = 1, kAlignCenter = 2, kAlignRight = 3 };

// A column of the grid (Column(n)); out of range it reads 0 and ignores writes.
class GridColumn {
 public:
  GridColumn(StyleGrid* grid, int column) : grid_(grid), column_(column) {}
  int Width() const;
  void setWidth(int width);
  int Alignment() const;
  void setAlignment(int value);

 private:
  StyleGrid* grid_;
  int column_;
};

// A cell to read (Cell(column, row)); out of range it is empty.
class GridCell {
 public:
  GridCell(const StyleGrid* grid, int column, int row) : grid_(grid), column_(column), row_(row) {}
  int column() const { return column_; }
  int row() const { return row_; }
  QString Text() const;
  int TopIndent() const;
  // The font the cell is drawn with when it has a style; the grid's font otherwise.
  QFont font() const;

 protected:
  const StyleGrid* grid_;
  int column_;
  int row_;
};

// A cell to write (WritableCell(column, row)); writes out of range do nothing.
class WritableGridCell : public GridCell {
 public:
  WritableGridCell(StyleGrid* grid, int column, int row)
      : GridCell(grid, column, row), writable_(grid) {}
  void setText(const QString& text);
  void setTopIndent(int indent);
  void setStyle(const StyleGridStylePtr& style);

 private:
  StyleGrid* writable_;
};

// The selection's first cell; 0 and 0 when no cell is selected.
class GridSelection {
 public:
  GridSelection(int column, int row) : column_(column), row_(row) {}
  int FirstSelectedColumn() const { return column_; }
  int FirstSelectedRow() const { return row_; }

 private:
  int column_;
  int row_;
};

class StyleGrid : public QTableView {
  Q_OBJECT
 public:
  // Receives the base menu and the mouse position in the grid; true shows the menu.
  using ConstructContextualMenuHandler = std::function<bool(QMenu* base, int x, int y)>;
  using ContextualMenuActionHandler = std::function<bool(QAction* item)>;
  using SelectionChangedHandler = std::function<void()>;
  // Receives the cell and four numbers: its column and row (one-based) and the position of
  // the click inside the cell.
  using CellActionHandler =
      std::function<void(const GridCell& cell, int column, int row, int x, int y)>;

  explicit StyleGrid(QWidget* parent = nullptr);

  int Cols() const { return model_->columns(); }
  void setCols(int columns);
  // The number of rows, row 1 included. Fewer rows drop the rows at the end; more rows add
  // empty ones.
  int Rows() const { return model_->rows(); }
  void setRows(int rows);
  // Adds one empty row at the end.
  void AppendRow();
  int DefaultRowHeight() const;
  void setDefaultRowHeight(int height);

  GridColumn Column(int column) { return GridColumn(this, column); }
  WritableGridCell WritableCell(int column, int row) { return WritableGridCell(this, column, row); }
  GridCell Cell(int column, int row) const { return GridCell(this, column, row); }
  GridSelection Selection() const;
  // Selects one cell (one-based); out of range clears the selection.
  void selectCell(int column, int row);

  // True: nothing is drawn and the view learns of no change until set False again, when it
  // takes over all changes at once.
  bool LockDrawing() const { return locked_; }
  void setLockDrawing(bool locked);
  // Redraws the grid, erasing first.
  void Refresh();

  // The colours of the cells of odd and even rows (row 1 is odd) and of the area beyond them.
  void setCellColors(const QColor& odd, const QColor& even);
  void setBackColor(const QColor& color);
  QColor cellColor(int row) const;

  void onConstructContextualMenu(ConstructContextualMenuHandler handler) {
    constructContextualMenu_ = std::move(handler);
  }
  void onContextualMenuAction(ContextualMenuActionHandler handler) {
    contextualMenuAction_ = std::move(handler);
  }
  void onSelectionChanged(SelectionChangedHandler handler) {
    selectionChanged_ = std::move(handler);
  }
  void onCellAction(CellActionHandler handler) { cellAction_ = std::move(handler); }

  StyleGridModel* gridModel() const { return model_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  friend class GridColumn;
  friend class GridCell;
  friend class WritableGridCell;

  StyleGridModel* model_;
  QColor oddColor_ = Qt::white;
  QColor evenColor_ = Qt::white;
  bool locked_ = false;
  ConstructContextualMenuHandler constructContextualMenu_;
  ContextualMenuActionHandler contextualMenuAction_;
  SelectionChangedHandler selectionChanged_;
  CellActionHandler cellAction_;
};

}  // namespace grid
