#include "platform/cryptokit/DeflateLiterals.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

namespace cryptokit {
namespace {

// RFC 1951 section 3.2.5-3.2.7: literal/length symbols 0-255 are the bytes, 256 ends a block.
constexpr int kLiteralSymbols = 257;
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeLength = 15;
// No distance is ever sent, but two codes of one bit make a complete code that every inflater
// takes (zlib sends the same when a block has no repeats).
constexpr int kDistanceCodes = 2;
// The code lengths 0-15 are themselves sent with a fixed 4-bit code for each (16 symbols, a
// complete code); the repeat symbols 16-18 are left unused. This costs about 130 bytes per
// block, nothing beside the block's own bytes.
constexpr int kCodeLengthCodeBits = 4;
constexpr int kCodeLengthOrder[] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr int kCodeLengthSymbols = sizeof kCodeLengthOrder / sizeof kCodeLengthOrder[0];
constexpr qint64 kHuffmanHeaderBits = 3 + 5 + 5 + 4 + 3 * kCodeLengthSymbols +
                                      kCodeLengthCodeBits * (kLiteralSymbols + kDistanceCodes);
constexpr int kBlockTypeStored = 0;
constexpr int kBlockTypeDynamic = 2;
constexpr qsizetype kMaxStoredLength = 0xffff;
// A stored piece: at most two bytes of block header and padding, then LEN and NLEN.
constexpr qsizetype kStoredPieceOverhead = 2 + 4;
// The writer stores 8 bytes at a time at its position.
constexpr qsizetype kWriterSlack = 8;

using Counts = std::array<quint64, kLiteralSymbols>;
using Lengths = std::array<quint8, kLiteralSymbols>;

// Bits in deflate's order (least significant first) into memory with room for them.
class BitWriter {
 public:
  explicit BitWriter(uchar* at) : at_(at) {}

  // Adds the low count bits of value (count at most 57) and writes the whole bytes so far.
  void put(quint64 value, int count) {
    bits_ |= value << filled_;
    filled_ += count;
    const quint64 little = qToLittleEndian(bits_);
    std::memcpy(at_, &little, sizeof little);
    at_ += filled_ >> 3;
    bits_ >>= filled_ & ~7;
    filled_ &= 7;
  }
  void alignToByte() { put(0, (8 - filled_) & 7); }
  // Raw bytes, at a byte boundary.
  void copy(const char* bytes, qsizetype count) {
    if (count == 0) return;  // an empty view may have no data pointer at all
    std::memcpy(at_, bytes, static_cast<size_t>(count));
    at_ += count;
  }
  // The code of every byte, from a table holding each code with its length above bit 16. The
  // state stays in registers for the whole run.
  void putCodes(const uchar* bytes, qsizetype count, const std::array<quint32, 256>& table) {
    uchar* at = at_;
    quint64 bits = bits_;
    int filled = filled_;
    qsizetype i = 0;
    // Three codes of at most 15 bits fit beside the 7 bits a flush can leave.
    for (; i + 3 <= count; i += 3) {
      const quint32 a = table[bytes[i]], b = table[bytes[i + 1]], c = table[bytes[i + 2]];
      bits |= quint64(a & 0xffff) << filled;
      filled += static_cast<int>(a >> 16);
      bits |= quint64(b & 0xffff) << filled;
      filled += static_cast<int>(b >> 16);
      bits |= quint64(c & 0xffff) << filled;
      filled += static_cast<int>(c >> 16);
      const quint64 little = qToLittleEndian(bits);
      std::memcpy(at, &little, sizeof little);
      at += filled >> 3;
      bits >>= filled & ~7;
      filled &= 7;
    }
    at_ = at;
    bits_ = bits;
    filled_ = filled;
    for (; i < count; ++i) put(table[bytes[i]] & 0xffff, static_cast<int>(table[bytes[i]] >> 16));
  }
  uchar* position() const { return at_; }

 private:
  uchar* at_;
  quint64 bits_ = 0;
  int filled_ = 0;
};

// Huffman's construction over the counts (zero counts get no code), repeated on flattened
// counts while a code comes out longer than deflate allows.
Lengths codeLengths(Counts counts) {
  for (;;) {
    std::vector<quint64> weight;
    std::vector<int> parent;
    std::array<int, kLiteralSymbols> leaf;
    using Entry = std::pair<quint64, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (int s = 0; s < kLiteralSymbols; ++s) {
      leaf[s] = -1;
      if (counts[s] == 0) continue;
      leaf[s] = static_cast<int>(weight.size());
      queue.push({counts[s], leaf[s]});
      weight.push_back(counts[s]);
      parent.push_back(-1);
    }
    while (queue.size() > 1) {
      const Entry a = queue.top();
      queue.pop();
      const Entry b = queue.top();
      queue.pop();
      const int node = static_cast<int>(weight.size());
      weight.push_back(a.first + b.first);
      parent.push_back(-1);
      parent[a.second] = node;
      parent[b.second] = node;
      queue.push({a.first + b.first, node});
    }
    // Parents come after their children, so one pass from the root down gives every depth.
    std::vector<int> depth(weight.size(), 0);
    for (int i = static_cast<int>(weight.size()) - 1; i >= 0; --i)
      if (parent[i] >= 0) depth[i] = depth[parent[i]] + 1;
    Lengths lengths{};
    int longest = 0;
    for (int s = 0; s < kLiteralSymbols; ++s) {
      if (leaf[s] < 0) continue;
      lengths[s] = static_cast<quint8>(std::max(1, depth[leaf[s]]));
      longest = std::max(longest, int(lengths[s]));
    }
    if (longest <= kMaxCodeLength) return lengths;
    for (quint64& count : counts) count = (count + 1) / 2;
  }
}

quint32 reversed(quint32 code, int length) {
  quint32 out = 0;
  for (int i = 0; i < length; ++i, code >>= 1) out = out << 1 | (code & 1);
  return out;
}

// The canonical codes of RFC 1951 section 3.2.2, bit-reversed for the writer.
std::array<quint32, kLiteralSymbols> canonicalCodes(const Lengths& lengths) {
  std::array<int, kMaxCodeLength + 1> perLength{};
  for (const quint8 length : lengths) ++perLength[length];
  perLength[0] = 0;
  std::array<quint32, kMaxCodeLength + 1> next{};
  quint32 code = 0;
  for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  std::array<quint32, kLiteralSymbols> codes{};
  for (int s = 0; s < kLiteralSymbols; ++s)
    if (lengths[s] != 0) codes[s] = reversed(next[lengths[s]]++, lengths[s]);
  return codes;
}

qsizetype storedPieces(qsizetype length) {
  return std::max<qsizetype>(1, (length + kMaxStoredLength - 1) / kMaxStoredLength);
}

void writeStored(BitWriter& out, QByteArrayView bytes, bool final) {
  const qsizetype pieces = storedPieces(bytes.size());
  for (qsizetype i = 0; i < pieces; ++i) {
    const QByteArrayView piece =
        bytes.sliced(i * kMaxStoredLength)
            .first(std::min(kMaxStoredLength, bytes.size() - i * kMaxStoredLength));
    out.put((final && i == pieces - 1 ? 1 : 0) | kBlockTypeStored << 1, 3);
    out.alignToByte();
    out.put(static_cast<quint64>(piece.size()), 16);
    out.put(static_cast<quint64>(~piece.size() & 0xffff), 16);
    out.copy(piece.data(), piece.size());
  }
}

void writeHuffman(BitWriter& out, QByteArrayView bytes, const Lengths& lengths, bool final) {
  out.put((final ? 1 : 0) | kBlockTypeDynamic << 1, 3);
  out.put(kLiteralSymbols - 257, 5);
  out.put(kDistanceCodes - 1, 5);
  out.put(kCodeLengthSymbols - 4, 4);
  for (const int symbol : kCodeLengthOrder)
    out.put(symbol <= kMaxCodeLength ? kCodeLengthCodeBits : 0, 3);
  // With every length 0-15 coded in 4 bits, the canonical code of length n is n itself.
  for (const quint8 length : lengths)
    out.put(reversed(length, kCodeLengthCodeBits), kCodeLengthCodeBits);
  for (int i = 0; i < kDistanceCodes; ++i)
    out.put(reversed(1, kCodeLengthCodeBits), kCodeLengthCodeBits);

  const std::array<quint32, kLiteralSymbols> codes = canonicalCodes(lengths);
  // One entry per byte value: its code, and its length above bit 16.
  std::array<quint32, 256> table;
  for (int s = 0; s < 256; ++s) table[s] = codes[s] | quint32(lengths[s]) << 16;
  out.putCodes(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(), table);
  out.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
}

void writeBlock(BitWriter& out, QByteArrayView bytes, bool final) {
  if (bytes.isEmpty()) {
    writeStored(out, bytes, final);
    return;
  }
  Counts counts{};
  // Four tables so that runs of one byte value do not wait on one counter.
  std::array<std::array<quint32, 256>, 4> partial{};
  const auto* p = reinterpret_cast<const uchar*>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  for (; i + 4 <= n; i += 4) {
    ++partial[0][p[i]];
    ++partial[1][p[i + 1]];
    ++partial[2][p[i + 2]];
    ++partial[3][p[i + 3]];
  }
  for (; i < n; ++i) ++partial[0][p[i]];
  for (int s = 0; s < 256; ++s)
    counts[s] = quint64(partial[0][s]) + partial[1][s] + partial[2][s] + partial[3][s];
  counts[kEndOfBlock] = 1;

  const Lengths lengths = codeLengths(counts);
  qint64 huffmanBits = kHuffmanHeaderBits;
  for (int s = 0; s < kLiteralSymbols; ++s) huffmanBits += qint64(counts[s]) * lengths[s];
  const qint64 storedBits = 8 * (n + 5 * storedPieces(n));
  if (huffmanBits < storedBits)
    writeHuffman(out, bytes, lengths, final);
  else
    writeStored(out, bytes, final);
}

}  // namespace

void appendLiteralBlocks(QByteArrayView bytes, QByteArray& out) {
  const qsizetype blocks =
      std::max<qsizetype>(1, (bytes.size() + kLiteralBlockBytes - 1) / kLiteralBlockBytes);
  // Each block is written at most as long as its stored form (or two bytes longer, for the bits
  // of a block header that precede it).
  const qsizetype bound =
      bytes.size() + blocks * (kStoredPieceOverhead * storedPieces(kLiteralBlockBytes) + 2) + 1;
  const qsizetype before = out.size();
  out.resize(before + bound + kWriterSlack);
  auto* start = reinterpret_cast<uchar*>(out.data() + before);
  BitWriter writer(start);
  for (qsizetype b = 0; b < blocks; ++b) {
    const qsizetype from = b * kLiteralBlockBytes;
    writeBlock(writer, bytes.sliced(from).first(std::min(kLiteralBlockBytes, bytes.size() - from)),
               b == blocks - 1);
  }
  writer.alignToByte();
  out.truncate(before + (writer.position() - start));
}

}  // namespace cryptokit
