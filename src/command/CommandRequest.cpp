// Reading a command's elements, printing its reply, writing its log line.
#include "command/CommandRequest.h"

#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/ServerLog.h"
#include "common/TaggedText.h"
#include "http/MyHTTPServerRequestContext.h"

namespace commandservice {

QString CommandRequest::element(const QString& key) const {
  return CommonModule::getTagValue(text, key);
}

void printReply(MyHTTPServerRequestContext& context, const ReplyFields& fields) {
  const QString envelope = CommonModule::encryptKDSCommand(CommonModule::dictionaryToTags(fields));
  ReplyFields body;
  body.setValue(QStringLiteral("Data"), envelope);
  context.Print(CommonModule::dictionaryToTags(body));
}

void logLine(const char* code, const QString& text) {
  CommonModule::writeServerLog(CommonModule::logLinePrefix(QString::fromLatin1(code)) + text);
}

}  // namespace commandservice
