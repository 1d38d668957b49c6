#include "http/MyHTTPServerRequestContext.h"

#include <algorithm>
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

// The first position of c in text at or after from, or -1. A plain loop: pieces are mostly a
// few characters, where Qt's vector search costs more in setting out than in searching.
qsizetype find(QStringView text, char16_t c, qsizetype from = 0) {
  const char16_t* const begin = text.utf16();
  const char16_t* const end = begin + text.size();
  const char16_t* const at = std::find(begin + from, end, c);
  return at == end ? -1 : at - begin;
}

// "name=value" split at the first "="; a piece without "=" is a name with an empty value. Views
// into the piece: each becomes a string once, where it is stored.
std::pair<QStringView, QStringView> splitPair(QStringView piece) {
  const qsizetype equals = find(piece, u'=');
  if (equals < 0) return {piece, QStringView()};
  return {piece.first(equals), piece.sliced(equals + 1)};
}

// Calls use with each piece of text between separators, empty ones included, as a view into
// text.
template <typename Use>
void forEachPiece(QStringView text, QStringView separator, Use use) {
  qsizetype start = 0;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = find(text, separator.front().unicode(), from);
    if (at >= 0 && !text.sliced(at).startsWith(separator)) {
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
// hands out only copies (owned()).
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

// A copy that owns its characters, for a value that leaves the context.
QString owned(const QString& text) {
  return text.isNull() ? QString() : QString(text.constData(), text.size());
}

// Fills the variables in order of first appearance, values as UTF-8. Repeats (a name in any
// case) are joined with "," in place and stored once: copying the joined value at every repeat
// was quadratic, seconds of the one thread for a body of one name repeated.
class JoinedPairs {
 public:
  explicit JoinedPairs(framework::CIDictionary<QByteArray>& variables) : variables_(variables) {}

  void add(const QString& name, const QByteArray& value) {
    const auto [at, inserted] = variables_.tryInsert(name, value);
    if (inserted) return;
    QByteArray& joined = variables_.valueAt(at);
    joined += ',';
    joined += value;
  }

  // "&"-separated pairs of a text, as LoadVariables(text) reads them. A text that UTF-8 holds
  // unchanged (any read off the wire) is split as its UTF-8, kept in utf8Source: a value that
  // needs no decoding refers into it, as a body's values do, instead of costing a string of
  // its own. An ASCII text is kept in textSource too, and its names refer into it.
  void addText(const QString& text, QByteArray& utf8Source, QString& textSource) {
    textSource.clear();
    if (text.isValidUtf16()) {
      utf8Source = text.toUtf8();
      // One byte a character: the text is ASCII, byte i is character i.
      if (utf8Source.size() == text.size()) textSource = text;
      addUtf8(utf8Source, textSource);
      return;
    }
    // A lone surrogate would not survive UTF-8: pieces are views into the text instead.
    utf8Source.clear();
    forEachPiece(text, u"&", [this](QStringView piece) {
      if (piece.isEmpty()) return;
      const auto [name, value] = splitPair(piece);
      if (value.isNull()) {
        add(name.toString(), QByteArray());
        return;
      }
      // The value's UTF-8, decoded when it holds "%": what its decoded text would give.
      const QByteArray utf8 = value.toUtf8();
      add(name.toString(), utf8.contains('%') ? decodedUtf8(utf8) : utf8);
    });
  }

  // The same pairs from valid UTF-8 bytes: split in bytes, names and decoded values converted
  // as the text would give them. A value that needs no decoding refers into utf8, uncopied;
  // so do the names into ascii, when given: the same text as ASCII characters.
  void addUtf8(QByteArrayView utf8, QStringView ascii = {}) {
    qsizetype start = 0;
    while (start < utf8.size()) {
      framework::backgroundYield();
      qsizetype end = utf8.indexOf('&', start);
      if (end < 0) end = utf8.size();
      if (end > start) {
        const qsizetype equals = utf8.sliced(start, end - start).indexOf('=');
        const qsizetype nameEnd = equals < 0 ? end : start + equals;
        const QString name =
            ascii.isNull() ? framework::fromUtf8KeepingMark(utf8.sliced(start, nameEnd - start))
                           : unowned(ascii.sliced(start, nameEnd - start));
        add(name,
            equals < 0 ? QByteArray() : valueUtf8(utf8.sliced(nameEnd + 1, end - nameEnd - 1)));
      }
      start = end + 1;
    }
  }

 private:
  // A value as it stands in the bytes, decoded when it holds "%"; uncopied when it does not.
  static QByteArray valueUtf8(QByteArrayView value) {
    return value.indexOf('%') < 0 ? QByteArray::fromRawData(value.data(), value.size())
                                  : decodedUtf8(value);
  }

  // A value holding "%", decoded exactly as decodeURLComponent decodes its text, as UTF-8.
  static QByteArray decodedUtf8(QByteArrayView encoded) {
    QByteArray decoded = framework::decodeURLComponentUtf8(encoded);
    if (decoded.isValidUtf8() && !decoded.startsWith(framework::kUtf8ByteOrderMark)) return decoded;
    return QString::fromUtf8(decoded).toUtf8();
  }

  framework::CIDictionary<QByteArray>& variables_;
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
  return owned(RequestHeaders.value(name));
}

QString MyHTTPServerRequestContext::Cookie(const QString& name) const {
  if (!CookiesRead) {
    forEachCookie(CookieSource, [this](QStringView cookieName, QStringView value) {
      Cookies.setValue(unowned(cookieName), decodedUnowned(value));
    });
    CookiesRead = true;
  }
  return owned(Cookies.value(name));
}

QString MyHTTPServerRequestContext::Variable(const QString& name) const {
  const qsizetype at = Variables.indexOf(name);
  return at < 0 ? QString() : framework::fromUtf8KeepingMark(Variables.valueAt(at));
}

QByteArrayView MyHTTPServerRequestContext::VariableUtf8(const QString& name) const {
  const qsizetype at = Variables.indexOf(name);
  return at < 0 ? QByteArrayView() : QByteArrayView(Variables.valueAt(at));
}

void MyHTTPServerRequestContext::LoadRequestParameters(const QString& headerBlock) {
  // Names and plain values refer into the block (or into the cookie header's decoded text),
  // held here: a hundred thousand header lines or cookie pairs cost no string of their own.
  RequestHeaders.clear();
  Cookies.clear();
  HeaderSource = headerBlock;
  bool isRequestLine = true;  // the request line is never a header
  forEachPiece(HeaderSource, u"\r\n", [&](QStringView line) {
    if (std::exchange(isRequestLine, false) || line.isEmpty()) return;
    const qsizetype colon = find(line, u':');
    if (colon < 0) {
      RequestHeaders.setValue(unowned(line), QString());
      return;
    }
    // One blank after the colon is dropped; a value that follows the colon at once is
    // read whole.
    qsizetype valueStart = colon + 1;
    if (valueStart < line.size() && (line[valueStart] == u' ' || line[valueStart] == u'\t'))
      ++valueStart;
    RequestHeaders.setValue(unowned(line.first(colon)), decodedUnowned(line.sliced(valueStart)));
  });

  // The cookies are read into their dictionary at the first Cookie() call. The session's
  // cookie is found here by a scan that gives what Cookie("session-id") gives: the last piece
  // of that name in any case.
  CookieSource = RequestHeaders.value(QStringLiteral("Cookie"));
  CookiesRead = false;
  QString sessionCookie;
  forEachCookie(CookieSource, [&sessionCookie](QStringView name, QStringView value) {
    if (framework::casefold::equalInline(name, kSessionCookie))
      sessionCookie = decodedUnowned(value);
  });
  pSession = HTTPServerModule::findSession(sessionNumber(sessionCookie));
}

void MyHTTPServerRequestContext::LoadVariables(const QString& text) {
  Variables.clear();
  VariableSource.clear();
  JoinedPairs(Variables).addText(text, QuerySource, QueryText);
}

void MyHTTPServerRequestContext::LoadVariables(const QString& query, const QByteArray& body) {
  if (!body.isValidUtf8()) {
    // Replacement characters and all, the text gives what it always gave.
    const QString bodyText = QString::fromUtf8(body);
    LoadVariables(query.isEmpty() ? bodyText : query + QLatin1Char('&') + bodyText);
    return;
  }
  Variables.clear();
  VariableSource = body;  // shared, not copied: the values refer into it
  QByteArrayView utf8(VariableSource);
  // The body as text would lose a mark at its start; a mark anywhere else is a character.
  if (utf8.startsWith(framework::kUtf8ByteOrderMark))
    utf8 = utf8.sliced(sizeof framework::kUtf8ByteOrderMark - 1);
  JoinedPairs pairs(Variables);
  pairs.addText(query, QuerySource, QueryText);
  pairs.addUtf8(utf8);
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
