// The engine's leveled debug log: "debug.log" in pre-release builds, the system log otherwise,
// with runs of one message collapsed into a single repeat line rewritten in place. Messages
// carry request paths and headers, so control characters are written as escapes, and the file
// rolls over to "debug.log.1" before it passes kDebugLogSizeLimit.
#include <unistd.h>

#include <QFile>
#include <QTimeZone>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "http/HTTPServerModule.h"
#include "platform/framework/BuildStage.h"
#include "platform/framework/LogText.h"
#include "platform/framework/SafeFile.h"
#include "platform/framework/SystemLog.h"
#include "platform/framework/UserAlert.h"

namespace HTTPServerModule {
namespace {

// Owner-only: the data folders hold the user's logs and data.
constexpr int kPrivateFolderPermissions = 0700;
// Time zones change their offset from UTC only at a quarter hour (UTC), so the offset found
// for one quarter hour holds for all of it.
constexpr qint64 kOffsetValidityMs = 15 * 60 * 1000;

// Now, in local time, as "yyyy-MM-dd HH:mm:ss". The time zone is looked up once per quarter
// hour instead of for every line: that lookup costs more than the rest of a line.
QString localTimeText() {
  static qint64 validFromMs = 0;
  static qint64 validUntilMs = 0;
  static qint64 offsetMs = 0;
  const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
  if (nowMs < validFromMs || nowMs >= validUntilMs) {
    offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(nowMs).offsetFromUtc()) * 1000;
    validFromMs = nowMs - nowMs % kOffsetValidityMs;
    validUntilMs = validFromMs + kOffsetValidityMs;
  }
  return QDateTime::fromMSecsSinceEpoch(nowMs + offsetMs, QTimeZone::utc())
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Every tag is 11 characters, so a line's length does not depend on its level.
const char* levelTag(qint32 level) {
  if (level <= kLogDebug) return "<Debug>   [";
  if (level == kLogNotice) return "<Notice>  [";
  if (level == kLogError) return "<Error>   [";
  return "<RunTime> [";
}

bool levelIsWritten(qint32 level) {
  const int stage = static_cast<int>(framework::buildStage());
  if (level <= kLogDebug) return stage == 0;
  if (level == kLogNotice) return stage < 2;
  return true;
}

framework::SystemLogLevel systemLogLevel(qint32 level) {
  if (level <= kLogDebug) return framework::SystemLogLevel::Debug;
  if (level == kLogNotice) return framework::SystemLogLevel::Notice;
  if (level == kLogError) return framework::SystemLogLevel::Error;
  return framework::SystemLogLevel::Critical;
}

// Creates folder and any missing folder above it, each readable by its owner only.
// Makes folder and every missing folder above it, owner-only; 0, or the errno of the first that
// could not be made (the reason a person can act on, where the folders below only fail after it).
int createPrivateFolder(const framework::FolderItem& folder) {
  if (folder.isNil() || folder.exists()) return 0;
  const framework::FolderItem parent = folder.parent();
  if (!(parent == folder))
    if (const int error = createPrivateFolder(parent)) return error;
  if (folder.createAsFolder(kPrivateFolderPermissions)) return 0;
  return errno == EEXIST ? 0 : errno;
}

void toSystemLog(qint32 level, const QString& line) {
  if (systemLogWriter)
    systemLogWriter(level, line);
  else
    framework::systemLog(systemLogLevel(level), line);
}

// The full file becomes "debug.log.1" (replacing the one before) and a new, empty "debug.log" is
// opened. When the new file cannot be opened, the lines go to the system log.
void rollOverDebugLog() {
  debugLogStream->close();
  debugLogStream.reset();
  lastRepeatLineLength = 0;
  const framework::FolderItem file = debugFolder.child(QString::fromLatin1(kDebugLogFileName));
  const QString previous = file.nativePath() + QString::fromLatin1(kDebugLogRolledSuffix);
  // "debug.log.1" is replaced in one step, a link there included (never its target).
  framework::renameReplacing(file.nativePath(), previous);
  debugLogStream = framework::WritableBinaryStream::openOrCreate(file);
  if (debugLogStream) debugLogStream->setPosition(debugLogStream->length());
}

}  // namespace

void writeLog(qint32 level, const QString& message) {
  // Tracked on every call, written or not: any other message ends the run.
  // Letter case is folded unit by unit, so texts of different lengths never match: most
  // messages end the run at this first test.
  if (message.size() == lastLogMessage.size() &&
      message.compare(lastLogMessage, Qt::CaseInsensitive) == 0) {
    ++logRepeatCount;
  } else {
    lastLogMessage = message;
    logRepeatCount = 0;
    lastRepeatLineLength = 0;  // a repeat line of the ended run stays in the file
  }
  const bool isRepeat = logRepeatCount > 0;
  QString text = message;
  if (isRepeat) {
    text = QStringLiteral("Last Message Repeated ") + QString::number(logRepeatCount) +
           QStringLiteral(" Times");
    if (logRepeatCount % 2 == 1) text += QLatin1Char(' ');
  }

  if (!levelIsWritten(level)) return;
  // Taken only for lines that are written.
  const QString line = QStringLiteral("HTTP Server ") + QString::fromLatin1(levelTag(level)) +
                       localTimeText() + QStringLiteral("] ") + framework::logEscaped(text);

  if (!debugLogStream) {
    toSystemLog(level, line);
    return;
  }

  // The previous repeat line of this run is replaced, but only when it is really the file's
  // last line: a dropped or foreign line is never cut into.
  if (isRepeat && lastRepeatLineLength > 0) {
    const qint64 newLength = qMax<qint64>(0, debugLogStream->length() - lastRepeatLineLength);
    debugLogStream->setLength(newLength);
    debugLogStream->setPosition(newLength);
    debugLogStream->flush();
  }
  const QByteArray bytes = (QString::fromLatin1(kEndOfLine) + line).toUtf8();
  if (debugLogStream->length() + bytes.size() > kDebugLogSizeLimit) {
    rollOverDebugLog();
    if (!debugLogStream) {
      toSystemLog(level, line);
      return;
    }
  }
  debugLogStream->write(bytes);
  debugLogStream->flush();
  lastRepeatLineLength = isRepeat ? bytes.size() : 0;
}

QString debugFolderProblem() {
  const framework::FolderItem appFolder = framework::applicationDataFolder().child(dataFolderName);
  if (appFolder.isNil()) return QString();
  const int notMade = createPrivateFolder(appFolder);
  // The condition of openDebugLog's box.
  if (appFolder.child(debugFolderName).exists() || appFolder.isWriteable()) return QString();
  const QByteArray path = QFile::encodeName(appFolder.nativePath());
  const int reason = notMade != 0 ? notMade : (::access(path.constData(), W_OK) != 0 ? errno : 0);
  const QString why = reason != 0 ? QString::fromLocal8Bit(std::strerror(reason))
                                  : QStringLiteral("it cannot be written");
  if (notMade != 0)
    return QStringLiteral("The data folder \"%1\" cannot be made: %2.")
        .arg(appFolder.nativePath(), why);
  return QStringLiteral(
             "The data folder \"%1\" has no folder \"%2\", and it cannot be made there: %3.")
      .arg(appFolder.nativePath(), debugFolderName, why);
}

void openDebugLog() {
  const framework::FolderItem appFolder = framework::applicationDataFolder().child(dataFolderName);
  createPrivateFolder(appFolder);

  debugFolder = appFolder.child(debugFolderName);
  if (!debugFolder.exists()) {
    if (appFolder.isWriteable()) {
      debugFolder.createAsFolder(kPrivateFolderPermissions);
    } else {
      framework::messageBox(QStringLiteral("Unable to create Data folder. Closing App."));
      framework::requestQuit();
      return;
    }
  }

  if (framework::buildStage() == framework::BuildStage::Final) return;
  const framework::FolderItem logFile = debugFolder.child(QString::fromLatin1(kDebugLogFileName));
  debugLogStream = framework::WritableBinaryStream::openOrCreate(logFile);
  lastRepeatLineLength = 0;
  if (debugLogStream) debugLogStream->setPosition(debugLogStream->length());
}

}  // namespace HTTPServerModule
