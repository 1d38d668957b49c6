#include "common/ServerLog.h"

#include "common/CommonModule.h"
#include "common/DateTexts.h"

namespace CommonModule {
namespace {

QString logFileName(const QDateTime& now) {
  return QStringLiteral("KD_Server_Log ") + logFileDateStamp(now) + QStringLiteral(".txt");
}

// The name of the day's file, made again only when the local date changes: every command line
// asks for it.
const QString& dayFileName(const QDateTime& now) {
  static QDate day;
  static QString name;
  const QDate today = now.toLocalTime().date();
  if (name.isEmpty() || today != day) {
    day = today;
    name = logFileName(now);
  }
  return name;
}

framework::FolderItem logFileItem(const QString& name) {
  if (logsFolder.isNil()) throw NilObjectException("the Logs folder is not set yet");
  return logsFolder.child(name);
}

// Appends to a file that is there, creates one that is not; nullptr when neither works.
std::shared_ptr<framework::TextOutputStream> openForAppending(const framework::FolderItem& file) {
  if (file.isNil()) return nullptr;
  if (file.exists()) return framework::TextOutputStream::append(file);
  return framework::TextOutputStream::create(file);
}

}  // namespace

void writeServerLog(const QString& message) {
  // The line's texts show minutes at most: the clock to the second does.
  const QDateTime now = currentSecond();
  const QString& name = dayFileName(now);

  if (!serverLogStream) {
    serverLogFile = logFileItem(name);
    serverLogStream = openForAppending(serverLogFile);
    if (serverLogStream) {
      serverLogStream->writeLine(QStringLiteral("-----"));
      serverLogStream->writeLine(QStringLiteral("<zuv>KD Server started at: ") +
                                 formatLogTimestamp(now));
      serverLogStream->writeLine(message);
      serverLogStream->flush();
    }
  } else {
    if (serverLogFile.name() != name) {
      // The date has changed: start the new day's file. Should that file already exist (the
      // clock was set back and forth), it is appended to so none of its lines is lost.
      const framework::FolderItem next = logFileItem(name);
      serverLogStream->close();
      serverLogStream.reset();
      serverLogFile = next;
      serverLogStream = openForAppending(serverLogFile);
      if (serverLogStream) {
        serverLogStream->writeLine(QStringLiteral("<lfc>Log file created at: ") +
                                   formatLogTimestamp(now));
      }
    }
    if (serverLogStream) {
      serverLogStream->writeLine(message);
      serverLogStream->flush();
    }
  }
  monitorWriteMessage(true, message);
}

void closeServerLog() {
  if (!serverLogStream) return;
  serverLogStream->close();
  serverLogStream.reset();
}

void appendServerLogLine(const QString& message) {
  const framework::FolderItem file = logFileItem(dayFileName(currentSecond()));
  // Should the run's log still be open, it ends here: the file takes this line alone.
  closeServerLog();
  serverLogFile = file;
  if (const auto stream = openForAppending(serverLogFile)) {
    stream->writeLine(message);
    stream->flush();
    stream->close();
  }
}

QString logLinePrefix(const QString& code) {
  return QLatin1Char('<') + code + QStringLiteral("> ") + formatTime12(currentSecond()) +
         QLatin1Char(' ');
}

}  // namespace CommonModule
