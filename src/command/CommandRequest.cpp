// Reading a command's elements, printing its reply, writing its log line.
#include "command/CommandRequest.h"

#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/ServerLog.h"
#include "common/TaggedText.h"
#include "http/MyHTTPServerRequestContext.h"

namespace commandservice {
namespace {

// The one element of every reply body.
constexpr QByteArrayView kReplyKey("Data");

// The log lines carry texts that clients chose (logins, addresses, registration details). A
// line break in one would let a client add lines of its own to the log, so every character
// that a reader may take for a line end is written as a visible escape: an event stays one line.
QString asOneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'\r':
        out += QStringLiteral("\\r");
        break;
      case u'\n':
        out += QStringLiteral("\\n");
        break;
      case 0x0b:
      case 0x0c:
      case 0x85:
      case 0x2028:
      case 0x2029:
        out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        break;
      default:
        out += c;
    }
  }
  return out;
}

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
  CommonModule::writeServerLog(CommonModule::logLinePrefix(QString::fromLatin1(code)) +
                               asOneLine(text));
}

}  // namespace commandservice
