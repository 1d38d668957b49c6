#include "http/MyHTTPServerRequestContext.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSession.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/TextNumber.h"
#include "platform/framework/UrlEncoding.h"
#include "platform/framework/Utf8Text.h"

namespace {

const QString kLogPrefix = QStringLiteral("HTTPServRequestContext: ");
const QString kSessionCookie = QStringLiteral("session-id");

// text.indexOf(c, from), kept out of line: find() stays small enough to be inlined.
[[gnu::noinline]] qsizetype findFar(QStringView text, char16_t c, qsizetype from) {
  return text.indexOf(QChar(c), from);
}

// The first position of c in text at or after from, or -1. The first units are looked at here
// before Qt's vector search is asked: pieces are mostly a few characters, where that search
// costs more in setting out than in searching, but a line can be a megabyte.
inline qsizetype find(QStringView text, char16_t c, qsizetype from = 0) {
  constexpr qsizetype kNear = 16;
  const char16_t* const begin = text.utf16();
  const char16_t* const end = begin + text.size();
  const char16_t* const near = end - (begin + from) > kNear ? begin + from + kNear : end;
  for (const char16_t* at = begin + from; at < near; ++at)
    if (*at == c) return at - begin;
  return near == end ? -1 : findFar(text, c, near - begin);
}

// "name=value" split at the first "="; a piece without "=" is a name with an empty value. Views
// into the piece: each becomes a string once, where it is stored.
std::pair<QStringView, QStringView> splitPair(QStringView piece) {
  const qsizetype equals = find(piece, u'=');
  if (equals < 0) return {piece, QStringView()};
  return {piece.first(equals), piece.sliced(equals + 1)};
}

// Calls use with each piece of text between separators, empty ones included, as a view into
// text. The separator's first unit is searched for and the rest compared in place: pieces are
// mostly a few characters, where a call per piece to compare would cost more than the piece.
template <typename Use>
void forEachPiece(QStringView text, QStringView separator, Use use) {
  const char16_t* const units = text.utf16();
  const char16_t* const rest = separator.utf16() + 1;
  const qsizetype restSize = separator.size() - 1;
  qsizetype start = 0;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = find(text, separator.front().unicode(), from);
    if (at >= 0 &&
        (text.size() - at - 1 < restSize || !std::equal(rest, rest + restSize, units + at + 1))) {
      from = at + 1;
      continue;
    }
    framework::backgroundYield();
    use(text.sliced(start, (at < 0 ? text.size() : at) - start));
    if (at < 0) return;
    start = from = at + separator.size();
  }
}

// A string that refers into the text it views (QString::fromRawData) instead of copying it:
// the text must outlive it. The context keeps what its headers and cookies refer into, and
// hands out only copies.
QString unowned(QStringView text) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), text.size());
}

// What decodeURLComponent gives, referring into text where there is nothing to decode.
QString decodedUnowned(QStringView text) {
  return find(text, u'%') >= 0 ? framework::decodeURLComponent(text) : unowned(text);
}

// Calls use with the name and the value of each cookie of the text of a "Cookie" header, in
// order: the pieces between "; ", split at their first "=". The value is still to be decoded:
// a second time, since the whole header was decoded once.
template <typename Use>
void forEachCookie(QStringView cookieHeader, Use use) {
  forEachPiece(cookieHeader, u"; ", [&use](QStringView piece) {
    if (piece.isEmpty()) return;
    const auto [name, value] = splitPair(piece);
    use(name, value);
  });
}

// Whether piece's name (the text before its first separator, the whole piece without one) is
// name in any case, for a name that holds no separator: the piece starts with name, then the
// separator or the piece's end follows. No other piece's name is read to its end. Folding
// keeps a name's length in UTF-16 units (no code point folds to one of another plane), so a
// name of another length is never name.
bool isNamed(QStringView piece, QStringView name, char16_t separator) {
  const qsizetype size = name.size();
  return piece.size() >= size && (piece.size() == size || piece[size] == separator) &&
         framework::casefold::equalInline(piece.first(size), name);
}

// The value of a header line whose name ends at colon: one blank or tab after the colon is
// dropped, and a value that follows the colon at once is read whole.
QStringView headerLineValue(QStringView line, qsizetype colon) {
  qsizetype valueStart = colon + 1;
  if (valueStart < line.size() && (line[valueStart] == u' ' || line[valueStart] == u'\t'))
    ++valueStart;
  return line.sliced(valueStart);
}

// Calls use with each header line of a header block, in order: the request line is none, and
// empty lines are skipped.
template <typename Use>
void forEachHeaderLine(QStringView block, Use use) {
  bool isRequestLine = true;
  forEachPiece(block, u"\r\n", [&](QStringView line) {
    if (!std::exchange(isRequestLine, false) && !line.isEmpty()) use(line);
  });
}

// Calls use with the name and the value of each header line, in order. The name is the text
// before the first ":"; a line without one is a name whose value is a null view.
template <typename Use>
void forEachHeader(QStringView block, Use use) {
  forEachHeaderLine(block, [&use](QStringView line) {
    const qsizetype colon = find(line, u':');
    if (colon < 0)
      use(line, QStringView());
    else
      use(line.first(colon), headerLineValue(line, colon));
  });
}

// What forEachHeader gives the last line named name (a null view when there is none), found
// by a scan that reads no other line's name to its end (no name holds a ":").
QStringView lastHeader(QStringView block, QStringView name) {
  QStringView found;
  if (find(name, u':') >= 0) return found;
  forEachHeaderLine(block, [&found, name](QStringView line) {
    if (isNamed(line, name, u':'))
      found = line.size() == name.size() ? QStringView() : headerLineValue(line, name.size());
  });
  return found;
}

// A value as it stands in the request, decoded into a string of the caller's own; a null
// string for a missing one.
QString ownedDecoded(QStringView stored) {
  return stored.isNull() ? QString() : framework::decodeURLComponent(stored);
}

// joined + "," + value, in place. Growth is geometric and the bytes are written here: a
// repeated name costs its own bytes, where Qt's append costs two calls of general code.
void appendJoined(QByteArray& joined, QByteArrayView value) {
  const qsizetype size = joined.size();
  const qsizetype grown = size + 1 + value.size();
  // A value still viewing the request (or shared) is copied into storage of its own here.
  if (!joined.isDetached() || joined.capacity() < grown) joined.reserve(std::max(grown, 2 * size));
  joined.resize(grown);
  char* const out = joined.data() + size;
  *out = ',';
  if (!value.isEmpty()) std::memcpy(out + 1, value.data(), size_t(value.size()));
}

// The first c in [from, end), or end. The first bytes are looked at here before memchr is
// asked: pieces are mostly a few bytes, where a call costs more than their search.
const char* findByte(const char* from, const char* end, char c) {
  constexpr ptrdiff_t kNear = 16;
  const char* const near = end - from > kNear ? from + kNear : end;
  for (; from < near; ++from)
    if (*from == c) return from;
  if (from == end) return end;
  const void* const found = std::memchr(from, c, size_t(end - from));
  return found ? static_cast<const char*>(found) : end;
}

// Names of body bytes up to this many are found as text on the stack; only a new name
// becomes a string.
constexpr qsizetype kNameOnStack = 256;

// A value as it stands in the bytes, decoded when it holds "%"; uncopied when it does not.
QByteArray decodedUtf8(QByteArrayView encoded);
QByteArray valueUtf8(QByteArrayView value) {
  return findByte(value.begin(), value.end(), '%') == value.end()
             ? QByteArray::fromRawData(value.data(), value.size())
             : decodedUtf8(value);
}

// A value holding "%", decoded exactly as decodeURLComponent decodes its text, as UTF-8.
QByteArray decodedUtf8(QByteArrayView encoded) {
  QByteArray decoded = framework::decodeURLComponentUtf8(encoded);
  if (decoded.isValidUtf8() && !decoded.startsWith(framework::kUtf8ByteOrderMark)) return decoded;
  return QString::fromUtf8(decoded).toUtf8();
}

// Names given as valid UTF-8, read as text as fromUtf8KeepingMark reads them (a mark at a
// name's start stays a character), one at a time: no state is kept from one to the next.
class Utf8Names {
 public:
  // The name as text: in units (kNameOnStack of them, on the caller's stack) when it fits, so
  // that a name seen before costs no string; in longer, made here, when it does not.
  QStringView read(QByteArrayView name, char16_t* units, QString& longer) {
    if (name.size() > kNameOnStack) {
      longer = framework::fromUtf8KeepingMark(name);
      return longer;
    }
    qsizetype size = 0;
    while (size < name.size() && uchar(name[size]) < 0x80) {
      units[size] = uchar(name[size]);
      ++size;
    }
    if (size < name.size()) {
      size = decoder_.appendToBuffer(reinterpret_cast<QChar*>(units), name) -
             reinterpret_cast<QChar*>(units);
    }
    return QStringView(units, size);
  }

 private:
  QStringDecoder decoder_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                    QStringDecoder::Flag::ConvertInitialBom};
};

// The first c in [from, end), or end.
const char16_t* findUnit(const char16_t* from, const char16_t* end, char16_t c) {
  const qsizetype at = find(QStringView(from, end), c);
  return at < 0 ? end : from + at;
}

// The value of one variable as JoinedPairs stores it (the values of its pairs joined with ",",
// a null array for none), found by a scan that reads the names and only the values of its own
// pairs. A lookup costs a pass over the pairs; a dictionary of every name cost ten times that
// for a megabyte of short names.
class PairScan {
 public:
  explicit PairScan(QStringView name) : name_(name) {
    for (qsizetype i = 0; i < name.size(); ++i, ++codePoints_)
      if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) ++i;
  }

  // The "&"-separated pairs of a text, as JoinedPairs::addText reads them; no other pair's
  // name is read to its end (no name holds a "=").
  void scanText(QStringView text) {
    if (find(name_, u'=') >= 0) return;
    const qsizetype size = name_.size();
    const char16_t* const end = text.utf16() + text.size();
    for (const char16_t* piece = text.utf16(); piece < end;) {
      framework::backgroundYield();
      const char16_t* const pieceEnd = findUnit(piece, end, u'&');
      const QStringView pair(piece, pieceEnd);
      if (!pair.isEmpty() && isNamed(pair, name_, u'='))
        join(pair.size() == size ? QByteArray() : textValue(pair.sliced(size + 1)));
      if (pieceEnd == end) break;  // no pointer past the end is formed
      piece = pieceEnd + 1;
    }
  }

  // The pairs of valid UTF-8 bytes, as JoinedPairs::addUtf8 reads them.
  void scanUtf8(QByteArrayView utf8) {
    const char* const end = utf8.end();
    for (const char* piece = utf8.begin(); piece < end;) {
      framework::backgroundYield();
      const char* const pieceEnd = findByte(piece, end, '&');
      if (pieceEnd > piece) {
        const char* const equals = findByte(piece, pieceEnd, '=');
        if (isName(QByteArrayView(piece, equals)))
          join(equals == pieceEnd ? QByteArray() : valueUtf8(QByteArrayView(equals + 1, pieceEnd)));
      }
      if (pieceEnd == end) break;  // no pointer past the end is formed
      piece = pieceEnd + 1;
    }
  }

  const QByteArray& value() const { return value_; }

 private:
  // A value of a text as UTF-8 (a lone surrogate as "?", as QString::toUtf8 writes it),
  // decoded when it holds "%".
  static QByteArray textValue(QStringView text) {
    if (text.isEmpty()) return QByteArray::fromRawData("", 0);  // empty, as a view gives it
    const QByteArray utf8 = text.toUtf8();
    return findByte(utf8.begin(), utf8.end(), '%') == utf8.end() ? utf8 : decodedUtf8(utf8);
  }

  bool isName(QByteArrayView name) {
    // A name of n code points takes n to 4n bytes of UTF-8: most names are told apart by their
    // size alone, without reading them as text.
    if (name.size() < codePoints_ || name.size() > 4 * codePoints_) return false;
    char16_t units[kNameOnStack];
    QString longer;
    return framework::casefold::equalInline(names_.read(name, units, longer), name_);
  }

  void join(const QByteArray& value) {
    if (std::exchange(found_, true))
      appendJoined(value_, value);
    else
      value_ = value;
  }

  QStringView name_;
  qsizetype codePoints_ = 0;
  Utf8Names names_;
  bool found_ = false;
  QByteArray value_;
};

// Fills the variables in order of first appearance, values as UTF-8. Repeats (a name in any
// case) are joined with "," in place and stored once: copying the joined value at every repeat
// was quadratic, seconds of the one thread for a body of one name repeated.
class JoinedPairs {
 public:
  explicit JoinedPairs(framework::CIDictionary<QByteArray>& variables) : variables_(variables) {}

  // Adds value under name; makeName() gives the name's string when it is new.
  template <typename MakeName>
  void add(QStringView name, MakeName&& makeName, const QByteArray& value) {
    const auto [at, inserted] = variables_.tryInsert(name, std::forward<MakeName>(makeName), value);
    if (!inserted) appendJoined(variables_.valueAt(at), value);
  }

  // "&"-separated pairs of a text, as LoadVariables(text) reads them, in one pass over the
  // text: the names refer into it (the caller keeps it), and each value's UTF-8 is written once
  // into utf8Source, where a value that needs no decoding refers (QByteArray::fromRawData) as a
  // body's values refer into the body. The text is never converted whole: a query of a
  // megabyte of short names costs no copy of it.
  void addText(const QString& text, QByteArray& utf8Source) {
    // A unit becomes three bytes of UTF-8 at most (a surrogate pair four): the values fit
    // without the buffer moving, and its pages that no value reaches are never touched.
    utf8Source = QByteArray(3 * text.size(), Qt::Uninitialized);
    char* const buffer = utf8Source.data();
    qsizetype used = 0;
    const QStringView all(text);
    const char16_t* const end = all.utf16() + all.size();
    for (const char16_t* piece = all.utf16(); piece < end;) {
      framework::backgroundYield();
      const char16_t* const pieceEnd = std::find(piece, end, u'&');
      if (pieceEnd > piece) {
        const char16_t* const equals = std::find(piece, pieceEnd, u'=');
        QByteArray value;
        if (equals + 1 == pieceEnd) {
          value = QByteArray::fromRawData(buffer + used, 0);  // empty, as a view gives it
        } else if (equals != pieceEnd) {
          const QStringView text(equals + 1, pieceEnd);
          char* const out = buffer + used;
          const char* const written = encoder_.appendToBuffer(out, text);
          used = written - buffer;
          // The encoder writes a lone surrogate (no text off the wire holds one) as U+FFFD,
          // where QString::toUtf8 writes "?".
          if (findByte(out, written, '\xEF') != written && !text.isValidUtf16()) {
            const QByteArray utf8 = text.toUtf8();
            value = utf8.contains('%') ? decodedUtf8(utf8) : utf8;
          } else {
            value = valueUtf8(QByteArrayView(out, written));
          }
        }
        const QStringView name(piece, equals);
        const auto stored = [name] { return unowned(name); };
        add(name, stored, value);
      }
      if (pieceEnd == end) break;  // no pointer past the end is formed
      piece = pieceEnd + 1;
    }
  }

  // The same pairs from valid UTF-8 bytes: split in bytes, names and decoded values converted
  // as the text would give them. A value that needs no decoding refers into utf8, uncopied.
  void addUtf8(QByteArrayView utf8) {
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();
    for (const char* piece = begin; piece < end;) {
      framework::backgroundYield();
      const char* const pieceEnd = findByte(piece, end, '&');
      if (pieceEnd > piece) {
        const char* const equals = findByte(piece, pieceEnd, '=');
        const QByteArray value =
            equals == pieceEnd ? QByteArray() : valueUtf8(QByteArrayView(equals + 1, pieceEnd));
        addUtf8Name(QByteArrayView(piece, equals), value);
      }
      if (pieceEnd == end) break;  // no pointer past the end is formed
      piece = pieceEnd + 1;
    }
  }

 private:
  // Adds value under a name given as UTF-8 bytes, made a string only when new.
  void addUtf8Name(QByteArrayView name, const QByteArray& value) {
    char16_t units[kNameOnStack];
    QString longer;
    const QStringView text = names_.read(name, units, longer);
    const auto copy = [&text, &longer] { return longer.isNull() ? text.toString() : longer; };
    add(text, copy, value);
  }

  framework::CIDictionary<QByteArray>& variables_;
  Utf8Names names_;
  // Values of a text, one at a time, as QString::toUtf8 gives them (but for lone surrogates).
  QStringEncoder encoder_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

// The leading decimal number of a cookie value; 0 when there is none or it is beyond 32 bits.
qint32 sessionNumber(const QString& text) {
  const qint64 number = framework::textToNumber(text);
  return (number >= std::numeric_limits<qint32>::min() &&
          number <= std::numeric_limits<qint32>::max())
             ? static_cast<qint32>(number)
             : 0;
}

}  // namespace

MyHTTPServerRequestContext::MyHTTPServerRequestContext() {
  // One moment for both headers, so "Expires" carries exactly the text of "Date".
  const QString now = HTTPServerModule::httpDate(QDateTime::currentDateTimeUtc());
  Headers.setValue(QStringLiteral("Date"), now);
  Headers.setValue(QStringLiteral("Expires"), now);
  Headers.setValue(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
  Headers.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
  StatusCode = 404;
  // Made once and shared by every context: Print replaces it, and an append detaches first.
  static const QByteArray page404 = HTTPServerModule::errorPage(404).toUtf8();
  Buffer = page404;
  HTTPServerModule::writeLog(HTTPServerModule::kLogDebug,
                             kLogPrefix + QStringLiteral("Constuct Request Context"));
}

MyHTTPServerRequestContext::~MyHTTPServerRequestContext() {
  HTTPServerModule::writeLog(HTTPServerModule::kLogDebug,
                             kLogPrefix + QStringLiteral("Destruct Request Context"));
}

QString MyHTTPServerRequestContext::Header(const QString& name) const {
  return ownedDecoded(headerValue(name));
}

QStringView MyHTTPServerRequestContext::headerValue(QStringView name) const {
  if (!HeadersIndexed && HeaderScans < kScansBeforeIndex) {
    ++HeaderScans;
    return lastHeader(HeaderSource, name);
  }
  if (!HeadersIndexed) indexHeaders();
  const qsizetype at = RequestHeaders.indexOf(name);
  return at < 0 ? QStringView() : QStringView(RequestHeaders.valueAt(at));
}

void MyHTTPServerRequestContext::indexHeaders() const {
  RequestHeaders.clear();
  forEachHeader(HeaderSource, [this](QStringView name, QStringView value) {
    const auto stored = [name] { return unowned(name); };
    RequestHeaders.setValue(name, stored, value.isNull() ? QString() : unowned(value));
  });
  HeadersIndexed = true;
}

QString MyHTTPServerRequestContext::Cookie(const QString& name) const {
  if (!CookiesRead) {
    forEachCookie(CookieSource, [this](QStringView cookieName, QStringView value) {
      const auto stored = [cookieName] { return unowned(cookieName); };
      Cookies.setValue(cookieName, stored, unowned(value));
    });
    CookiesRead = true;
  }
  return ownedDecoded(Cookies.value(name));
}

QString MyHTTPServerRequestContext::Variable(const QString& name) const {
  return framework::fromUtf8KeepingMark(variableValue(name));
}

QByteArrayView MyHTTPServerRequestContext::VariableUtf8(const QString& name) const {
  const QByteArray& value = variableValue(name);
  return value.isNull() ? QByteArrayView() : QByteArrayView(value);
}

const QByteArray& MyHTTPServerRequestContext::variableValue(QStringView name) const {
  static const QByteArray kNone;
  if (!VariablesIndexed) {
    const qsizetype found = VariablesFound.indexOf(name);
    if (found >= 0) return VariablesFound.valueAt(found);
    if (VariablesFound.count() < kScansBeforeIndex) {
      PairScan scan(name);
      scan.scanText(QueryText);
      scan.scanUtf8(QByteArrayView(VariableSource).sliced(BodyStart));
      const auto stored = [name] { return name.toString(); };
      return VariablesFound.valueAt(VariablesFound.tryInsert(name, stored, scan.value()).first);
    }
    indexVariables();
  }
  const qsizetype at = Variables.indexOf(name);
  return at < 0 ? kNone : Variables.valueAt(at);
}

void MyHTTPServerRequestContext::indexVariables() const {
  JoinedPairs pairs(Variables);
  pairs.addText(QueryText, QuerySource);
  pairs.addUtf8(QByteArrayView(VariableSource).sliced(BodyStart));
  VariablesIndexed = true;
}

void MyHTTPServerRequestContext::LoadRequestParameters(const QString& headerBlock) {
  // Names and values refer into the block (or into the cookie header's decoded text), held
  // here: a hundred thousand header lines or cookie pairs cost no string of their own. Values
  // are decoded when asked for, so a name repeated costs no decoding of the values it drops.
  RequestHeaders.clear();
  HeadersIndexed = false;
  HeaderScans = 0;
  Cookies.clear();
  HeaderSource = headerBlock;

  // The cookies are read into their dictionary at the first Cookie() call. The session's
  // cookie is found here by a scan that gives what Cookie("session-id") gives: the last piece
  // of that name in any case.
  CookieSource = decodedUnowned(headerValue(u"Cookie"));
  CookiesRead = false;
  QStringView sessionCookie;
  forEachPiece(CookieSource, u"; ", [&sessionCookie](QStringView piece) {
    if (isNamed(piece, kSessionCookie, u'='))
      sessionCookie = piece.size() == kSessionCookie.size()
                          ? QStringView()
                          : piece.sliced(kSessionCookie.size() + 1);
  });
  pSession = HTTPServerModule::findSession(sessionNumber(decodedUnowned(sessionCookie)));
}

void MyHTTPServerRequestContext::LoadVariables(const QString& text) {
  clearVariables();
  QueryText = text;
}

void MyHTTPServerRequestContext::LoadVariables(QStringView query, const QByteArray& body) {
  if (!body.isValidUtf8()) {
    // Replacement characters and all, the text gives what it always gave.
    const QString bodyText = QString::fromUtf8(body);
    LoadVariables(query.isEmpty() ? bodyText : query.toString() + QLatin1Char('&') + bodyText);
    return;
  }
  clearVariables();
  // Pointers of different strings are ordered by std::less_equal, not by <=.
  const std::less_equal<const QChar*> notAfter;
  const QChar* const block = HeaderSource.constData();
  if (!query.isEmpty() && notAfter(block, query.data()) &&
      notAfter(query.data() + query.size(), block + HeaderSource.size())) {
    QueryBlock = HeaderSource;
    QueryText = QString::fromRawData(query.data(), query.size());
  } else {
    QueryText = query.toString();
  }
  VariableSource = body;  // shared, not copied: the values refer into it
  // The body as text would lose a mark at its start; a mark anywhere else is a character.
  if (body.startsWith(framework::kUtf8ByteOrderMark))
    BodyStart = sizeof framework::kUtf8ByteOrderMark - 1;
}

void MyHTTPServerRequestContext::clearVariables() {
  Variables.clear();
  VariablesFound.clear();
  VariablesIndexed = false;
  QuerySource.clear();
  QueryText.clear();
  QueryBlock.clear();
  VariableSource.clear();
  BodyStart = 0;
}

void MyHTTPServerRequestContext::Print(const QString& text) { PrintUtf8(text.toUtf8()); }

void MyHTTPServerRequestContext::PrintUtf8(const QByteArray& utf8) {
  if (Unused) {
    Unused = false;
    Buffer = utf8;  // shared, not copied
    return;
  }
  Buffer += utf8;
}

std::shared_ptr<MyHTTPServerSession> MyHTTPServerRequestContext::Session() {
  if (pSession) return pSession;
  pSession = HTTPServerModule::newSession();
  SetCookie(kSessionCookie, QString::number(pSession->Identifier()), std::nullopt,
            QStringLiteral("/"), QStringLiteral("."), false);
  return pSession;
}

void MyHTTPServerRequestContext::SetCookie(const QString& name, const QString& value,
                                           const std::optional<QDateTime>& expires,
                                           const QString& path, const QString& domain,
                                           bool secure) {
  QString cookie = name + QLatin1Char('=') + value;
  if (domain != QLatin1String(".")) cookie += QStringLiteral("; domain=") + domain;
  if (path != QLatin1String("/")) cookie += QStringLiteral("; path=") + path;
  if (expires) cookie += QStringLiteral("; expires=") + HTTPServerModule::cookieDate(*expires);
  if (secure) cookie += QStringLiteral("; secure");
  Headers.setValue(QStringLiteral("Set-Cookie"), cookie);
}
