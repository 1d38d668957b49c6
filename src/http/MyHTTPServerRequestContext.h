// One HTTP request on its way through the engine, and the response it collects: the
// connection handler fills the request side, the router or a request handler the response.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include "platform/framework/CIDictionary.h"
#include "platform/framework/net/FileRegion.h"

class MyHTTPServerSession;

class MyHTTPServerRequestContext {
 public:
  // The default response: status 404, the 404 page as body, and the headers "Date",
  // "Expires" (the same text), "Content-Type" = "text/html" and "Host" = "127.0.0.1".
  MyHTTPServerRequestContext();
  ~MyHTTPServerRequestContext();
  MyHTTPServerRequestContext(const MyHTTPServerRequestContext&) = delete;
  MyHTTPServerRequestContext& operator=(const MyHTTPServerRequestContext&) = delete;

  // Response body, written unchanged after the header block. Bytes, so a served file reaches
  // the client exactly; texts go in as UTF-8 (Print, or errorPage(code).toUtf8()).
  QByteArray Buffer;
  // A served file, sent in place of Buffer when set: read a slice at a time while it goes out.
  std::unique_ptr<framework::FileRegion> BodyFile;
  // Request body, the bytes as they came off the connection.
  QByteArray Entity;
  // The address the request's connection comes from, as text ("192.168.1.20"); empty for a
  // context not made from a connection.
  QString RemoteAddress;
  // Response headers, written in this order; names compare without regard to case.
  framework::CIDictionary<QString> Headers;
  qint32 StatusCode = 404;

  // Request header / cookie / variable by name in any letter case; "" when absent. A variable
  // given several times yields its values joined with ",".
  QString Header(const QString& name) const;
  QString Cookie(const QString& name) const;
  QString Variable(const QString& name) const;
  // The same variable as UTF-8 bytes, for values too large to convert (a command envelope).
  // The view holds until the next LoadVariables or the context's end.
  QByteArrayView VariableUtf8(const QString& name) const;

  // Parses the header block (request line, then "Name: value" lines, joined by CR LF, without
  // the empty line) into the request headers and cookies, and finds the "session-id" session.
  // Each call starts afresh.
  void LoadRequestParameters(const QString& headerBlock);
  // Parses "&"-separated name=value pairs (values percent-decoded) into the variables.
  void LoadVariables(const QString& text);
  // The same for a query and a body joined by "&" (a POST's), with the body as bytes: the
  // variables are what the text of both would give, the body read as UTF-8 (QString::fromUtf8).
  // A valid UTF-8 body is split as bytes and its values are not copied where they need no
  // decoding; only a body that is not valid UTF-8 is converted to text first. A query that lies
  // in the header block given to LoadRequestParameters (the request line's) is read where it
  // lies, the block kept for it: a query of a megabyte is not copied.
  void LoadVariables(QStringView query, const QByteArray& body);

  // Appends text (UTF-8) to Buffer; the first call drops the default page first.
  void Print(const QString& text);
  // The same for text already in UTF-8 (a command's reply of a megabyte is not converted twice).
  void PrintUtf8(const QByteArray& utf8);

  // The request's session; without one, a new session whose "session-id" cookie is set in the
  // response. The new session is kept, so later calls return the same one.
  std::shared_ptr<MyHTTPServerSession> Session();

  // Sets the response header "Set-Cookie" (replacing an earlier one). A domain of "." and a
  // path of "/" leave their attributes out; no expiry date leaves "expires" out.
  void SetCookie(const QString& name, const QString& value, const std::optional<QDateTime>& expires,
                 const QString& path, const QString& domain, bool secure);

 private:
  // The value of the last header line named name (a null view for a line without ":"), found
  // by a scan of the block or, once the scans would cost more, in RequestHeaders.
  QStringView headerValue(QStringView name) const;
  // Builds the dictionaries from the whole text, for the lookups beyond kScansBeforeIndex.
  void indexHeaders() const;
  void indexVariables() const;
  void clearVariables();
  // The value of the variable name as the dictionary holds it, kept until the next
  // LoadVariables: a view handed out stays whole.
  const QByteArray& variableValue(QStringView name) const;

  // The first few lookups of a request are scans of its text; from then on a dictionary built
  // once answers them. The engine asks a request for two names and a command for one, and a
  // request of a megabyte of short names made a dictionary cost ten times a scan of them.
  static constexpr int kScansBeforeIndex = 8;

  // Request headers (in a dictionary once the scans are spent) and cookies. Their names and
  // values refer into HeaderSource and CookieSource (QString::fromRawData), so none leaves the
  // context but as a copy; the values are kept as they stand and decoded into that copy. The
  // cookies are read from CookieSource at the first Cookie() call: the engine needs only the
  // session's, which LoadRequestParameters finds by a scan, and a cookie of a hundred thousand
  // pairs costs no dictionary until someone asks.
  mutable framework::CIDictionary<QString> Cookies;
  mutable bool CookiesRead = false;
  std::shared_ptr<MyHTTPServerSession> pSession;
  mutable framework::CIDictionary<QString> RequestHeaders;
  mutable bool HeadersIndexed = false;
  mutable int HeaderScans = 0;
  QString HeaderSource;
  QString CookieSource;
  // True while Buffer still holds the default page.
  bool Unused = true;
  // The variables' text: the query (or the whole text given to LoadVariables), then the valid
  // UTF-8 body from BodyStart on (past a leading byte order mark). Values as UTF-8 bytes; a
  // value read straight from the body or the query refers into VariableSource or QuerySource
  // (QByteArray::fromRawData) instead of holding a copy, and the names of a query into
  // QueryText: no name leaves the context.
  QString QueryBlock;  // the header block that QueryText refers into, if it does
  QString QueryText;
  QByteArray VariableSource;
  qsizetype BodyStart = 0;
  // The names a scan was asked for, with their values (kept while views of them may be held),
  // and every name once Variables is indexed.
  mutable framework::CIDictionary<QByteArray> VariablesFound;
  mutable framework::CIDictionary<QByteArray> Variables;
  mutable bool VariablesIndexed = false;
  mutable QByteArray QuerySource;
};
