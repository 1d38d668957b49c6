// Checks of texts the administrator types or clients report: character classes for the
// settings window's key filters, the editing keys, and the IPv4 address and range parser.
#pragma once

#include <QString>

namespace CommonModule {

// True when every character is one of "1234567890"; the empty text is True.
bool isAllDigits(const QString& text);
// True when every character is one of "1234567890.:"; the empty text is True.
bool isIPAddressText(const QString& text);
// True when key is Backspace (8), Delete (127), Left (28) or Right (29) arrow.
bool isEditingKey(const QString& key);

// Reads "a.b.c.d" with an optional ":port". Parts are decimal runs of value at most 255 (leading
// zeros and the empty part allowed); the third and fourth may be "*" when allowWildcards is
// true; the port is one or more digits of value at most 65535.
// On success writes the four parts as they stand and returns true. port is written (the text
// after the colon, or empty) as soon as the port has been checked, even if a part then fails;
// the four parts are left untouched on any failure.
bool parseIPAddress(const QString& text, bool allowWildcards, QString& octet1, QString& octet2,
                    QString& octet3, QString& octet4, QString& port);

// Records that the login dialog was moved, once the preferences have been loaded.
void markWindowMoved();

}  // namespace CommonModule
