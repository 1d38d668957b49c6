/*
 * Paints each cell straight from the model's packed row rather than through data(): first the
 * background, then the text in the cell's style font. sizeHint gives every cell its column's width
 * and the grid's default row height, whatever the cell holds.
 */
#include "platform/grid/StyleGridDelegate.h"

#include <QPainter>

#include "platform/grid/StyleGrid.h"

namespace grid {
namespace {

// Room between a cell's side edges and its text.
constexpr int kTextMargin = 4;

// Maps the kit's alignment value to a Qt horizontal flag; any value other than center or right
// gives left.
Qt::Alignment horizontalAlignment(int value) {
  switch (value) {
    case kAlignCenter:
      return Qt::AlignHCenter;
    case kAlignRight:
      return Qt::AlignRight;
    default:
      return Qt::AlignLeft;
  }
}

}  // namespace

StyleGridDelegate::StyleGridDelegate(StyleGrid* grid) : QAbstractItemDelegate(grid), grid_(grid) {}

void StyleGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const StyleGridModel* model = grid_->gridModel();
  const GridRow* row = model->row(index.row());
  // A row index out of range paints nothing, not even the background.
  if (!row) return;
  const int column = index.column();
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette::ColorGroup group =
      (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
  // cellColor is handed the row as a 1-based number, hence the + 1.
  painter->fillRect(option.rect, selected ? option.palette.color(group, QPalette::Highlight)
                                          : grid_->cellColor(index.row() + 1));
  const QString text = row->text(column);
  // An empty cell stops after the background and skips the font lookup and the painter save and
  // restore.
  if (text.isEmpty()) return;
  const QFont* font = model->styleFont(row->styleNumber(column));
  painter->save();
  // Style number 0, or a number the model has no font for, falls back to the view's font.
  painter->setFont(font ? *font : option.font);
  painter->setPen(
      option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  const QRect area = option.rect.adjusted(kTextMargin, row->topIndent(column), -kTextMargin, 0);
  // Clipping to the whole cell keeps text that a large top indent pushes down, or that is wider
  // than the column, off the neighbouring cells.
  painter->setClipRect(option.rect);
  painter->drawText(
      area, horizontalAlignment(model->alignment(column)) | Qt::AlignTop | Qt::TextSingleLine,
      text);
  painter->restore();
}

QSize StyleGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  return QSize(grid_->columnWidth(index.column()), grid_->DefaultRowHeight());
}

}  // namespace grid
