#include "http/MyHTTPServerClientHandler.h"

#include <QStringBuilder>
#include <charconv>

#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerRequestContext.h"
#include "http/MyHTTPServerSocket.h"
#include "http/RequestFraming.h"
#include "platform/framework/LogText.h"
#include "platform/framework/UrlEncoding.h"

namespace {

constexpr char kCRLF[] = "\r\n";
constexpr qsizetype kLineEndLength = qsizetype(sizeof kCRLF) - 1;
constexpr char kStatusPrefix[] = "HTTP/1.1 ";
constexpr char kHeaderSeparator[] = ": ";
constexpr qsizetype kHeaderSeparatorLength = qsizetype(sizeof kHeaderSeparator) - 1;
// The CR LF CR LF that ends the header block: its last line's end and the empty line.
constexpr qsizetype kBlankLineLength = 2 * kLineEndLength;
// How long a connection, once its last reply is sent, still reads and drops what the peer sends
// before it closes (the rest of a refused request, a client's late close alert): closing with
// such bytes unread makes the system answer them with a reset, and a reset throws away the
// replies the peer has not read yet. A peer that closes its side ends the wait at once.
constexpr int kLingerMs = 2000;

// Appends text as UTF-8: ASCII unit by unit, anything else through Qt's encoder.
void appendUtf8(QByteArray& out, QStringView text) {
  const qsizetype at = out.size();
  out.resize(at + text.size());
  char* next = out.data() + at;
  for (const QChar unit : text) {
    if (unit.unicode() >= 0x80) {
      out.truncate(at);
      out += text.toUtf8();
      return;
    }
    *next++ = static_cast<char>(unit.unicode());
  }
}

}  // namespace

MyHTTPServerClientHandler::MyHTTPServerClientHandler() {
  uid = ++Lastuid;
  // The bound is held while reading, record by record: a connection is dropped as soon as it
  // holds one byte more, however fast its client sends.
  setInputLimit(HTTPServerModule::kInputLimit);
  log(HTTPServerModule::kLogDebug, QStringLiteral("): Constuct"));
}

MyHTTPServerClientHandler::~MyHTTPServerClientHandler() {
  Parent = nullptr;
  log(HTTPServerModule::kLogDebug, QStringLiteral("): Destruct"));
}

void MyHTTPServerClientHandler::log(qint32 level, const QString& text) const {
  // Several lines per connection, most of them of levels the build does not write (but whose
  // runs the log still tracks): the line is made in one allocation.
  char digits[24];
  const auto number = std::to_chars(digits, digits + sizeof digits, uid).ptr;
  HTTPServerModule::writeLog(level, QLatin1StringView("HTTPServClientHandle(") %
                                        QLatin1StringView(digits, number - digits) % text);
}

void MyHTTPServerClientHandler::Event_SendComplete(bool /*userAborted*/) {
  // Neither the 400 of a refused request that may still be arriving nor the replies to a client
  // that sent its close alert early may be lost to a reset.
  if (isRefusing_) {
    disconnectAfterDrain(kLingerMs);
    return;
  }
  // The next buffered request is answered at this connection's next turn.
  if (isDataAvailableLater()) return;
  if (isReadingPaused()) {
    resumeFraming();
    return;
  }
  endIfDone();
}

void MyHTTPServerClientHandler::sendProgressEvent(qint64 bytesLeft) {
  if (bytesLeft <= kUnsentOutputLimit && !isDataAvailableLater()) resumeFraming();
}

void MyHTTPServerClientHandler::resumeFraming() {
  if (!isReadingPaused() || !isConnected()) return;
  setReadingPaused(false);
  Event_DataAvailable();
}

void MyHTTPServerClientHandler::endIfDone() {
  // Until a reply has been written, or the client's input has ended, the connection waits for
  // a request (under its arrival deadline).
  if (!isConnected() || isRefusing_ || (!hasReplied_ && !isInputEnded())) return;
  // Buffered input not framed yet, or replies still going out: their turn, the resumed
  // framing or the completed send comes back here. (Before the first reply, what waits unsent
  // is the handshake's own, the session tickets: the close tries to send them.)
  if (isDataAvailableLater() || isReadingPaused() || isFileQueued() ||
      (hasReplied_ && unsentBytes() > 0))
    return;
  // What is buffered holds no whole request. Whatever else the client sent (records OpenSSL
  // read ahead, bytes the kernel holds) is read before anything is decided: it may complete a
  // request. When it cannot all be read now, the turn that reads on comes back here.
  const qint64 buffered = bytesAvailable();
  if (!readOn()) return;
  if (bytesAvailable() > buffered) {
    raiseDataAvailableLater();
    return;
  }
  // Part of a request has come (its start or part of its body buffered, or part of a record
  // OpenSSL holds) and more can: its rest is on its way, split off by the network. It must
  // come as a first request must, within the arrival limit, counted from the last reply; the
  // rest, the end of the client's input or the limit then decides.
  if (!isInputEnded() && (buffered > 0 || holdsPartOfRecord())) {
    if (!deadline_.isTimingArrival()) startArrivalDeadline();
    return;
  }
  // All the client sent is framed and every reply is sent: the connection is done.
  disconnectAfterDrain(kLingerMs);
}
void MyHTTPServerClientHandler::startArrivalDeadline() {
  if (Parent) deadline_.startArrival(Parent->ClientTimeOut);
}

void MyHTTPServerClientHandler::timedOut() {
  log(HTTPServerModule::kLogDebug, QStringLiteral("): Timed Out"));
  disconnect();
}

void MyHTTPServerClientHandler::Event_DataAvailable() {
  if (isRefusing_) {
    readAll();  // the rest of a refused request; the connection closes once the 400 is sent
    return;
  }
  const qint64 buffered = bytesAvailable();
  if (buffered > HTTPServerModule::kInputLimit) {
    disconnect();
    return;
  }
  // Input that arrives meanwhile waits for the turn already asked for.
  if (isDataAvailableLater()) return;
  if (isWaitingOnFullRequest && buffered < FullRequestLength) {
    endIfDone();
    return;
  }
  // The next reply must also wait for a file still being sent, to go out after it.
  if (unsentBytes() > kUnsentOutputLimit || isFileQueued()) {
    setReadingPaused(true);  // resumed as the output drains (resumeFraming())
    return;
  }
  isWaitingOnFullRequest = false;
  const Pass pass = answerOneRequest(buffered);
  if (!isConnected()) return;
  if (pass == Pass::Answered) {
    hasReplied_ = true;
    ++answered_;
  }
  if (pass != Pass::Stop && bytesAvailable() > 0)
    log(HTTPServerModule::kLogDebug,
        QStringLiteral("): More DataAvaible - Start Over ") + QString::number(bytesAvailable()));
  // One request per turn: the next is framed after other ready connections are served.
  if (pass == Pass::Answered && bytesAvailable() > 0)
    raiseDataAvailableLater();
  else
    endIfDone();
}

MyHTTPServerClientHandler::Pass MyHTTPServerClientHandler::answerOneRequest(qint64 buffered) {
  // The peeked copy shares the buffer and is let go before any read: a read while it is held
  // would copy all that is still buffered, for every request of a pipelined burst.
  QByteArray input = lookahead();
  const qsizetype headerLength = headerSearch_.length(input);
  log(HTTPServerModule::kLogNotice, QStringLiteral("): Data Available [") +
                                        QString::number(buffered) + QStringLiteral(" totallen] ") +
                                        QString::number(headerLength) +
                                        QStringLiteral(" headerlen"));
  if (headerLength <= 0) return Pass::Stop;

  const QString headerBlock = QString::fromUtf8(input.constData(), headerLength);
  input.clear();
  Context = std::make_shared<MyHTTPServerRequestContext>();
  Context->RemoteAddress = peerAddress().toString();
  Context->LoadRequestParameters(headerBlock);

  QByteArray body;
  // Read from the block itself, every line of the name counted: a line the request's headers
  // take for Content-Length but that gives no length must not leave its body to be framed as
  // the next request.
  const HTTPServerModule::DeclaredLength declared =
      HTTPServerModule::declaredContentLength(headerBlock);
  if (declared.isDeclared) {
    const std::optional<qint64> bodyLength = declared.length;
    // The body alone is checked first, so the sum cannot overflow.
    const bool fits =
        bodyLength && *bodyLength <= HTTPServerModule::kInputLimit &&
        headerLength + kBlankLineLength + *bodyLength <= HTTPServerModule::kInputLimit;
    const qint64 total = fits ? headerLength + kBlankLineLength + *bodyLength : 0;
    if (!fits) {
      // A length we cannot honour, none, or two that disagree (RFC 9112 section 6.3): where
      // the body ends is unknown, so refuse the request and drop what came with it.
      refuseRequest();
      return Pass::Stop;
    }
    if (total > buffered) {
      isWaitingOnFullRequest = true;
      FullRequestLength = static_cast<qint32>(total);
      log(HTTPServerModule::kLogDebug, QStringLiteral("): Missing Data Resetting goto START"));
      return Pass::Wait;
    }
    body = read(total);
    // The header block is dropped from the front in place: the body stays in the read's
    // buffer instead of being copied out of it.
    body.remove(0, headerLength + kBlankLineLength);
    log(HTTPServerModule::kLogDebug,
        QStringLiteral("): Received Request, ") + QString::number(total) + QStringLiteral(" len"));
  } else {
    read(headerLength + kBlankLineLength);
    log(HTTPServerModule::kLogDebug, QStringLiteral("): Recieved Request, No Length"));
  }

  headerSearch_.reset();
  deadline_.stop();  // the request is complete; its reply starts the send limit
  const std::optional<HTTPServerModule::RequestLine> line =
      HTTPServerModule::parseRequestLine(headerBlock);
  if (line) {
    // A POST's body follows the query's variables; it stays bytes (the command envelope is
    // a megabyte) and becomes text only for a handler that asks for it.
    const bool isPost = line->method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    Context->LoadVariables(line->query, isPost ? body : QByteArray());
    Context->Entity = body;
    const QString path = framework::decodeURLComponent(line->path);
    // The client chose the path: it is cut to its first 256 characters in the log.
    log(HTTPServerModule::kLogNotice,
        QStringLiteral("): Processing URL ") + framework::logCut(path));
    if (Parent) Parent->ForwardContext(path, *Context);
  } else {
    Context->StatusCode = 400;
    Context->Buffer = HTTPServerModule::errorPage(400).toUtf8();
  }
  writeResponse();
  return Pass::Answered;
}

void MyHTTPServerClientHandler::refuseRequest() {
  readAll();
  headerSearch_.reset();
  isRefusing_ = true;
  Context->StatusCode = 400;
  Context->Buffer = HTTPServerModule::errorPage(400).toUtf8();
  writeResponse();
}

void MyHTTPServerClientHandler::writeResponse() {
  MyHTTPServerRequestContext& context = *Context;
  const qint64 bodyLength =
      context.BodyFile ? context.BodyFile->remaining() : qint64(context.Buffer.size());
  context.Headers.setValue(QStringLiteral("Content-Length"), QString::number(bodyLength));
  context.Headers.setValue(QStringLiteral("Connection"), QStringLiteral("close"));
  context.Headers.setValue(QStringLiteral("Server"), HTTPServerModule::serverBanner());

  // The header block is made in one buffer, sized once for the usual all-ASCII texts.
  const QString status = HTTPServerModule::statusLine(context.StatusCode);
  qsizetype estimate = qsizetype(sizeof kStatusPrefix) + status.size() + 2 * kLineEndLength;
  for (qsizetype i = 0; i < context.Headers.count(); ++i)
    estimate += context.Headers.key(i).size() + context.Headers.valueAt(i).size() +
                kHeaderSeparatorLength + kLineEndLength;
  QByteArray head;
  head.reserve(estimate);
  head += kStatusPrefix;
  appendUtf8(head, status);
  head += kCRLF;
  for (qsizetype i = 0; i < context.Headers.count(); ++i) {
    appendUtf8(head, context.Headers.key(i));
    head += kHeaderSeparator;
    appendUtf8(head, context.Headers.valueAt(i));
    head += kCRLF;
  }
  head += kCRLF;
  // The body is queued as it is, not copied behind the header block: the socket gathers
  // both into its records.
  write(head);
  if (context.BodyFile)
    writeFile(std::move(context.BodyFile));
  else
    write(context.Buffer);
  flush();
  if (Parent) deadline_.startSending(Parent->OutputStallTimeOut);
}
