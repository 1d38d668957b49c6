// The server side of one client connection: frames requests by their header block and
// Content-Length, hands each to the listener's router and writes the response it gets back.
// Every response closes the connection once it has been sent.
#pragma once

#include <QString>
#include <memory>

#include "http/ConnectionDeadline.h"
#include "http/RequestFraming.h"
#include "platform/framework/net/TlsSocket.h"

class MyHTTPServerRequestContext;
class MyHTTPServerSocket;

class MyHTTPServerClientHandler : public framework::TlsSocket {
  Q_DISABLE_COPY_MOVE(MyHTTPServerClientHandler)

 public:
  // Takes the next connection number (the first of a run is 1).
  MyHTTPServerClientHandler();
  ~MyHTTPServerClientHandler() override;

  // The listener that made this connection socket; set before any data arrives.
  MyHTTPServerSocket* Parent = nullptr;
  qint64 uid = 0;
  // The context of the latest request framed on this connection.
  std::shared_ptr<MyHTTPServerRequestContext> Context;
  // A header block is complete but its body is not.
  bool isWaitingOnFullRequest = false;
  // Header block + 4 + Content-Length of the request waited for.
  qint32 FullRequestLength = 0;

  qint32 Identifier() const { return static_cast<qint32>(uid); }
  // Requests answered by every connection of the run.
  static quint64 requestsAnswered() { return answered_; }

  // No further request is framed while more than this much output is unsent: a client that
  // pipelines requests and never reads cannot grow the server's memory. Framing goes on once
  // the output drains.
  static constexpr qint64 kUnsentOutputLimit = 1 << 20;

  // Starts the time allowed for the handshake and the first request (the listener's
  // ClientTimeOut). Called by the listener when it hands the socket out.
  void startArrivalDeadline();

  // The handshake is done: the request has its own ClientTimeOut from now.
  void Event_Connected() { startArrivalDeadline(); }
  // Frames and answers the next complete request buffered. When more input is buffered after
  // it, the next one is framed at this connection's next turn (raiseDataAvailableLater()), so
  // other connections are served in between; replies keep the order of their requests.
  void Event_DataAvailable();
  // Everything written has been sent: unless another request is buffered or still arriving
  // (part of it has come), the connection closes its side and closes wholly once the peer
  // closes too (or after a linger); at once when the peer's input has ended.
  void Event_SendComplete(bool userAborted);

 protected:
  void connectedEvent() override { Event_Connected(); }
  void dataAvailableEvent() override { Event_DataAvailable(); }
  void sendCompleteEvent(bool userAborted) override { Event_SendComplete(userAborted); }
  void sendProgressEvent(qint64 bytesLeft) override;

 private:
  enum class Pass { Answered, Wait, Stop };
  Pass answerOneRequest(qint64 buffered);
  void writeResponse();
  // Answers 400 and drops the rest of the request; the connection closes once it is sent.
  void refuseRequest();
  // Frames what is buffered after framing was held for unsent output.
  void resumeFraming();
  // The one place that ends a connection whose buffered input has been framed and holds no
  // whole request: once every reply is sent, it reads what else the client has sent (and has
  // it framed). When nothing more came it ends the connection, unless part of a request is held
  // and the client's input goes on: then the rest is waited for under the arrival limit.
  void endIfDone();
  void timedOut();
  void log(qint32 level, const QString& text) const;

  static inline qint64 Lastuid = 0;
  static inline quint64 answered_ = 0;
  // A request was refused for its length: later input is dropped until the socket closes.
  bool isRefusing_ = false;
  // A reply has been written on this connection: once all output is sent, it closes.
  bool hasReplied_ = false;
  ConnectionDeadline deadline_{[this] { timedOut(); }, [this] { return msSinceOutputTaken(); }};
  // Where the buffered request's header block ends, searched as its bytes arrive.
  HTTPServerModule::HeaderBlockSearch headerSearch_;
};
