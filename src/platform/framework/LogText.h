// Outside texts (request paths, headers, client fields) on their way into a log: every event
// stays one line, and one client cannot fill the disk through a single long field.
#pragma once

#include <QString>

namespace framework {

// A client text in a log line is cut to this many characters, followed by kLogCutMark.
inline constexpr qsizetype kLogClientTextLimit = 256;
inline constexpr char16_t kLogCutMark = u'\u2026';  // "…"

// text with every control character (C0, DEL, C1) and every Unicode line or paragraph
// separator written as a visible escape: "\r", "\n", "\t", otherwise "\u" and four hex digits.
// A backslash is left as it is, so an escape is never undone by a second call.
QString logEscaped(const QString& text);

// The first kLogClientTextLimit characters of text, followed by "…" when text is longer. The
// cut never splits a surrogate pair.
QString logCut(const QString& text);

// logEscaped(logCut(text)): how a client's text goes into a log line.
QString logClientText(const QString& text);

}  // namespace framework
