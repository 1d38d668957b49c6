// Tagged text, the one structured text format of the system: elements "<key>value</key>", each
// ended by one carriage return, with nothing escaped. Client requests and replies and the
// preferences file are written in it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QVariant>
#include <optional>

#include "platform/framework/CIDictionary.h"

namespace CommonModule {

// The line end after every element the writer produces. A fixed character, not the platform's
// line end: the format is shared with the desktop clients.
inline constexpr char16_t kTagElementEnd = u'\r';

// The text between the first "<key>" and the first "</key>" of the whole text (both found
// without regard to letter case), or the empty text when either is missing or the closing tag
// comes first.
QString getTagValue(const QString& text, const QString& key);

// "<key>value</key>" + carriage return for every entry, in the dictionary's order; values in
// their variant text form (an integer as decimal digits). An empty dictionary gives "".
QString dictionaryToTags(const framework::CIDictionary<QVariant>& dictionary);

// dictionaryToTags(dictionary).toUtf8(), built as bytes: a QByteArray value that is well-formed
// UTF-8 is written as it is (a byte order mark at its start too, which a conversion to text
// would drop), so a large value is never turned into a text and back.
QByteArray dictionaryToTagsUtf8(const framework::CIDictionary<QVariant>& dictionary);
// The same appended to out.
void appendTagsUtf8(const framework::CIDictionary<QVariant>& dictionary, QByteArray& out);

// A tagged text kept as its UTF-8 bytes, as it comes out of a client envelope. Its values are
// those that getTagValue gives for QString::fromUtf8(utf8), found by a search over the bytes
// where that gives the same result (keys in ASCII, well-formed UTF-8 without the two characters
// that fold to ASCII letters, "\u017F" and "\u212A"), and through the text otherwise.
class TaggedBytes {
 public:
  explicit TaggedBytes(QByteArray utf8 = {});

  const QByteArray& utf8() const { return utf8_; }
  // getTagValue(QString::fromUtf8(utf8()), key).
  QString value(QLatin1StringView key) const;
  // The same value as UTF-8 bytes.
  QByteArray valueUtf8(QLatin1StringView key) const;

 private:
  std::optional<QByteArrayView> findInBytes(QLatin1StringView key) const;
  const QString& text() const;

  QByteArray utf8_;
  bool isByteSearchExact_ = false;
  mutable std::optional<QString> text_;
};

// "1" or "0".
QString booleanToText(bool value);
// True for exactly "true" or "1", letters in any case, nothing trimmed.
bool textToBoolean(const QString& text);

}  // namespace CommonModule
