#include "platform/framework/CIDictionary.h"

#include <QRandomGenerator>
#include <QVarLengthArray>

namespace framework::casefold {
namespace {

// Keys up to this many UTF-16 units are folded on the stack for hashing.
constexpr qsizetype kFoldedOnStack = 256;

// The code point (or lone surrogate) at text[i], and i moved past it: the units as
// QString::toCaseFolded reads them.
char32_t nextCodePoint(QStringView text, qsizetype& i) {
  const char16_t unit = text[i++].unicode();
  if (QChar::isHighSurrogate(unit) && i < text.size() && text[i].isLowSurrogate())
    return QChar::surrogateToUcs4(unit, text[i++].unicode());
  return unit;
}

// QString::toCaseFolded's mapping of one code point; a lone surrogate stays as it is.
char32_t folded(char32_t codePoint) {
  if (codePoint < 0x80)
    return codePoint >= U'A' && codePoint <= U'Z' ? codePoint + (U'a' - U'A') : codePoint;
  return QChar::toCaseFolded(codePoint);
}

// The hash of a folded key's units under with.
Hashed hashFolded(const char16_t* units, qsizetype size, const HashKey& with) {
  if (size <= kPackedUnits) {
    quint64 packed = packedSize(size);
    qsizetype i = 0;
    for (; i < size && units[i] < 0x80; ++i) packed |= quint64(units[i]) << (8 * i);
    if (i == size) return hashPacked(packed, with);
  }
  if (size <= kWidePackedUnits) {
    // Two bytes a unit, behind a size no ASCII key has.
    quint64 packed = packedSize(kPackedUnits + 1 + size);
    for (qsizetype i = 0; i < size; ++i) packed |= quint64(units[i]) << (16 * i);
    return hashPacked(packed, with);
  }
  return {qHashBits(units, size_t(size) * sizeof(char16_t), with.seed), 0};
}

}  // namespace

bool equal(QStringView a, QStringView b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = nextCodePoint(a, i);
    const char32_t y = nextCodePoint(b, j);
    if (x != y && folded(x) != folded(y)) return false;
  }
  return i == a.size() && j == b.size();
}

HashKey HashKey::random() {
  QRandomGenerator* const random = QRandomGenerator::global();
  HashKey key;
  key.multiplier = random->generate64();
  key.addend = random->generate64();
  const quint64 high = random->generate64();
  key.multiplierHigh = quint32(high);
  key.addendHigh = quint32(high >> 32);
  key.seed = size_t(random->generate64()) | 1;
  return key;
}

Hashed hashedOther(QStringView key, const HashKey& with) {
  // An ASCII key folds in one pass into a buffer that needs no setting up.
  const qsizetype size = key.size();
  if (size <= kFoldedOnStack) {
    char16_t ascii[kFoldedOnStack];
    const char16_t* const keyUnits = key.utf16();
    qsizetype i = 0;
    for (; i < size && keyUnits[i] < 0x80; ++i) ascii[i] = foldedAscii(keyUnits[i]);
    if (i == size) return hashFolded(ascii, size, with);
  }
  QVarLengthArray<char16_t, kFoldedOnStack> units;
  units.reserve(size);
  for (qsizetype i = 0; i < size;) {
    const char16_t unit = key[i].unicode();
    if (unit < 0x80) {
      units.push_back(foldedAscii(unit));
      ++i;
      continue;
    }
    const char32_t codePoint = folded(nextCodePoint(key, i));
    if (QChar::requiresSurrogates(codePoint)) {
      units.push_back(QChar::highSurrogate(codePoint));
      units.push_back(QChar::lowSurrogate(codePoint));
    } else {
      units.push_back(char16_t(codePoint));
    }
  }
  return hashFolded(units.constData(), units.size(), with);
}

}  // namespace framework::casefold
