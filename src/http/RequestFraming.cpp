#include "http/RequestFraming.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/framework/CIDictionary.h"

namespace HTTPServerModule {
namespace {

// The first CR LF CR LF at or after from, or -1. QByteArray's search of a four-byte needle went
// byte by byte, a millisecond for a header block of a megabyte that holds few CRs (a cookie of
// a megabyte, none); a search for each CR by memchr cost as much for one of short lines.
qsizetype findBlankLine(const QByteArray& buffered, qsizetype from) {
  const qsizetype size = buffered.size();
  if (size - from < 4) return -1;
  const char* const begin = buffered.constData();
  qsizetype at = from;
#ifdef __SSE2__
  // Sixteen places at a time, each place's four bytes compared at once, while the last of them
  // is in the buffer.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const auto load = [](const char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  };
  for (; at + 16 + 3 <= size; at += 16) {
    const char* const place = begin + at;
    const __m128i found = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(load(place), cr), _mm_cmpeq_epi8(load(place + 1), lf)),
        _mm_and_si128(_mm_cmpeq_epi8(load(place + 2), cr), _mm_cmpeq_epi8(load(place + 3), lf)));
    if (const int places = _mm_movemask_epi8(found)) return at + __builtin_ctz(places);
  }
#endif
  const char* const starts = begin + size - 3;  // past the last place one may start
  for (const char* cr = begin + at; cr < starts; ++cr) {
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

// White space as the pattern's \s reads it: tab, line feed, vertical tab, form feed, carriage
// return and blank (ASCII only: no Unicode properties).
bool isPatternSpace(QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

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
  // Read in one pass, as the pattern \A([^\s]+) ([^?\r\n]+)(\?([^\r\n]+))? ([^\r\n]+)\r
  // matches it (its greedy groups: the path runs to the last blank that still leaves a
  // version). A regular expression over a request line of a megabyte cost more than the rest
  // of reading its query.
  const QStringView block(headerBlock);
  // The line ends at its first CR or LF, and only a CR may end it.
  const qsizetype lineEnd = block.indexOf(u'\r');
  if (lineEnd < 0) return std::nullopt;
  const QStringView line = block.first(lineEnd);
  if (line.contains(u'\n')) return std::nullopt;
  // Text that UTF-16 cannot hold is no request (the pattern's engine refused it anywhere).
  if (!block.isValidUtf16()) return std::nullopt;
  // The method: up to the first white space, which must be one blank.
  const qsizetype methodEnd =
      std::find_if(line.cbegin(), line.cend(), isPatternSpace) - line.cbegin();
  if (methodEnd == 0 || methodEnd == line.size() || line[methodEnd] != u' ') return std::nullopt;
  const qsizetype pathStart = methodEnd + 1;
  qsizetype question = line.indexOf(u'?', pathStart);
  if (question < 0) question = line.size();
  if (question == pathStart) return std::nullopt;  // no path
  // A blank at or before last leaves a version of one character or more after it.
  const qsizetype last = line.size() - 2;
  if (question < line.size()) {
    // With a query: the line's last such blank, when a query of one character or more comes
    // before it.
    const qsizetype blank = last < 0 ? -1 : line.lastIndexOf(u' ', last);
    if (blank >= question + 2)
      return RequestLine{line.first(methodEnd), line.sliced(pathStart, question - pathStart),
                         line.sliced(question + 1, blank - question - 1)};
  }
  // Without one: the last such blank inside the path (the version then holds any "?").
  const qsizetype within = std::min(question - 1, last);
  const qsizetype blank = within < 0 ? -1 : line.lastIndexOf(u' ', within);
  if (blank < pathStart + 1) return std::nullopt;
  return RequestLine{line.first(methodEnd), line.sliced(pathStart, blank - pathStart),
                     QStringView()};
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

DeclaredLength declaredContentLength(const QString& headerBlock) {
  // One pass over the lines as views: a block of a hundred thousand lines split into strings
  // cost as much again as reading it into the request's headers.
  static constexpr QStringView kName = u"Content-Length";
  const QStringView block(headerBlock);
  DeclaredLength declared;
  // Past the request line, which is not a header line.
  for (qsizetype start = lineEnd(block, 0) + 2; start <= block.size();) {
    const qsizetype end = lineEnd(block, start);
    const QStringView line = block.sliced(start, end - start);
    start = end + 2;
    // The name, then the line's first colon or its end.
    if (line.size() < kName.size() || (line.size() > kName.size() && line[kName.size()] != u':') ||
        !framework::casefold::equalInline(line.first(kName.size()), kName))
      continue;
    // A line without a colon names the header without giving it a value.
    const std::optional<qint64> value = line.size() > kName.size()
                                            ? parseContentLength(line.sliced(kName.size() + 1))
                                            : std::nullopt;
    if (!value || (declared.isDeclared && declared.length != value)) return {true, std::nullopt};
    declared = {true, value};
  }
  return declared;
}

}  // namespace HTTPServerModule
