/*
 * Keeps the grid's rows as packed GridRow values and serves them to views. Text writes collect in
 * pendingTexts_ for pendingRow_ and reach the row through packPending, which structural changes, a
 * read of that row through row(), and endBatch all call first. The buffer fields are mutable so
 * the const row() can pack before it hands the row out. Each mutator checks batch_ and, inside a
 * batch, skips its own begin/end calls and dataChanged signals, relying on the reset that
 * beginBatch opens and endBatch closes.
 */
#include "platform/grid/StyleGridModel.h"

#include <algorithm>

namespace grid {

StyleGridModel::StyleGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int StyleGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows();
}

int StyleGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant StyleGridModel::data(const QModelIndex& index, int role) const {
  const GridRow* r = row(index.row());
  if (!r) return {};
  if (role == Qt::DisplayRole) return r->text(index.column());
  if (role == Qt::FontRole) {
    if (const QFont* font = styleFont(r->styleNumber(index.column()))) return *font;
  }
  return {};
}

void StyleGridModel::setColumns(int columns) {
  // Negative counts are clamped to 0.
  columns = std::max(columns, 0);
  if (columns == columns_) return;
  // The buffer was sized for the old column count, so it goes into its row before the rows are
  // resized.
  packPending();
  // A column change resets the whole model, since every row changes width.
  if (!batch_) beginResetModel();
  columns_ = columns;
  for (GridRow& r : rows_) r.resize(columns);
  // New columns get alignment 0; shrinking drops the trailing alignments.
  alignments_.resize(static_cast<size_t>(columns), 0);
  if (!batch_) endResetModel();
}

void StyleGridModel::setRows(int rows) {
  rows = std::max(rows, 0);
  const int old = this->rows();
  if (rows == old) return;
  // Packing before an erase keeps pendingRow_ from naming a removed row.
  packPending();
  if (rows < old) {
    if (!batch_) beginRemoveRows({}, rows, old - 1);
    rows_.erase(rows_.begin() + rows, rows_.end());
    if (!batch_) endRemoveRows();
  } else {
    if (!batch_) beginInsertRows({}, old, rows - 1);
    // New rows are copies of GridRow(columns_), sized to the current column count.
    rows_.resize(static_cast<size_t>(rows), GridRow(columns_));
    if (!batch_) endInsertRows();
  }
}

void StyleGridModel::appendRow() {
  const int at = rows();
  if (!batch_) beginInsertRows({}, at, at);
  rows_.emplace_back(columns_);
  if (!batch_) endInsertRows();
}

const GridRow* StyleGridModel::row(int row) const {
  if (row < 0 || row >= rows()) return nullptr;
  // Reading the buffered row packs it first, so the caller sees the latest texts; reading any
  // other row leaves the buffer alone.
  if (row == pendingRow_) packPending();
  return &rows_[static_cast<size_t>(row)];
}

bool StyleGridModel::inRange(int row, int column) const {
  return row >= 0 && row < rows() && column >= 0 && column < columns_;
}

void StyleGridModel::setCellText(int row, int column, const QString& text) {
  if (!inRange(row, column)) return;
  // A write to a new row packs the previous buffer, then copies the target row's current texts, so
  // columns not written keep their text when the whole buffer is packed.
  if (pendingRow_ != row) {
    packPending();
    const GridRow& r = rows_[static_cast<size_t>(row)];
    pendingTexts_.resize(static_cast<size_t>(columns_));
    for (int c = 0; c < columns_; ++c) pendingTexts_[static_cast<size_t>(c)] = r.text(c);
    pendingRow_ = row;
  }
  pendingTexts_[static_cast<size_t>(column)] = text;
  // Outside a batch the signal goes out at once even though the row gets the text only when
  // packed; row() packs it when the view reads.
  cellChanged(row, column);
}

void StyleGridModel::setCellTopIndent(int row, int column, int indent) {
  if (!inRange(row, column)) return;
  // Indents and styles go straight into the row; only texts are buffered.
  rows_[static_cast<size_t>(row)].setTopIndent(column, indent);
  cellChanged(row, column);
}

void StyleGridModel::setCellStyle(int row, int column, int styleNumber) {
  if (!inRange(row, column)) return;
  rows_[static_cast<size_t>(row)].setStyleNumber(column, styleNumber);
  cellChanged(row, column);
}

void StyleGridModel::packPending() const {
  if (pendingRow_ < 0) return;
  rows_[static_cast<size_t>(pendingRow_)].setTexts(pendingTexts_.data(),
                                                   static_cast<int>(pendingTexts_.size()));
  // -1 marks that no row is buffered.
  pendingRow_ = -1;
}

void StyleGridModel::cellChanged(int row, int column) {
  if (batch_) return;
  const QModelIndex at = index(row, column);
  emit dataChanged(at, at);
}

int StyleGridModel::alignment(int column) const {
  if (column < 0 || column >= columns_) return 0;
  return alignments_[static_cast<size_t>(column)];
}

void StyleGridModel::setAlignment(int column, int value) {
  if (column < 0 || column >= columns_) return;
  alignments_[static_cast<size_t>(column)] = value;
  // A new alignment repaints the whole column; with no rows there is no valid index to signal.
  if (!batch_ && rows() > 0) emit dataChanged(index(0, column), index(rows() - 1, column));
}

// Styles are matched by font equality, not by pointer: two style objects with equal fonts share a
// number. The number is the 1-based position in styleFonts_, so the third distinct font gets 3.
int StyleGridModel::styleNumber(const StyleGridStylePtr& style) {
  if (!style) return 0;
  const QFont& font = style->font();
  for (size_t i = 0; i < styleFonts_.size(); ++i) {
    if (styleFonts_[i] == font) return static_cast<int>(i) + 1;
  }
  // Once kMaxStyleNumber fonts are known, a new font gets 0 and its cells draw in the view's font.
  if (styleFonts_.size() >= static_cast<size_t>(GridRow::kMaxStyleNumber)) return 0;
  styleFonts_.push_back(font);
  return static_cast<int>(styleFonts_.size());
}

const QFont* StyleGridModel::styleFont(int number) const {
  if (number < 1 || number > static_cast<int>(styleFonts_.size())) return nullptr;
  return &styleFonts_[static_cast<size_t>(number) - 1];
}

void StyleGridModel::beginBatch() {
  if (batch_) return;
  // The reset opens before batch_ is set, and endBatch packs before closing it, so views rebuild
  // once from packed rows.
  beginResetModel();
  batch_ = true;
}

void StyleGridModel::endBatch() {
  if (!batch_) return;
  packPending();
  batch_ = false;
  endResetModel();
}

}  // namespace grid
