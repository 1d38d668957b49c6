// The case-insensitive dictionary: keys compared and hashed as QString::toCaseFolded makes them,
// insertion order and first spellings kept, and the same answers whether keys are compared one
// by one or found through the index.
#include "platform/framework/CIDictionary.h"

#include <gtest/gtest.h>

#include <QHashSeed>
#include <QString>
#include <algorithm>
#include <vector>

namespace {

TEST(CIDictionary, KeysIgnoreCaseAndKeepInsertionOrder) {
  framework::CIDictionary<QString> d;
  d.setValue("Beta", "1");
  d.setValue("alpha", "2");
  d.setValue("BETA", "3");
  ASSERT_EQ(d.count(), 2);
  EXPECT_EQ(d.key(0), "Beta");
  EXPECT_EQ(d.valueAt(0), "3");
  EXPECT_EQ(d.value("ALPHA"), "2");
  EXPECT_FALSE(d.lookup("gamma").has_value());
  EXPECT_EQ(d.indexOf("ALPHA"), 1);
  EXPECT_EQ(d.indexOf("gamma"), -1);
  d.remove("beta");
  EXPECT_EQ(d.key(0), "alpha");
}

TEST(CIDictionary, FindsKeysByFoldedCaseWhateverItsSize) {
  const struct {
    const char16_t* stored;
    const char16_t* asked;
    bool found;
  } cases[] = {
      {u"Content-Length", u"content-length", true},
      {u"Content-Length", u"CONTENT-LENGTH", true},
      {u"Content-Length", u"Content-Lengt", false},
      {u"Content-Length", u"Content-Lengthx", false},
      {u"Content-Length", u"Content_Length", false},
      // The letters' neighbours are no letters.
      {u"A", u"a", true},
      {u"Z", u"z", true},
      {u"@", u"`", false},
      {u"[", u"{", false},
      // Beyond ASCII: folded letters, and a sign that folds to an ASCII letter.
      {u"Zo\u00CB", u"zo\u00EB", true},
      {u"Zo\u00CB", u"zoe", false},
      {u"\u212Aey", u"key", true},
      {u"ke\u212A", u"kek", true},
      {u"\u212Aey", u"keys", false},
      // Letters beyond ASCII in any place, with ASCII around them in the other case.
      {u"\u00C4rger", u"\u00E4RGER", true},
      {u"ab\u00C9cd", u"AB\u00E9CD", true},
      {u"ab\u00C9cd", u"AB\u00E9CE", false},
      {u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C2", true},  // the final sigma too
      {u"\u00B5", u"\u03BC", true},                          // micro sign, mu
      {u"\u017Fecret", u"Secret", true},                     // long s
      {u"stra\u1E9Ee", u"STRA\u00DFE", true},
      // One code point to one: no "ss" for the sharp s, no dotted or dotless i.
      {u"stra\u00DFe", u"STRASSE", false},
      {u"I", u"\u0131", false},
      {u"\u0130", u"i", false},
      // What follows the shorter key still counts, even where it folds to an ASCII letter.
      {u"abc", u"abc\u00E9", false},
      {u"abc\u212A", u"ABC", false},
      {u"a\u007F", u"A\u0080", false},
      {u"\u00E9", u"\u00C9x", false},
      {u"\u00E9x", u"\u00C9", false},
      // Beyond the first plane, and lone surrogates as they are.
      {u"\U00010400x", u"\U00010428X", true},
      {u"\U00010400", u"\U00010401", false},
      {u"a\xD800", u"A\xD800", true},
      {u"\xD800\xDC00", u"\U00010000", true},
      {u"\xD801", u"\xD801\xDC00", false},
      // A lone surrogate before a letter ("A" as \x0041, so that the escape ends): the
      // surrogate stays as it is and pairs with nothing, the letter folds.
      {u"\xD800\x0041", u"\xD800\x0061", true},
      {u"\xD800\x0041", u"\xD800\x0062", false},
      {u"\xDC00\x0041", u"\xDC00\x0061", true},
  };
  // Small dictionaries compare keys one by one, large ones go through an index: both agree.
  for (const int fillers : {2, 40}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(qPrintable(QString::fromUtf16(c.stored) + QStringLiteral(" / ") +
                              QString::fromUtf16(c.asked) + QStringLiteral(" among ") +
                              QString::number(fillers)));
      // The row itself says what QString::toCaseFolded says.
      EXPECT_EQ(
          QString::fromUtf16(c.stored).toCaseFolded() == QString::fromUtf16(c.asked).toCaseFolded(),
          c.found);
      framework::CIDictionary<QString> d;
      for (int i = 0; i < fillers; ++i) d.setValue(QStringLiteral("filler %1").arg(i), "f");
      d.setValue(QString::fromUtf16(c.stored), "v");
      EXPECT_EQ(d.hasKey(QString::fromUtf16(c.asked)), c.found);
      d.setValue(QString::fromUtf16(c.asked), "w");
      EXPECT_EQ(d.count(), fillers + (c.found ? 1 : 2));
      EXPECT_EQ(d.key(fillers), QString::fromUtf16(c.stored));  // the first spelling stays
      EXPECT_EQ(d.valueAt(fillers), c.found ? "w" : "v");
    }
  }
}

// Short keys are packed one byte a unit when ASCII, two bytes a unit otherwise: a key of two
// bytes a unit whose bytes are those of an ASCII key of its size (U+6261 and U+0000 hold the
// bytes of "ab") is another key all the same.
TEST(CIDictionary, TellsKeysOfOneAndTwoBytesAUnitApart) {
  const QString ascii[] = {QStringLiteral("ab"), QStringLiteral("abc")};
  const QString wide[] = {QString::fromUtf16(u"\u6261\0", 2), QString::fromUtf16(u"\u6261c\0", 3)};
  for (const int fillers : {2, 40}) {
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(testing::Message() << ascii[i].toStdString() << " among " << fillers);
      framework::CIDictionary<QString> d;
      for (int f = 0; f < fillers; ++f) d.setValue(QStringLiteral("filler %1").arg(f), "f");
      d.setValue(ascii[i], "a");
      EXPECT_FALSE(d.hasKey(wide[i]));
      d.setValue(wide[i], "w");
      EXPECT_EQ(d.count(), fillers + 2);
      EXPECT_EQ(d.value(ascii[i]), "a");
      EXPECT_EQ(d.value(wide[i]), "w");
    }
  }
}

// A key or value handed out by reference stays where it is while later keys are added, from
// the first entry on and past the size where the index begins.
TEST(CIDictionary, EntriesStayWhereTheyAreAsKeysAreAdded) {
  framework::CIDictionary<QString> d;
  std::vector<const QString*> keys;
  std::vector<const QString*> values;
  for (int i = 0; i < 100; ++i) {
    d.setValue(QStringLiteral("key %1").arg(i), QStringLiteral("value %1").arg(i));
    keys.push_back(&d.key(i));
    values.push_back(&d.valueAt(i));
  }
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(&d.key(i), keys[size_t(i)]);
    EXPECT_EQ(&d.valueAt(i), values[size_t(i)]);
    EXPECT_EQ(*values[size_t(i)], QStringLiteral("value %1").arg(i));
  }
}

TEST(CIDictionary, KeepsFindingKeysAsItGrowsAndShrinksAcrossItsIndex) {
  framework::CIDictionary<int> d;
  constexpr int kKeys = 40;
  for (int i = 0; i < kKeys; ++i) {
    d.setValue(QStringLiteral("Key%1").arg(i), i);
    for (int j = 0; j <= i; ++j) ASSERT_EQ(d.value(QStringLiteral("KEY%1").arg(j), -1), j);
  }
  for (int i = 0; i < kKeys; i += 2) d.remove(QStringLiteral("key%1").arg(i));
  ASSERT_EQ(d.count(), kKeys / 2);
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.hasKey(QStringLiteral("kEY%1").arg(i)), i % 2 == 1);
  }
  for (int i = 1; i < kKeys; i += 4) d.remove(QStringLiteral("key%1").arg(i));
  ASSERT_EQ(d.count(), kKeys / 4);
  for (qsizetype i = 0; i < d.count(); ++i) {
    EXPECT_EQ(d.key(i), QStringLiteral("Key%1").arg(3 + 4 * i));
    EXPECT_EQ(d.value(d.key(i).toUpper()), 3 + 4 * i);
  }
  d.setValue("KEY3", 99);
  EXPECT_EQ(d.valueAt(0), 99);
  EXPECT_EQ(d.key(0), "Key3");
}

// Every code point (lone surrogates included) against its folded form and against its
// neighbour, alone and behind an ASCII letter in the other case: equal, hash and the packed
// form the index compares short keys by agree with QString::toCaseFolded for the whole of
// Unicode. Folding keeps every code point's length in UTF-16 units: names are told apart by it.
TEST(CIDictionary, FoldsEveryCodePointAsQStringDoes) {
  const framework::casefold::HashKey kKey{0x9e3779b97f4a7c15, 0x5eed, 0x85ebca6b, 0xc2b2ae35,
                                          0x5eed};
  // A code point's units behind an ASCII letter: the letter and the units, or the units alone.
  struct Key {
    char16_t units[3];
    qsizetype size;
    QStringView alone() const { return QStringView(units + 1, size); }
    QStringView behind() const { return QStringView(units, size + 1); }
  };
  const auto keyOf = [](char16_t letter, QStringView text) {
    Key key{{letter}, text.size()};
    std::copy(text.utf16(), text.utf16() + text.size(), key.units + 1);
    return key;
  };
  std::vector<char32_t> wrong;
  const char16_t nul = 0;
  Key previous = keyOf(u'K', QStringView(&nul, 1));
  QString previousFolded = previous.alone().toString();
  for (char32_t c = 1; c < 0x110000 && wrong.size() < 10; ++c) {
    const char16_t pair[] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
    const char16_t single = char16_t(c);
    const Key key =
        keyOf(u'k', QChar::requiresSurrogates(c) ? QStringView(pair, 2) : QStringView(&single, 1));
    const QString folded = key.alone().toString().toCaseFolded();
    const Key foldedKey = keyOf(u'K', folded);
    const bool likeNeighbour = folded == previousFolded;
    const auto hashed = framework::casefold::hashed(key.alone(), kKey);
    const auto foldedHashed = framework::casefold::hashed(folded, kKey);
    const auto previousHashed = framework::casefold::hashed(previous.alone(), kKey);
    if (folded.size() != key.alone().size() || !framework::casefold::equal(key.alone(), folded) ||
        hashed.hash != foldedHashed.hash || hashed.packed != foldedHashed.packed ||
        (hashed.packed != 0 && (hashed.packed == previousHashed.packed) != likeNeighbour) ||
        !framework::casefold::equalInline(key.behind(), foldedKey.behind()) ||
        framework::casefold::equal(key.alone(), previous.alone()) != likeNeighbour ||
        framework::casefold::equalInline(key.behind(), previous.behind()) != likeNeighbour)
      wrong.push_back(c);
    previous = keyOf(u'K', key.alone());
    previousFolded = folded;
  }
  EXPECT_EQ(wrong, std::vector<char32_t>());
}

TEST(CIDictionary, TryInsertAddsOnlyANewKeyAndSaysWhere) {
  for (const int fillers : {2, 40}) {
    SCOPED_TRACE(fillers);
    framework::CIDictionary<QByteArray> d;
    for (int i = 0; i < fillers; ++i) d.setValue(QStringLiteral("filler %1").arg(i), "f");
    EXPECT_EQ(d.tryInsert(QStringLiteral("Name"), "1"), std::make_pair(qsizetype(fillers), true));
    EXPECT_EQ(d.tryInsert(QStringLiteral("NAME"), "2"), std::make_pair(qsizetype(fillers), false));
    d.valueAt(fillers) += ",2";
    EXPECT_EQ(d.value(QStringLiteral("name")), "1,2");
    EXPECT_EQ(d.key(fillers), QStringLiteral("Name"));
    EXPECT_EQ(d.count(), fillers + 1);
  }
}

// Thousands of keys: the index grows many times over; every key is found in another case at
// its place, a removal moves the later ones down, and a copy stands on its own.
TEST(CIDictionary, KeepsEveryKeyThroughManyGrowths) {
  constexpr int kKeys = 5000;
  framework::CIDictionary<int> d;
  for (int i = 0; i < kKeys; ++i) d.setValue(QStringLiteral("Name-%1").arg(i), i);
  ASSERT_EQ(d.count(), kKeys);
  for (int i = 0; i < kKeys; ++i) {
    ASSERT_EQ(d.indexOf(QStringLiteral("NAME-%1").arg(i)), i);
    ASSERT_EQ(d.value(QStringLiteral("name-%1").arg(i), -1), i);
  }
  EXPECT_FALSE(d.hasKey(QStringLiteral("name-%1").arg(kKeys)));
  const framework::CIDictionary<int> copy = d;
  d.remove(QStringLiteral("name-10"));
  d.setValue(QStringLiteral("NAME-11"), -11);
  EXPECT_EQ(d.count(), kKeys - 1);
  EXPECT_FALSE(d.hasKey(QStringLiteral("Name-10")));
  EXPECT_EQ(d.indexOf(QStringLiteral("name-11")), 10);
  EXPECT_EQ(d.key(10), QStringLiteral("Name-11"));
  EXPECT_EQ(d.valueAt(10), -11);
  EXPECT_EQ(d.indexOf(QStringLiteral("name-%1").arg(kKeys - 1)), kKeys - 2);
  EXPECT_EQ(copy.count(), kKeys);
  EXPECT_EQ(copy.value(QStringLiteral("name-10"), -1), 10);
  EXPECT_EQ(copy.value(QStringLiteral("name-11"), -1), 11);
}

// A dictionary keeps the hash seed its index was built with: a program that changes Qt's
// global seed afterwards (tests do) still finds the keys already stored.
TEST(CIDictionary, KeepsFindingKeysWhenTheGlobalHashSeedChanges) {
  framework::CIDictionary<int> d;
  for (int i = 0; i < 100; ++i) d.setValue(QStringLiteral("Key%1").arg(i), i);
  QHashSeed::setDeterministicGlobalSeed();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(d.value(QStringLiteral("KEY%1").arg(i), -1), i);
  d.setValue(QStringLiteral("key7"), 70);
  EXPECT_EQ(d.count(), 100);
  QHashSeed::resetRandomGlobalSeed();
  EXPECT_EQ(d.value(QStringLiteral("Key7"), -1), 70);
}

}  // namespace
