// Reading a command's elements, printing its reply, writing its log line.
#include "command/CommandRequest.h"

#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/ServerLog.h"
#include "common/TaggedText.h"
#include "common/WorkBuffer.h"
#include "http/MyHTTPServerRequestContext.h"
#include "platform/framework/LogText.h"

namespace commandservice {
namespace {

// The one element of every reply body.
constexpr QByteArrayView kReplyKey("Data");

}  // namespace

void printReply(MyHTTPServerRequestContext& context, const ReplyFields& fields) {
  // The tagged text is read once, by the envelope: built in a buffer kept for the next reply.
  static QByteArray tagsSlot;
  CommonModule::WorkBuffer tags(tagsSlot);
  CommonModule::appendTagsUtf8(fields, tags.bytes());

  // The body goes to the engine shared, not copied. While the engine still sends an earlier
  // reply from this buffer, that buffer is the engine's and this reply takes a new one;
  // otherwise its room (its pages already in memory) serves again.
  static QByteArray bodySlot;
  if (!bodySlot.isDetached() || bodySlot.capacity() > CommonModule::kKeptWorkBytes)
    bodySlot = QByteArray();
  bodySlot.truncate(0);
  // The single element "Data", as dictionaryToTags writes it, around the envelope.
  static const QByteArray closing =
      "</" + kReplyKey.toByteArray() + '>' + char(CommonModule::kTagElementEnd);
  bodySlot.append('<').append(kReplyKey).append('>');
  CommonModule::encryptKDSCommandUtf8Into(tags.bytes(), bodySlot, closing);
  context.PrintUtf8(bodySlot);
}

void logLine(const char* code, const QString& text) {
  // The line carries texts that clients chose: a line break in one would let a client add
  // lines of its own to the log, so control characters are written as visible escapes.
  CommonModule::writeServerLog(CommonModule::logLinePrefix(QString::fromLatin1(code)) +
                               framework::logEscaped(text));
}

QString clientText(const QString& text) { return framework::logCut(text); }

void logStoreFailure(const QString& command, const QString& login, const QString& reason) {
  logLine("dbf", QStringLiteral("User '") + clientText(login) + QStringLiteral("' ") + command +
                     QStringLiteral(" not saved: ") + reason);
}

}  // namespace commandservice
