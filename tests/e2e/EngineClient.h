// What the whole-server tests share: taking a connection's bytes apart into replies, capturing
// the engine's debug lines, and telling whether a client thread is done.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <chrono>
#include <future>
#include <utility>

#include "http/HTTPServerModule.h"
#include "platform/framework/BuildStage.h"

namespace {

// True once the client thread behind future has returned.
template <typename T>
bool isReady(const std::future<T>& future) {
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// One response taken apart: status line, headers in order, body.
struct Reply {
  QByteArray statusLine;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;

  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
  }
};

// Splits the bytes of one connection into its responses (each framed by Content-Length).
QList<Reply> parseReplies(QByteArray raw) {
  QList<Reply> replies;
  while (!raw.isEmpty()) {
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) {
      ADD_FAILURE() << "unterminated response head: " << raw.left(200).toStdString();
      break;
    }
    QList<QByteArray> lines = raw.left(end).split('\n');
    Reply reply;
    reply.statusLine = lines.takeFirst().chopped(1);
    for (QByteArray line : lines) {
      if (line.endsWith('\r')) line.chop(1);
      const qsizetype colon = line.indexOf(": ");
      reply.headers.append({line.left(colon), line.mid(colon + 2)});
    }
    const qsizetype length = reply.header("Content-Length").toLongLong();
    reply.body = raw.mid(end + 4, length);
    raw.remove(0, end + 4 + length);
    replies.append(reply);
  }
  return replies;
}

// The messages the engine logs while it lives (the text after the time stamp), those that
// begin with prefix.
class LogCapture {
 public:
  explicit LogCapture(const QString& prefix) : prefix_(prefix) {
    framework::setBuildStageForTesting(framework::BuildStage::Development);
    HTTPServerModule::systemLogWriter = [this](qint32, const QString& line) {
      const QString message = line.mid(line.indexOf(QStringLiteral("] ")) + 2);
      if (message.startsWith(prefix_)) lines.append(message);
    };
  }
  ~LogCapture() { HTTPServerModule::systemLogWriter = nullptr; }
  QStringList lines;

 private:
  QString prefix_;
};

}  // namespace
