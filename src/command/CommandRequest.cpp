// Reading a command's elements, printing its reply, writing its log line.
#include "command/CommandRequest.h"

#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/ServerLog.h"
#include "common/TaggedText.h"
#include "http/MyHTTPServerRequestContext.h"
#include "platform/framework/LogText.h"

namespace commandservice {
namespace {

// The one element of every reply body.
constexpr QByteArrayView kReplyKey("Data");

}  // namespace

void printReply(MyHTTPServerRequestContext& context, const ReplyFields& fields) {
  const QByteArray envelope =
      CommonModule::encryptKDSCommandUtf8(CommonModule::dictionaryToTagsUtf8(fields));
  // The single element "Data", as dictionaryToTags writes it.
  QByteArray body;
  body.reserve(envelope.size() + 2 * kReplyKey.size() + 6);
  body.append('<').append(kReplyKey).append('>').append(envelope);
  body.append("</").append(kReplyKey).append('>').append(char(CommonModule::kTagElementEnd));
  context.PrintUtf8(body);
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
