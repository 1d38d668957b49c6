#include "http/MyHTTPServerSocket.h"

#include <QFile>
#include <exception>

#include "http/HTTPServerModule.h"
#include "http/MimeTypes.h"
#include "http/MyHTTPServerClientHandler.h"
#include "http/MyHTTPServerRequestContext.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/ServerConfig.h"

namespace {

using framework::FolderItem;

// Files are read whole with one read of a 32-bit length.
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

// True when item, links resolved, is root or lies below it.
bool liesWithin(const FolderItem& item, const FolderItem& root) {
  const QString itemPath = item.canonicalPath();
  QString rootPath = root.canonicalPath();
  if (itemPath.isEmpty() || rootPath.isEmpty()) return false;
  if (itemPath == rootPath) return true;
  if (!rootPath.endsWith(QLatin1Char('/'))) rootPath += QLatin1Char('/');
  return itemPath.startsWith(rootPath);
}

// The existing item that the remainder's "/"-separated names lead to below root; a nil item
// when a name is empty (an absolute path, "//"), "." or "..", when nothing is there, or when
// a link leads outside root. One trailing "/" asks for a folder.
FolderItem itemBelow(const FolderItem& root, QString remainder) {
  const bool wantsFolder = remainder.endsWith(QLatin1Char('/'));
  if (wantsFolder) remainder.chop(1);
  FolderItem item = root;
  for (const QString& name : remainder.split(QLatin1Char('/'))) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
      return {};
    item = item.child(name);
  }
  if (!item.exists() || !liesWithin(item, root)) return {};
  if (wantsFolder && !item.isFolder()) return {};
  return item;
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
  if (!root.exists()) return answerError(context, 404);
  FolderItem current = root;
  if (!remainder.isEmpty()) {
    current = itemBelow(root, remainder);
    if (current.isNil()) return answerError(context, 404);
  }
  if (current.isFolder()) {
    for (const QString& name : listener.IndexFiles) {
      const FolderItem index = current.child(name);
      if (index.exists() && liesWithin(index, root)) {
        current = index;
        break;
      }
    }
    if (current.isFolder()) {
      context.Print(HTTPServerModule::directoryIndexPage(path + remainder, current));
      context.StatusCode = 200;
      return;
    }
  }
  context.Headers.setValue(
      QStringLiteral("Content-Type"),
      HTTPServerModule::mimeTypeForExtension(HTTPServerModule::fileExtension(current)));
  QFile file(current.nativePath());
  if (!file.open(QIODevice::ReadOnly)) return answerError(context, 500);
  const qint64 length = file.size();
  if (length == 0 || length > kLargestServedFile) return answerError(context, 500);
  const QDateTime modified = current.modificationDate();
  if (!modified.isValid()) return answerError(context, 500);
  context.Headers.setValue(QStringLiteral("Date"), HTTPServerModule::httpDate(modified));
  const QByteArray bytes = file.read(length);
  if (bytes.size() != length) return answerError(context, 500);
  context.Buffer = bytes;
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

void MyHTTPServerSocket::Listen() {
  logLine(HTTPServerModule::kLogNotice, QStringLiteral("Start Listening"));
  listen();
}

void MyHTTPServerSocket::StopListening() {
  logLine(HTTPServerModule::kLogNotice, QStringLiteral("Stop Listening"));
  stopListening();
}

void MyHTTPServerSocket::Poll() {
  if (activeConnections().isEmpty()) return;
  // A copy: polling may close sockets and so shorten the live list.
  const QList<framework::TlsSocket*> sockets = activeConnections();
  for (framework::TlsSocket* socket : sockets)
    if (socket->isConnected()) socket->poll();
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
  auto* socket = new MyHTTPServerClientHandler;
  socket->Parent = this;
  socket->setCertificateFile(
      framework::applicationFolder().child(QString::fromLatin1(kCertificateFileName)));
  socket->setCertificatePassword(framework::ServerConfig::current().certificatePassPhrase);
  return socket;
}

void MyHTTPServerSocket::Event_Error(qint32 code) {
  logLine(HTTPServerModule::kLogError, QStringLiteral("Error Num ") + QString::number(code));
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
      QString candidate = path;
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
