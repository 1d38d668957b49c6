// Draws the grid's cells straight from the packed rows: background by row parity or the
// selection, then the text in the cell's style, moved down by its top indent and clipped.
#pragma once

#include <QAbstractItemDelegate>

namespace grid {

class StyleGrid;

class StyleGridDelegate : public QAbstractItemDelegate {
  Q_OBJECT
 public:
  explicit StyleGridDelegate(StyleGrid* grid);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  StyleGrid* grid_;
};

}  // namespace grid
