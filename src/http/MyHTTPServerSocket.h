// The engine's HTTPS listener: the URL table (paths to request handlers and to folders), the
// router that answers each request from it, and the connection sockets it hands out.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <variant>

#include "platform/framework/CIDictionary.h"
#include "platform/framework/FolderItem.h"
#include "platform/framework/net/TcpServerSocket.h"

class MyHTTPServerClientHandler;
class MyHTTPServerRequestContext;
class MyHTTPServerRequestHandler;

class MyHTTPServerSocket : public framework::TcpServerSocket {
  Q_DISABLE_COPY_MOVE(MyHTTPServerSocket)

 public:
  // A URL table entry: a folder (or single file) served from disk, or a request handler.
  using URLTarget =
      std::variant<framework::FolderItem, std::shared_ptr<MyHTTPServerRequestHandler>>;

  // Port 80, "index.html" as the one index file, an empty URL table; not listening.
  MyHTTPServerSocket();
  explicit MyHTTPServerSocket(qint32 port);
  // Closes (stops listening, disconnects every connection) first.
  ~MyHTTPServerSocket() override;

  // Seconds a connection has for its TLS handshake, and again for its request to arrive
  // whole; 0 or less sets no limit.
  qint32 ClientTimeOut = 10;
  // Seconds a reply may wait with none of its output taken by the client before the
  // connection is closed; 0 or less sets no limit.
  qint32 OutputStallTimeOut = 30;
  // Names tried, in order, for paths ending in "/" and inside served folders.
  QStringList IndexFiles;

  // Registers path (compared without regard to case) to a folder or a handler, replacing
  // any entry under that key. Nothing is validated.
  void AddURL(const QString& path, const framework::FolderItem& folder);
  void AddURL(const QString& path, std::shared_ptr<MyHTTPServerRequestHandler> handler);
  void RemoveURL(const QString& path);
  const framework::CIDictionary<URLTarget>& urlTable() const { return URLs; }

  // True when the listener listens on Port afterwards; on false listenErrorString() says why
  // (the Error event follows from the event loop, as the debug log's record).
  bool Listen();
  // Stops accepting; connections already open finish their replies.
  void StopListening();
  // Lets every connected socket handle what it has pending. Called once a second; the first
  // time the server is found idle (no connection added and no request answered since the last
  // call, none buffered and no output unsent) after it was busy, freed memory goes back to the
  // system (framework::giveBackFreedMemory); otherwise only a surplus of it does, busy or not
  // (framework::giveBackSurplusFreedMemory). A burst of large requests does not leave the
  // process at its peak, even under light traffic, and a busy server keeps reusing what it
  // freed.
  void Poll();
  qint32 SocketCount() const;
  // Stops listening and disconnects every active connection.
  void Close();

  // A new connection socket, configured for TLS with the certificate beside the application.
  framework::TlsSocket* Event_AddSocket();
  void Event_Error(qint32 code);
  // Told of every Error event once its debug line is written (the window that started the
  // listener checks whether it still listens).
  std::function<void(qint32 code)> ErrorObserver;

  // The router: fills context from the handler or folder that serves path (percent-decoded,
  // without query). Never throws: a failure becomes the 500 page.
  void ForwardContext(const QString& path, MyHTTPServerRequestContext& context);

 protected:
  framework::TlsSocket* addSocket() override { return Event_AddSocket(); }
  // Takes socket in as Event_AddSocket() takes each new one (a subclass that makes its own
  // sockets, a test's watched ones, hands them here): the busy mark for the poll, the arrival
  // deadline and the certificate.
  framework::TlsSocket* addConnection(MyHTTPServerClientHandler* socket);
  void errorEvent(int code) override { Event_Error(code); }

 private:
  framework::CIDictionary<URLTarget> URLs;
  // What Poll() saw: the run's answered requests, and whether memory has been given back
  // since the server was last busy; and whether a connection was added since.
  quint64 answeredAtLastPoll_ = 0;
  bool isMemoryGivenBack_ = true;
  bool isSocketAddedSincePoll_ = false;
};

// The certificate file looked up beside the application.
inline constexpr char kCertificateFileName[] = "certificatefilepk_lite.crt";
