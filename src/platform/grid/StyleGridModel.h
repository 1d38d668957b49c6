// The table model behind the grid kit: rows of packed cells, the column alignments and the cell
// styles by number. While a batch is open (the grid's drawing lock) changes send no signals;
// closing the batch resets the model once, so a refill costs one view update.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <deque>
#include <vector>

#include "platform/grid/GridRow.h"
#include "platform/grid/StyleGridStyle.h"

namespace grid {

class StyleGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit StyleGridModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // The display role gives the cell's text, the font role its style's font.
  QVariant data(const QModelIndex& index, int role) const override;

  int columns() const { return columns_; }
  void setColumns(int columns);
  int rows() const { return static_cast<int>(rows_.size()); }
  void setRows(int rows);
  void appendRow();

  // The 0-based row, or nullptr out of range.
  const GridRow* row(int row) const;
  // Writes to one cell (0-based); out of range they do nothing. The texts of the row being
  // written are gathered unpacked and packed once the writes move to another row, the rows
  // change, the row is read or the batch ends: a row filled cell by cell is packed once.
  void setCellText(int row, int column, const QString& text);
  void setCellTopIndent(int row, int column, int indent);
  void setCellStyle(int row, int column, int styleNumber);

  // The kit's column alignment value of a 0-based column (0 when never set).
  int alignment(int column) const;
  void setAlignment(int column, int value);

  // The number that cells carry for style (1 and up; equal styles share one number); 0 for
  // none, and when the grid already knows GridRow::kMaxStyleNumber other styles.
  int styleNumber(const StyleGridStylePtr& style);
  // The font of a style number; nullptr for 0.
  const QFont* styleFont(int number) const;

  void beginBatch();
  void endBatch();
  bool inBatch() const { return batch_; }

 private:
  bool inRange(int row, int column) const;
  void cellChanged(int row, int column);
  // Packs the gathered texts into their row.
  void packPending() const;

  int columns_ = 0;
  // A deque: growing by one row never moves the rows already there.
  mutable std::deque<GridRow> rows_;
  mutable int pendingRow_ = -1;
  mutable std::vector<QString> pendingTexts_;
  std::vector<int> alignments_;
  std::vector<QFont> styleFonts_;
  bool batch_ = false;
};

}  // namespace grid
