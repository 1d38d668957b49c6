#include "http/MyHTTPServerSocket.h"

#include <exception>
#include <optional>
#include <tuple>

#include "http/FolderLookup.h"
#include "http/HTTPServerModule.h"
#include "http/MimeTypes.h"
#include "http/MyHTTPServerClientHandler.h"
#include "http/MyHTTPServerRequestContext.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/MemoryReuse.h"
#include "platform/framework/ServerConfig.h"

namespace {

using framework::FolderItem;

// The largest file served: a length that fits 31 bits.
constexpr qint64 kLargestServedFile = 0x7fffffff;

void logLine(qint32 level, const QString& text) {
  HTTPServerModule::writeLog(level, QStringLiteral("HTTPServSock: ") + text);
}

// The next shorter prefix ending in "/": the text up to and including the last "/" that
// stands before the last character; empty when there is none.
QString shorterPrefix(const QString& candidate) {
  if (candidate.size() < 2) return QString();
  const qsizetype slash = candidate.lastIndexOf(QLatin1Char('/'), candidate.size() - 2);
  return slash < 0 ? QString() : candidate.left(slash + 1);
}

qsizetype longestKeyLength(const framework::CIDictionary<MyHTTPServerSocket::URLTarget>& urls) {
  qsizetype longest = 0;
  for (const auto& entry : urls) longest = qMax(longest, entry.first.size());
  return longest;
}

void answerError(MyHTTPServerRequestContext& context, qint32 code) {
  context.StatusCode = code;
  context.Buffer = HTTPServerModule::errorPage(code).toUtf8();
}

// Answers from the registered folder (or file) root: the item the remainder names, a
// folder's index file, its listing, or an error page.
void serveFolderItem(const MyHTTPServerSocket& listener, const FolderItem& root,
                     const QString& path, const QString& remainder,
                     MyHTTPServerRequestContext& context) {
  const HTTPServerModule::FolderLookup lookup(root);
  FolderItem current = root;
  HTTPServerModule::ItemFacts facts;
  if (remainder.isEmpty()) {
    facts = lookup.rootFacts();
    if (!facts.exists) return answerError(context, 404);
  } else {
    // Nothing lies below a registered item that is missing: that is a 404 as well.
    std::tie(current, facts) = lookup.itemBelow(remainder);
    if (current.isNil()) return answerError(context, 404);
  }
  if (facts.isFolder) {
    for (const QString& name : listener.IndexFiles) {
      const FolderItem index = current.child(name);
      const HTTPServerModule::ItemFacts indexFacts = lookup.factsWithin(index, false);
      if (indexFacts.exists) {
        current = index;
        facts = indexFacts;
        break;
      }
    }
    if (facts.isFolder) {
      context.PrintUtf8(HTTPServerModule::directoryIndexPageUtf8(path + remainder, current));
      context.StatusCode = 200;
      return;
    }
  }
  context.Headers.setValue(
      QStringLiteral("Content-Type"),
      // Not a folder here: its facts said so.
      HTTPServerModule::mimeTypeForExtension(HTTPServerModule::nameExtension(current.name())));
  if (facts.size == 0 || facts.size > kLargestServedFile) return answerError(context, 500);
  // Opened now, so a file that cannot be read, or changed length since it was looked at,
  // still gets the 500 page; its bytes are read as the connection sends them.
  std::unique_ptr<framework::FileRegion> file =
      framework::FileRegion::open(current.nativePath(), facts.size);
  if (!file) return answerError(context, 500);
  context.Headers.setValue(QStringLiteral("Date"), HTTPServerModule::httpDate(facts.modified));
  context.Buffer.clear();
  context.BodyFile = std::move(file);
  context.StatusCode = 200;
}

}  // namespace

MyHTTPServerSocket::MyHTTPServerSocket() {
  logLine(HTTPServerModule::kLogDebug, QStringLiteral("Constuct"));
  Port = 80;
  IndexFiles.append(QStringLiteral("index.html"));
}

MyHTTPServerSocket::MyHTTPServerSocket(qint32 port) : MyHTTPServerSocket() { Port = port; }

MyHTTPServerSocket::~MyHTTPServerSocket() {
  Close();
  logLine(HTTPServerModule::kLogDebug, QStringLiteral("Destruct"));
}

void MyHTTPServerSocket::AddURL(const QString& path, const FolderItem& folder) {
  URLs.setValue(path, URLTarget(folder));
  // An existing key keeps its first spelling; the value is what matters.
}

void MyHTTPServerSocket::AddURL(const QString& path,
                                std::shared_ptr<MyHTTPServerRequestHandler> handler) {
  URLs.setValue(path, URLTarget(std::move(handler)));
}

void MyHTTPServerSocket::RemoveURL(const QString& path) { URLs.remove(path); }

bool MyHTTPServerSocket::Listen() {
  logLine(HTTPServerModule::kLogNotice, QStringLiteral("Start Listening"));
  return listen();
}

void MyHTTPServerSocket::StopListening() {
  logLine(HTTPServerModule::kLogNotice, QStringLiteral("Stop Listening"));
  stopListening();
}

void MyHTTPServerSocket::Poll() {
  // A connection added since the last poll made the server busy, though it may be gone again
  // with nothing answered.
  bool isBusy = isSocketAddedSincePoll_;
  isSocketAddedSincePoll_ = false;
  if (!activeConnections().isEmpty()) {
    // A copy: polling may close sockets and so shorten the live list.
    const QList<framework::TlsSocket*> sockets = activeConnections();
    for (framework::TlsSocket* socket : sockets)
      if (socket->isConnected()) socket->poll();
    for (const framework::TlsSocket* socket : activeConnections())
      isBusy = isBusy || socket->bytesAvailable() > 0 || socket->unsentBytes() > 0;
  }
  const quint64 answered = MyHTTPServerClientHandler::requestsAnswered();
  isBusy = isBusy || answered != answeredAtLastPoll_;
  answeredAtLastPoll_ = answered;
  if (isBusy) {
    isMemoryGivenBack_ = false;
  } else if (!isMemoryGivenBack_) {
    isMemoryGivenBack_ = true;
    framework::giveBackFreedMemory();
    return;
  }
  framework::giveBackSurplusFreedMemory();
}

qint32 MyHTTPServerSocket::SocketCount() const {
  return static_cast<qint32>(activeConnections().size());
}

void MyHTTPServerSocket::Close() {
  if (isListening()) StopListening();
  if (activeConnections().isEmpty()) return;
  QList<framework::TlsSocket*> sockets = activeConnections();
  while (!sockets.isEmpty()) {
    sockets.first()->disconnect();
    sockets.removeFirst();
  }
  logLine(HTTPServerModule::kLogNotice, QStringLiteral("Server Stopped (%1)").arg(sockets.size()));
}

framework::TlsSocket* MyHTTPServerSocket::Event_AddSocket() {
  return addConnection(new MyHTTPServerClientHandler);
}

framework::TlsSocket* MyHTTPServerSocket::addConnection(MyHTTPServerClientHandler* socket) {
  isSocketAddedSincePoll_ = true;
  socket->Parent = this;
  socket->startArrivalDeadline();
  socket->setCertificateFile(
      framework::applicationFolder().child(QString::fromLatin1(kCertificateFileName)));
  socket->setCertificatePassword(framework::ServerConfig::current().certificatePassPhrase);
  return socket;
}

void MyHTTPServerSocket::Event_Error(qint32 code) {
  logLine(HTTPServerModule::kLogError, QStringLiteral("Error Num ") + QString::number(code));
  if (ErrorObserver) ErrorObserver(code);
}

void MyHTTPServerSocket::ForwardContext(const QString& requestPath,
                                        MyHTTPServerRequestContext& context) {
  try {
    QString path = requestPath;
    QString remainder;
    std::optional<URLTarget> target = URLs.lookup(path);
    if (!target && path.endsWith(QLatin1Char('/'))) {
      for (const QString& name : IndexFiles) {
        target = URLs.lookup(path + name);
        if (target) {
          path += name;
          break;
        }
      }
    }
    if (!target && path.contains(QLatin1Char('/'))) {
      // Prefixes longer than every key are never looked up: looking up each prefix of a deep
      // path made it cost its length times its number of names. Case folding keeps a text's
      // length, so no longer prefix can match a key.
      QString candidate = path.left(qMin(path.size(), longestKeyLength(URLs) + 1));
      do {
        candidate = shorterPrefix(candidate);
        target = URLs.lookup(candidate);
        if (target) {
          remainder = path.mid(candidate.size());
          path = candidate;
          break;
        }
      } while (candidate.contains(QLatin1Char('/')));
    }
    if (!target) return;

    if (auto* handler = std::get_if<std::shared_ptr<MyHTTPServerRequestHandler>>(&*target)) {
      if (*handler) (*handler)->HandleRequest(context);
      return;
    }
    serveFolderItem(*this, std::get<FolderItem>(*target), path, remainder, context);
  } catch (...) {
    // One place turns every failure of a handler or of the file system into the 500 page.
    answerError(context, 500);
  }
}
