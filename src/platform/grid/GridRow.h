// One grid row's cells packed into a single byte string, so that a grid of many rows costs one
// allocation per row and its mostly ASCII texts one byte per character: a header of six bytes
// per cell (the end of its text, four bytes, then its top indent and style number), then the
// cell texts in UTF-8 run together.
#pragma once

#include <QByteArray>
#include <QString>

namespace grid {

class GridRow {
 public:
  // Largest top indent and style number a cell can carry.
  static constexpr int kMaxTopIndent = 255;
  static constexpr int kMaxStyleNumber = 255;

  // A row of columns empty cells with no indent and style number 0.
  explicit GridRow(int columns = 0);

  int columns() const { return columns_; }
  // Grows or shrinks the row to columns cells; kept cells keep their contents.
  void resize(int columns);

  // Cells are 0-based here; out-of-range reads give empty values, writes do nothing.
  QString text(int column) const;
  void setText(int column, const QString& text);
  // Replaces every cell's text at once (missing texts are empty), keeping indents and styles.
  void setTexts(const QString* texts, int count);
  int topIndent(int column) const;
  void setTopIndent(int column, int indent);
  int styleNumber(int column) const;
  void setStyleNumber(int column, int number);

 private:
  static constexpr qsizetype kHeaderBytesPerCell = 6;
  // Rows of up to this many columns are packed without extra allocations.
  static constexpr int kUsualColumns = 16;

  qsizetype headerSize() const { return qsizetype{columns_} * kHeaderBytesPerCell; }
  quint32 end(int column) const;
  quint32 start(int column) const { return column == 0 ? 0 : end(column - 1); }
  void setEnd(int column, quint32 end);
  quint8 byteAt(int column, int offset) const;
  void setByteAt(int column, int offset, quint8 value);

  int columns_ = 0;
  QByteArray packed_;
};

}  // namespace grid
