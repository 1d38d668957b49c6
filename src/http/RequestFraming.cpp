#include "http/RequestFraming.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>

#include "platform/framework/CIDictionary.h"

namespace HTTPServerModule {
namespace {

// The first CR LF CR LF at or after from, or -1. Found through memchr of its CR: QByteArray's
// search of a four-byte needle went byte by byte, a millisecond for a header block of a
// megabyte that holds few CRs (a cookie of a megabyte, none).
qsizetype findBlankLine(const QByteArray& buffered, qsizetype from) {
  if (buffered.size() - from < 4) return -1;
  const char* const begin = buffered.constData();
  const char* const starts = begin + buffered.size() - 3;  // past the last place one may start
  for (const char* cr = begin + from; cr < starts; ++cr) {
    cr = static_cast<const char*>(std::memchr(cr, '\r', size_t(starts - cr)));
    if (!cr) return -1;
    if (cr[1] == '\n' && cr[2] == '\r' && cr[3] == '\n') return cr - begin;
  }
  return -1;
}

// Where the line that starts at from ends: its CR LF, or the end of text (the block holds no
// CR LF after its last line).
qsizetype lineEnd(QStringView text, qsizetype from) {
  const char16_t* const begin = text.utf16();
  const char16_t* const end = begin + text.size();
  for (const char16_t* cr = std::find(begin + from, end, u'\r'); cr != end;
       cr = std::find(cr + 1, end, u'\r'))
    if (cr + 1 != end && cr[1] == u'\n') return cr - begin;
  return text.size();
}

}  // namespace

qsizetype headerBlockLength(const QByteArray& buffered) { return findBlankLine(buffered, 0); }

qsizetype HeaderBlockSearch::length(const QByteArray& buffered) {
  if (found_ >= 0) return found_;
  if (buffered.size() < searched_) reset();  // not the input searched before
  // The end may straddle what was searched and what is new: three bytes back.
  constexpr qsizetype kOverlap = 3;
  const qsizetype from = qMax<qsizetype>(0, searched_ - kOverlap);
  found_ = findBlankLine(buffered, from);
  examined_ += (found_ < 0 ? buffered.size() : found_ + 4) - from;
  if (found_ < 0) searched_ = buffered.size();
  return found_;
}

std::optional<RequestLine> parseRequestLine(const QString& headerBlock) {
  // The line ends at its first CR or LF, and only a CR may end it. Deciding that before the
  // match keeps the match linear: without the CR the groups retried every split of the line,
  // minutes of the one thread for a long line of blanks.
  const auto lineEnd = std::find_if(headerBlock.cbegin(), headerBlock.cend(),
                                    [](QChar c) { return c == u'\r' || c == u'\n'; });
  if (lineEnd == headerBlock.cend() || *lineEnd != u'\r') return std::nullopt;
  // Made once, shared by every connection. Greedy groups: the path runs to the last blank
  // that still leaves a version. The CR at the end is the one of the line's CR LF.
  static const QRegularExpression searcher(
      QStringLiteral("\\A([^\\s\\r\\n]+) ([^\\?\\r\\n]+)(\\?([^\\r\\n]+))? ([^\\r\\n]+)\\r"));
  const QRegularExpressionMatch match = searcher.match(headerBlock);
  if (!match.hasMatch()) return std::nullopt;
  return RequestLine{match.captured(1), match.captured(2), match.captured(4)};
}

std::optional<qint64> parseContentLength(QStringView value) {
  const QStringView digits = value.trimmed();
  if (digits.isEmpty()) return std::nullopt;
  for (QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  bool converted = false;
  const qint64 length = digits.toLongLong(&converted);
  if (!converted) return std::nullopt;
  return length;
}

bool hasConflictingContentLengths(const QString& headerBlock) {
  // One pass over the lines as views: a block of a hundred thousand lines split into strings
  // cost as much again as reading it into the request's headers.
  static constexpr QStringView kName = u"Content-Length";
  const QStringView block(headerBlock);
  bool seen = false;
  std::optional<qint64> first;
  // Past the request line, which is not a header line.
  for (qsizetype start = lineEnd(block, 0) + 2; start <= block.size();) {
    const qsizetype end = lineEnd(block, start);
    const QStringView line = block.sliced(start, end - start);
    start = end + 2;
    // The name, then the line's first colon.
    if (line.size() <= kName.size() || line[kName.size()] != u':' ||
        !framework::casefold::equalInline(line.first(kName.size()), kName))
      continue;
    const std::optional<qint64> value = parseContentLength(line.sliced(kName.size() + 1));
    if (!seen) {
      seen = true;
      first = value;
    } else if (!value || !first || *value != *first) {
      return true;
    }
  }
  return false;
}

}  // namespace HTTPServerModule
