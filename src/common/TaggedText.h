// Tagged text, the one structured text format of the system: elements "<key>value</key>", each
// ended by one carriage return, with nothing escaped. Client requests and replies and the
// preferences file are written in it.
#pragma once

#include <QString>
#include <QVariant>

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

// "1" or "0".
QString booleanToText(bool value);
// True for exactly "true" or "1", letters in any case, nothing trimmed.
bool textToBoolean(const QString& text);

}  // namespace CommonModule
