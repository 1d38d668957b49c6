// One client command as its branches see it, and the step that prints their reply.
#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QVariant>

#include "common/TaggedText.h"
#include "platform/framework/CIDictionary.h"

class MyHTTPServerRequestContext;

namespace commandservice {

// The reply fields in the order the branch adds them.
using ReplyFields = framework::CIDictionary<QVariant>;

struct CommandRequest {
  CommonModule::TaggedBytes text;  // the decrypted tagged text
  QString address;                 // "KDIPAddress", as reported by the client
  QDateTime time;                  // the request time, to the whole second
  QString timeText;                // the request time as the clients count it

  // The element of the request text (empty when missing).
  QString element(QLatin1StringView key) const { return text.value(key); }
};

// Writes the fields as tagged text, encrypts it, and prints it as the single element "Data".
void printReply(MyHTTPServerRequestContext& context, const ReplyFields& fields);

// CommonModule.logLinePrefix(code) + text, to the server log and the activity monitor. Control
// characters and line breaks in text are written as escapes ("\r", "\n", "\u001b",
// "\u2028"...), so the event is one line.
void logLine(const char* code, const QString& text);
// A client's text as a log line holds it: cut to 256 characters and "…" when longer, so one
// request cannot write megabytes to the log.
QString clientText(const QString& text);
// The "dbf" line of a change the database did not save: who asked, with which command, and the
// database's reason.
void logStoreFailure(const QString& command, const QString& login, const QString& reason);

// The framework's text comparison: letters compare without regard to case.
inline bool sameText(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace commandservice
