#include "platform/framework/CIDictionary.h"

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

}  // namespace

bool equal(QStringView a, QStringView b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size())
    if (folded(nextCodePoint(a, i)) != folded(nextCodePoint(b, j))) return false;
  return i == a.size() && j == b.size();
}

size_t hash(QStringView key, size_t seed) {
  QVarLengthArray<char16_t, kFoldedOnStack> units;
  units.reserve(key.size());
  for (qsizetype i = 0; i < key.size();) {
    const char16_t unit = key[i].unicode();
    if (unit < 0x80) {
      units.push_back(unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit);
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
  return qHashBits(units.constData(), size_t(units.size()) * sizeof(char16_t), seed);
}

}  // namespace framework::casefold
