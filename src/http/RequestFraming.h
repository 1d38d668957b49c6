// The wire rules of one request (RFC 9112 section 2 and 6): where the header block ends, the
// request line, and the body length. Functions over bytes and text; no sockets here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace HTTPServerModule {

// A connection holding more than this many bytes is dropped, and a request (header block,
// blank line and body) longer than this is refused.
inline constexpr qint64 kInputLimit = 1000000;

// Length of the header block: the bytes before the first CR LF CR LF; -1 when there is none.
qsizetype headerBlockLength(const QByteArray& buffered);

// headerBlockLength of a connection's input as it grows, each byte searched once: a search from
// the start at every arrival made a header block sent in small pieces cost its length times
// their number.
class HeaderBlockSearch {
 public:
  // headerBlockLength(buffered), where buffered holds what the last call was given and maybe
  // more behind it; once found, the same length until reset().
  qsizetype length(const QByteArray& buffered);
  // The input's front moved on (a request was taken from it): the next search starts afresh.
  void reset() {
    searched_ = 0;
    found_ = -1;
    examined_ = 0;
  }
  // Bytes looked at since the search started afresh.
  qsizetype examined() const { return examined_; }

 private:
  qsizetype searched_ = 0;  // bytes that hold no whole CR LF CR LF
  qsizetype found_ = -1;
  qsizetype examined_ = 0;
};

// Views into the header block it was read from: a query of a megabyte is not copied.
struct RequestLine {
  QStringView method;
  QStringView path;   // as sent, still percent-encoded
  QStringView query;  // the text after "?", empty without one
};

// The request line: method, one blank, path (it may hold blanks; up to the last blank that
// still leaves a version), optionally "?" and the query, one blank, the version. It must be
// the block's first line and a header line must follow it (the block holds its CR LF).
// std::nullopt when the first line has not that form. The block must outlive the result.
std::optional<RequestLine> parseRequestLine(const QString& headerBlock);
std::optional<RequestLine> parseRequestLine(QString&& headerBlock) = delete;

// The body length a Content-Length value gives: decimal digits, blanks around them allowed.
// std::nullopt for anything else (a sign, no digits, other characters, or a value too large
// for 64 bits).
std::optional<qint64> parseContentLength(QStringView value);

// What the Content-Length lines of a header block declare (RFC 9112 section 6.3). A header
// line is named Content-Length (in any letter case) when that is the text before its first
// colon, or the whole line without one: a line the request's headers would take for one
// counts, whatever it holds. The request line is not a header line.
struct DeclaredLength {
  // Some line is named Content-Length; without one the request has no body.
  bool isDeclared = false;
  // The body length when every such line gives the same one (parseContentLength of the text
  // after its colon); std::nullopt when one gives none (no colon, no value, not a number) or
  // two differ: where the body ends is unknown then.
  std::optional<qint64> length;
};
DeclaredLength declaredContentLength(const QString& headerBlock);

}  // namespace HTTPServerModule
