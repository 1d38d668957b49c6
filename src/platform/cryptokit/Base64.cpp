#include "platform/cryptokit/Base64.h"

#include <array>
#include <cstring>

namespace cryptokit {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr qsizetype kGroupChars = 4;
constexpr qsizetype kGroupBytes = 3;

// Sextet values by character; the markers below for everything else.
constexpr quint8 kSkip = 0xfe;     // CR and LF
constexpr quint8 kInvalid = 0xff;  // outside the alphabet (the padding "=" too)

using DecodeTable = std::array<quint8, 256>;

DecodeTable decodeTable(char char62, char char63) {
  DecodeTable table;
  table.fill(kInvalid);
  for (int i = 0; i < 64; ++i) table[static_cast<uchar>(kAlphabet[i])] = static_cast<quint8>(i);
  table[static_cast<uchar>(char62)] = 62;
  table[static_cast<uchar>(char63)] = 63;
  table['\r'] = kSkip;
  table['\n'] = kSkip;
  return table;
}

// The one full pass over the common form: whole groups of four, line ends anywhere, "=" only
// as the last one or two characters, decoded into out. False for anything else, which the
// general decoder below then judges.
bool decodeWholeGroups(QByteArrayView text, const DecodeTable& table, QByteArray& out) {
  qsizetype end = text.size();
  while (end > 0 && table[static_cast<uchar>(text[end - 1])] == kSkip) --end;
  qsizetype padding = 0;
  while (padding < 2 && end > 0 && text[end - 1] == '=') {
    --end;
    ++padding;
    while (end > 0 && table[static_cast<uchar>(text[end - 1])] == kSkip) --end;
  }
  out.resize((end / kGroupChars + 1) * kGroupBytes);
  auto* dst = reinterpret_cast<uchar*>(out.data());
  const auto* src = reinterpret_cast<const uchar*>(text.data());
  qsizetype i = 0;
  // Whole groups without line ends, four characters at once: any of them outside the alphabet
  // sets a high bit in the or of their values and sends the group to the loop below.
  for (; i + kGroupChars <= end; i += kGroupChars) {
    const quint32 a = table[src[i]], b = table[src[i + 1]], c = table[src[i + 2]],
                  d = table[src[i + 3]];
    if ((a | b | c | d) >= 64) break;
    const quint32 group = a << 18 | b << 12 | c << 6 | d;
    dst[0] = static_cast<uchar>(group >> 16);
    dst[1] = static_cast<uchar>(group >> 8);
    dst[2] = static_cast<uchar>(group);
    dst += kGroupBytes;
  }
  quint32 group = 0;
  int filled = 0;
  for (; i < end; ++i) {
    const quint8 value = table[src[i]];
    if (value >= 64) {
      if (value == kSkip) continue;
      return false;
    }
    group = group << 6 | value;
    if (++filled == kGroupChars) {
      *dst++ = static_cast<uchar>(group >> 16);
      *dst++ = static_cast<uchar>(group >> 8);
      *dst++ = static_cast<uchar>(group);
      group = 0;
      filled = 0;
    }
  }
  // The last group must be whole once the padding is counted back in.
  if ((filled + padding) % kGroupChars != 0 || (padding > 0 && filled == 0)) return false;
  if (filled == 2) {
    *dst++ = static_cast<uchar>(group >> 4);
  } else if (filled == 3) {
    *dst++ = static_cast<uchar>(group >> 10);
    *dst++ = static_cast<uchar>(group >> 2);
  }
  out.truncate(reinterpret_cast<char*>(dst) - out.constData());
  return true;
}

}  // namespace

qsizetype Base64EncodedLength(qsizetype bytes) {
  return (bytes + kGroupBytes - 1) / kGroupBytes * kGroupChars;
}

QByteArray Base64Encode(const QByteArray& bytes) { return bytes.toBase64(); }

QByteArray Base64Encode(QByteArrayView bytes, char char62, char char63) {
  QByteArray out;
  Base64EncodeInto(bytes, char62, char63, out);
  return out;
}

void Base64EncodeInto(QByteArrayView bytes, char char62, char char63, QByteArray& out) {
  // The two characters of every 12-bit value, for the alphabet of the last call: one look-up
  // per half group. The program has one thread; the table is remade when the alphabet changes.
  static std::array<std::array<char, 2>, 4096> pairs;
  static bool isMade = false;
  static char pairs62 = 0;
  static char pairs63 = 0;
  char alphabet[64];
  std::copy(kAlphabet, kAlphabet + 64, alphabet);
  alphabet[62] = char62;
  alphabet[63] = char63;
  if (!isMade || pairs62 != char62 || pairs63 != char63) {
    for (int i = 0; i < 4096; ++i) pairs[i] = {alphabet[i >> 6], alphabet[i & 63]};
    isMade = true;
    pairs62 = char62;
    pairs63 = char63;
  }
  const qsizetype before = out.size();
  out.resize(before + Base64EncodedLength(bytes.size()));
  char* dst = out.data() + before;
  const auto* src = reinterpret_cast<const uchar*>(bytes.data());
  const qsizetype whole = bytes.size() / kGroupBytes * kGroupBytes;
  for (qsizetype i = 0; i < whole; i += kGroupBytes) {
    const quint32 group = quint32(src[i]) << 16 | quint32(src[i + 1]) << 8 | src[i + 2];
    std::memcpy(dst, pairs[group >> 12].data(), 2);
    std::memcpy(dst + 2, pairs[group & 0xfff].data(), 2);
    dst += kGroupChars;
  }
  const qsizetype left = bytes.size() - whole;
  if (left > 0) {
    const quint32 group =
        quint32(src[whole]) << 16 | (left == 2 ? quint32(src[whole + 1]) << 8 : 0);
    *dst++ = alphabet[group >> 18];
    *dst++ = alphabet[(group >> 12) & 63];
    *dst++ = left == 2 ? alphabet[(group >> 6) & 63] : '=';
    *dst++ = '=';
  }
}

std::optional<QByteArray> Base64Decode(const QByteArray& text) {
  return Base64Decode(text, '+', '/');
}

std::optional<QByteArray> Base64Decode(QByteArrayView text, char char62, char char63) {
  QByteArray out;
  if (!Base64DecodeInto(text, char62, char63, out)) return std::nullopt;
  return out;
}

bool Base64DecodeInto(QByteArrayView text, char char62, char char63, QByteArray& out) {
  static const DecodeTable standard = decodeTable('+', '/');
  const bool isStandard = char62 == '+' && char63 == '/';
  const DecodeTable table = isStandard ? standard : decodeTable(char62, char63);
  if (decodeWholeGroups(text, table, out)) return true;

  // Everything else (a missing padding, a stray character) as Qt judges it.
  QByteArray compact = text.toByteArray();
  if (!isStandard) compact.replace(char62, '+').replace(char63, '/');
  compact.removeIf([](char c) { return c == '\r' || c == '\n'; });
  // A single character left over after whole groups of four cannot encode a byte.
  if (compact.size() % 4 == 1) return false;
  auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
  if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return false;
  out = std::move(result.decoded);
  return true;
}

}  // namespace cryptokit
