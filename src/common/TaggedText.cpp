#include "common/TaggedText.h"

#include <QVarLengthArray>
#include <cstring>
#include <vector>

#include "platform/framework/Utf8Text.h"

namespace CommonModule {
namespace {

// The UTF-8 forms of the two characters whose case folding is an ASCII letter ("\u017F" folds
// to "s", the Kelvin sign "\u212A" to "k"): a text search without regard to case matches them.
constexpr char kLongS[] = "\xC5\xBF";
constexpr char kKelvinSign[] = "\xE2\x84\xAA";

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether any byte has its top bit set, eight bytes at a time: a client's data is mostly
// Base64, and one such pass over it costs far less than the UTF-8 checks below.
bool hasNonAsciiByte(QByteArrayView bytes) {
  const char* data = bytes.data();
  const qsizetype size = bytes.size();
  qsizetype i = 0;
  for (; i + 32 <= size; i += 32) {
    quint64 words[4];
    std::memcpy(words, data + i, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) return true;
  }
  for (; i < size; ++i)
    if (static_cast<uchar>(data[i]) >= 0x80) return true;
  return false;
}

// The first position in text where needle starts, its first byte found by memchr and the
// rest compared byte by byte through a function of their own; -1 when absent.
template <typename SameByte>
qsizetype indexOfBytes(QByteArrayView text, QByteArrayView needle, SameByte same) {
  const char* data = text.data();
  const qsizetype size = text.size();
  for (qsizetype from = 0; from + needle.size() <= size;) {
    const void* hit = std::memchr(data + from, needle[0], static_cast<size_t>(size - from));
    if (!hit) return -1;
    const qsizetype at = static_cast<const char*>(hit) - data;
    if (at + needle.size() > size) return -1;
    qsizetype i = 1;
    while (i < needle.size() && same(data[at + i], needle[i])) ++i;
    if (i == needle.size()) return at;
    from = at + 1;
  }
  return -1;
}

bool containsSequence(QByteArrayView bytes, QByteArrayView sequence) {
  return indexOfBytes(bytes, sequence, [](char a, char b) { return a == b; }) >= 0;
}

// The first position of tag in text, letters compared without regard to case; -1 when absent.
// tag is ASCII and starts with "<", which is no letter.
qsizetype indexOfTag(QByteArrayView text, QByteArrayView tag) {
  return indexOfBytes(text, tag, [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

}  // namespace

QString getTagValue(const QString& text, const QString& key) {
  const QString opening = QLatin1Char('<') + key + QLatin1Char('>');
  const QString closing = QStringLiteral("</") + key + QLatin1Char('>');
  // Both searches start at the beginning of the whole text, as the format has always been read.
  const qsizetype open = text.indexOf(opening, 0, Qt::CaseInsensitive);
  const qsizetype close = text.indexOf(closing, 0, Qt::CaseInsensitive);
  if (open < 0 || close < 0) return QString();
  const qsizetype start = open + opening.size();
  if (close < start) return QString();
  return text.mid(start, close - start);
}

QString dictionaryToTags(const framework::CIDictionary<QVariant>& dictionary) {
  QString out;
  for (qsizetype i = 0; i < dictionary.count(); ++i) {
    const QString& key = dictionary.key(i);
    out += QLatin1Char('<') + key + QLatin1Char('>') + dictionary.valueAt(i).toString() +
           QStringLiteral("</") + key + QLatin1Char('>') + QChar(kTagElementEnd);
  }
  return out;
}

QByteArray dictionaryToTagsUtf8(const framework::CIDictionary<QVariant>& dictionary) {
  QByteArray out;
  appendTagsUtf8(dictionary, out);
  return out;
}

void appendTagsUtf8(const framework::CIDictionary<QVariant>& dictionary, QByteArray& out) {
  // Each value in its UTF-8 form, found once: the large one (a user's data) is shared, not
  // copied, until it is written out below.
  std::vector<QByteArray> keys;
  std::vector<QByteArray> values;
  keys.reserve(static_cast<size_t>(dictionary.count()));
  values.reserve(static_cast<size_t>(dictionary.count()));
  qsizetype total = out.size();
  for (qsizetype i = 0; i < dictionary.count(); ++i) {
    const QVariant& value = dictionary.valueAt(i);
    keys.push_back(dictionary.key(i).toUtf8());
    QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
    if (value.typeId() != QMetaType::QByteArray || !QByteArrayView(bytes).isValidUtf8())
      bytes = value.toString().toUtf8();
    values.push_back(std::move(bytes));
    total += 2 * keys.back().size() + values.back().size() + 6;
  }
  out.reserve(total);
  for (size_t i = 0; i < keys.size(); ++i) {
    out.append('<').append(keys[i]).append('>').append(values[i]);
    out.append("</").append(keys[i]).append('>').append(static_cast<char>(kTagElementEnd));
  }
}

TaggedBytes::TaggedBytes(QByteArray utf8) : utf8_(std::move(utf8)) {
  const QByteArrayView bytes(utf8_);
  isByteSearchExact_ = !hasNonAsciiByte(bytes) ||
                       (bytes.isValidUtf8() && !containsSequence(bytes, QByteArrayView(kLongS)) &&
                        !containsSequence(bytes, QByteArrayView(kKelvinSign)));
}

std::optional<QByteArrayView> TaggedBytes::findInBytes(QLatin1StringView key) const {
  if (!isByteSearchExact_ || hasNonAsciiByte(QByteArrayView(key.data(), key.size())))
    return std::nullopt;
  // Both tags made in one buffer on the stack: a command reads a handful of elements, and two
  // heap strings per element cost more than the search itself.
  QVarLengthArray<char, 64> tags;  // "<key></key>"
  tags.append('<');
  tags.append(key.data(), key.size());
  tags.append("></", 3);
  tags.append(key.data(), key.size());
  tags.append('>');
  const QByteArrayView opening(tags.constData(), key.size() + 2);
  const QByteArrayView closing =
      QByteArrayView(tags.constData(), tags.size()).sliced(key.size() + 2);
  const QByteArrayView bytes(utf8_);
  const qsizetype open = indexOfTag(bytes, opening);
  const qsizetype close = indexOfTag(bytes, closing);
  const qsizetype start = open + opening.size();
  if (open < 0 || close < start) return QByteArrayView();
  return bytes.sliced(start, close - start);
}

const QString& TaggedBytes::text() const {
  if (!text_) text_ = QString::fromUtf8(utf8_);
  return *text_;
}

QString TaggedBytes::value(QLatin1StringView key) const {
  // A value never starts the whole text, so a mark at its start is part of the value.
  if (const auto found = findInBytes(key)) return framework::fromUtf8KeepingMark(*found);
  return getTagValue(text(), key);
}

QByteArray TaggedBytes::valueUtf8(QLatin1StringView key) const {
  if (const auto found = findInBytes(key)) return found->toByteArray();
  return getTagValue(text(), key).toUtf8();
}

QString booleanToText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

bool textToBoolean(const QString& text) {
  return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
         text == QLatin1String("1");
}

}  // namespace CommonModule
