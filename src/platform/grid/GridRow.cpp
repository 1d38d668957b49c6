/*
 * Stores and edits one packed row. A cell's end is a four-byte big-endian offset into the text
 * area, and its start is the previous cell's end, so cell 0 starts at 0. Each text change rebuilds
 * the byte string at its exact size and shifts the ends of that cell and every later one.
 */
#include "platform/grid/GridRow.h"

#include <QVarLengthArray>
#include <algorithm>

namespace grid {
namespace {

// Where each part of a cell's header lies in its six bytes.
constexpr int kEndOffset = 0;
// Bytes 0 to 3 of a cell's header hold its end, byte 4 its indent, byte 5 its style number.
constexpr int kIndentOffset = 4;
constexpr int kStyleOffset = 5;

}  // namespace

GridRow::GridRow(int columns) : columns_(std::max(columns, 0)) {
  // A zero-filled header makes every end 0, so all texts are empty, and every indent and style
  // number is 0. Negative column counts become 0.
  packed_ = QByteArray(headerSize(), '\0');
}

void GridRow::resize(int columns) {
  columns = std::max(columns, 0);
  if (columns == columns_) return;
  // The row is rebuilt in a fresh row rather than shifted in place: going from 3 to 5 columns
  // copies cells 0 to 2 and leaves 3 and 4 empty, while shrinking drops the cells at the end.
  GridRow other(columns);
  for (int c = 0; c < std::min(columns, columns_); ++c) {
    other.setText(c, text(c));
    other.setTopIndent(c, topIndent(c));
    other.setStyleNumber(c, styleNumber(c));
  }
  *this = std::move(other);
}

quint8 GridRow::byteAt(int column, int offset) const {
  // Unchecked: callers pass a column already tested against columns_.
  return static_cast<quint8>(packed_.constData()[column * kHeaderBytesPerCell + offset]);
}

void GridRow::setByteAt(int column, int offset, quint8 value) {
  packed_.data()[column * kHeaderBytesPerCell + offset] = static_cast<char>(value);
}

quint32 GridRow::end(int column) const {
  quint32 value = 0;
  // Most significant byte first: 00 00 01 02 reads as 258.
  for (int i = 0; i < 4; ++i) value = (value << 8) | byteAt(column, kEndOffset + i);
  return value;
}

void GridRow::setEnd(int column, quint32 end) {
  // Writes from the last byte backwards, shifting end right by 8 bits each step.
  for (int i = 3; i >= 0; --i, end >>= 8) setByteAt(column, kEndOffset + i, quint8(end & 0xFF));
}

QString GridRow::text(int column) const {
  if (column < 0 || column >= columns_) return {};
  const quint32 s = start(column);
  return QString::fromUtf8(packed_.constData() + headerSize() + s, end(column) - s);
}

void GridRow::setText(int column, const QString& text) {
  if (column < 0 || column >= columns_) return;
  const QByteArray bytes = text.toUtf8();
  const qsizetype at = headerSize() + start(column);
  const qsizetype oldLength = end(column) - start(column);
  // With texts "ab" and "cde" (ends 2 and 5), setting cell 0 to "x" gives delta -1, and the ends
  // become 1 and 4.
  const qsizetype delta = bytes.size() - oldLength;
  // Built at its exact size: an edit in place would leave spare capacity in every row.
  QByteArray next(packed_.size() + delta, Qt::Uninitialized);
  char* out = next.data();
  const char* in = packed_.constData();
  // at is never below headerSize(), so the whole header is copied unchanged here, and the ends are
  // corrected afterwards.
  std::copy(in, in + at, out);
  std::copy(bytes.constData(), bytes.constData() + bytes.size(), out + at);
  std::copy(in + at + oldLength, in + packed_.size(), out + at + bytes.size());
  packed_ = std::move(next);
  for (int c = column; c < columns_; ++c) setEnd(c, quint32(qsizetype{end(c)} + delta));
}

void GridRow::setTexts(const QString* texts, int count) {
  // texts must point to at least count strings; cells from count on end up empty.
  count = std::clamp(count, 0, columns_);
  // ASCII texts, the usual case, are copied as they are; only the others are converted first.
  QVarLengthArray<QByteArray, kUsualColumns> converted(count);
  QVarLengthArray<qsizetype, kUsualColumns> sizes(count);
  qsizetype total = headerSize();
  for (int c = 0; c < count; ++c) {
    const QString& text = texts[c];
    // A text whose UTF-16 units are all below 0x80 has one UTF-8 byte per unit, so its size is
    // known without converting it.
    const bool ascii =
        std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x80; });
    // ASCII texts leave converted[c] null, which marks them in the copy loop below.
    if (!ascii) converted[c] = text.toUtf8();
    sizes[c] = ascii ? text.size() : converted[c].size();
    total += sizes[c];
  }
  QByteArray next(total, Qt::Uninitialized);
  // The old header is kept for its indents and style numbers; every end is rewritten below.
  std::copy(packed_.constData(), packed_.constData() + headerSize(), next.data());
  packed_ = std::move(next);
  char* out = packed_.data() + headerSize();
  qsizetype at = 0;
  for (int c = 0; c < columns_; ++c) {
    if (c < count && converted[c].isNull()) {
      for (QChar ch : texts[c]) out[at++] = static_cast<char>(ch.unicode());
    } else if (c < count) {
      std::copy(converted[c].cbegin(), converted[c].cend(), out + at);
      at += converted[c].size();
    }
    // Cells past count get the previous end, so their texts are empty.
    setEnd(c, quint32(at));
  }
}

int GridRow::topIndent(int column) const {
  if (column < 0 || column >= columns_) return 0;
  return byteAt(column, kIndentOffset);
}

void GridRow::setTopIndent(int column, int indent) {
  if (column < 0 || column >= columns_) return;
  // Clamped to one byte: 300 is stored as 255 and -3 as 0.
  setByteAt(column, kIndentOffset, quint8(std::clamp(indent, 0, kMaxTopIndent)));
}

int GridRow::styleNumber(int column) const {
  if (column < 0 || column >= columns_) return 0;
  return byteAt(column, kStyleOffset);
}

void GridRow::setStyleNumber(int column, int number) {
  if (column < 0 || column >= columns_) return;
  setByteAt(column, kStyleOffset, quint8(std::clamp(number, 0, kMaxStyleNumber)));
}

}  // namespace grid
