/*
 * Turns the grid kit's one-based columns and rows into the model's zero-based ones. GridColumn,
 * GridCell and WritableGridCell subtract 1 and pass the call on to the view or to StyleGridModel.
 * StyleGrid sets up a view without headers, with rows of one fixed height and single-cell
 * selection. It reports the selection and double-clicks in one-based numbers, and passes context
 * menus, selection changes and double-clicks to the handlers a window binds.
 */
#include "platform/grid/StyleGrid.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

#include "platform/grid/StyleGridDelegate.h"

namespace grid {
namespace {

constexpr int kInitialRowHeight = 24;

}  // namespace

int GridColumn::Width() const {
  // Only columns 1 to Cols() are valid: 0 and Cols()+1 read 0 and ignore writes.
  if (column_ < 1 || column_ > grid_->Cols()) return 0;
  return grid_->columnWidth(column_ - 1);
}

void GridColumn::setWidth(int width) {
  if (column_ < 1 || column_ > grid_->Cols()) return;
  grid_->setColumnWidth(column_ - 1, width);
}

// The alignment calls give the column to the model without a range check.
int GridColumn::Alignment() const { return grid_->model_->alignment(column_ - 1); }

void GridColumn::setAlignment(int value) { grid_->model_->setAlignment(column_ - 1, value); }

QString GridCell::Text() const {
  const GridRow* row = grid_->model_->row(row_ - 1);
  // A row the model does not return reads as empty text.
  return row ? row->text(column_ - 1) : QString();
}

int GridCell::TopIndent() const {
  const GridRow* row = grid_->model_->row(row_ - 1);
  return row ? row->topIndent(column_ - 1) : 0;
}

QFont GridCell::font() const {
  const GridRow* row = grid_->model_->row(row_ - 1);
  const QFont* styled = row ? grid_->model_->styleFont(row->styleNumber(column_ - 1)) : nullptr;
  // A style number with no font falls back to the grid's own font.
  return styled ? *styled : grid_->font();
}

void WritableGridCell::setText(const QString& text) {
  writable_->model_->setCellText(row_ - 1, column_ - 1, text);
}

void WritableGridCell::setTopIndent(int indent) {
  writable_->model_->setCellTopIndent(row_ - 1, column_ - 1, indent);
}

void WritableGridCell::setStyle(const StyleGridStylePtr& style) {
  StyleGridModel* model = writable_->model_;
  // The model turns the style into a number, and the cell stores that number.
  model->setCellStyle(row_ - 1, column_ - 1, model->styleNumber(style));
}

StyleGrid::StyleGrid(QWidget* parent) : QTableView(parent), model_(new StyleGridModel(this)) {
  setModel(model_);
  setItemDelegate(new StyleGridDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Every row is as high as the default: the view then never measures rows, whatever their
  // number.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // A minimum of 1 lets the default row height go as low as one pixel.
  verticalHeader()->setMinimumSectionSize(1);
  setDefaultRowHeight(kInitialRowHeight);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // With no edit triggers, the user cannot edit cells; only the program changes them, through
  // WritableCell.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  // The arrows move between cells; Tab moves on to the next control, so that the keyboard can
  // leave the grid.
  setTabKeyNavigation(false);
  // The handler is looked up at each change, so one bound after construction is still called.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (selectionChanged_) selectionChanged_();
  });
}

void StyleGrid::setCols(int columns) { model_->setColumns(columns); }

void StyleGrid::setRows(int rows) { model_->setRows(rows); }

void StyleGrid::AppendRow() { model_->appendRow(); }

int StyleGrid::DefaultRowHeight() const { return verticalHeader()->defaultSectionSize(); }

void StyleGrid::setDefaultRowHeight(int height) { verticalHeader()->setDefaultSectionSize(height); }

GridSelection StyleGrid::Selection() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return GridSelection(0, 0);
  QModelIndex first = selected.first();
  // The indexes may come in any order, so the topmost and then leftmost one is chosen: of (row 2,
  // column 0) and (row 1, column 3), the second wins and gives column 4, row 2.
  for (const QModelIndex& index : selected) {
    if (index.row() < first.row() ||
        (index.row() == first.row() && index.column() < first.column()))
      first = index;
  }
  return GridSelection(first.column() + 1, first.row() + 1);
}

void StyleGrid::selectCell(int column, int row) {
  const QModelIndex at = model_->index(row - 1, column - 1);
  // An out-of-range column or row gives an invalid index.
  if (!at.isValid()) {
    selectionModel()->clearSelection();
    return;
  }
  // ClearAndSelect drops any earlier selection and makes this cell the current one too.
  selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
}

void StyleGrid::setLockDrawing(bool locked) {
  // Setting the same value twice does nothing, so every beginBatch is matched by exactly one
  // endBatch.
  if (locked == locked_) return;
  locked_ = locked;
  if (locked) {
    setUpdatesEnabled(false);
    model_->beginBatch();
  } else {
    // The batch ends before updates are enabled again, so the first repaint shows all the changes
    // together.
    model_->endBatch();
    setUpdatesEnabled(true);
  }
}

void StyleGrid::Refresh() { viewport()->update(); }

void StyleGrid::setCellColors(const QColor& odd, const QColor& even) {
  oddColor_ = odd;
  evenColor_ = even;
  viewport()->update();
}

void StyleGrid::setBackColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  setPalette(p);
}

// With one-based rows, rows 1, 3, 5 and so on get the odd colour.
QColor StyleGrid::cellColor(int row) const { return row % 2 == 1 ? oddColor_ : evenColor_; }

void StyleGrid::contextMenuEvent(QContextMenuEvent* event) {
  // Without a bound handler, no menu is shown.
  if (!constructContextualMenu_) return;
  QMenu base(this);
  if (!constructContextualMenu_(&base, event->pos().x(), event->pos().y())) return;
  QAction* chosen = base.exec(event->globalPos());
  // chosen is null when the menu is dismissed; the handler's return value is not used.
  if (chosen && contextualMenuAction_) contextualMenuAction_(chosen);
}

void StyleGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class runs first, so the clicked cell is already selected when the handler runs.
  QTableView::mouseDoubleClickEvent(event);
  const QPoint pos = event->position().toPoint();
  const QModelIndex at = indexAt(pos);
  if (!at.isValid() || !cellAction_) return;
  const QRect cell = visualRect(at);
  // The last two numbers are the click's distance from the cell's top-left corner.
  cellAction_(Cell(at.column() + 1, at.row() + 1), at.column() + 1, at.row() + 1,
              pos.x() - cell.left(), pos.y() - cell.top());
}

}  // namespace grid
