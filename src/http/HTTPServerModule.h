// HTTPServerModule: the shared functions and state of the HTTPS engine: status lines, HTTP
// dates and string helpers, the leveled debug log, the generated pages and the session list.
// Everything here runs on the one event-loop thread; nothing is locked.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/framework/AppFolders.h"
#include "platform/framework/FolderItem.h"
#include "platform/framework/WritableBinaryStream.h"

class MyHTTPServerSession;

namespace HTTPServerModule {

// The engine's name and version: the "Server" header and the footer of every generated page.
inline constexpr char kServerName[] = "Keldora HTTPS Server";
inline constexpr char kServerVersion[] = "1.0.2";
// kServerName + " " + kServerVersion.
QString serverBanner();

// ---- HTTP texts and string functions -------------------------------------------------------
// Positions and lengths are 1-based. inStrRev counts QString positions (so callers can use
// QString::mid/left with them); the padding and repeat functions count Unicode characters, so a
// character outside the Basic Multilingual Plane is never split.

// "404 Not Found"; a code outside the table gives the code + " N/A".
QString statusLine(qint32 code);
// RFC 1123 date in GMT: "Sun, 06 Nov 1994 08:49:37 GMT". An invalid date gives "".
QString httpDate(const QDateTime& date);
// Cookie expiry form: "Sun, 06-Nov-1994 08:49:37 GMT". An invalid date gives "".
QString cookieDate(const QDateTime& date);
// Carriage return and line feed.
QString CRLF();
// "folder" for a folder; otherwise the name after its last "." (the whole name without a dot).
QString fileExtension(const framework::FolderItem& item);
// fileExtension() of a file whose name is known not to be a folder's, without asking the disk.
QString nameExtension(const QString& name);
// Position of the last occurrence of find (case ignored) that ends at or before start (-1: the
// end of source); 0 when there is none or find is empty.
qint32 inStrRev(qint32 start, const QString& source, const QString& find);
// text filled with fill to width characters; a text at least width long comes back unchanged,
// as does any text when fill is empty.
QString padLeft(const QString& text, qint32 width, const QString& fill);
QString padRight(const QString& text, qint32 width, const QString& fill);
// count copies of text; "" for a count of 0 or less.
QString repeatString(const QString& text, qint32 count);
// The characters of text in reverse order.
QString reverseString(const QString& text);
// value in decimal, preceded by zeros up to width characters (a longer value is not cut).
QString zeroPad(qint32 value, qint32 width);

// ---- Debug log -----------------------------------------------------------------------------
inline constexpr qint32 kLogDebug = 0;
inline constexpr qint32 kLogNotice = 1;
inline constexpr qint32 kLogError = 2;
inline constexpr qint32 kLogRunTime = 3;

// The platform's end of line: it ends debug-log lines and the lines of the folder index page.
inline constexpr char kEndOfLine[] = "\n";
inline constexpr char kDebugLogFileName[] = "debug.log";
// "debug.log" never grows past this many bytes: a line that would pass it first moves the file
// to "debug.log" + kDebugLogRolledSuffix (the one file of older lines) and starts a new one.
inline constexpr qint64 kDebugLogSizeLimit = 64LL * 1024 * 1024;
inline constexpr char kDebugLogRolledSuffix[] = ".1";

// Writes "HTTP Server " + tag + time stamp + "] " + message when the build stage admits the
// level; a run of equal messages (case ignored) collapses into one "Last Message Repeated"
// line. Control characters of message are written as escapes ("\r", "\n", "\u001b"), so a
// line is one event. Goes to "debug.log" when it is open, to the system log otherwise.
void writeLog(qint32 level, const QString& message);
// Prepares the application's and the debug folder (owner-only) and, in pre-release builds,
// opens "debug.log" at its end. Called once at start-up. Where the debug folder cannot be made
// it shows the box "Unable to create Data folder. Closing App." and asks for the quit.
void openDebugLog();
// Why openDebugLog will show that box: the data folder (made first where it is missing, as
// openDebugLog makes it) cannot be made, or it has no debug folder and this user may not write
// in it (another user's folder, a read-only file system), naming the folder and the reason;
// empty when the debug folder is there or can be made.
QString debugFolderProblem();

// Module state of the debug log. Declared before the session list: sessions write their
// "Destruct" lines while the process ends, so the log must outlive them.
inline QString lastLogMessage;
inline qint64 logRepeatCount = 0;
inline std::unique_ptr<framework::WritableBinaryStream> debugLogStream;
inline QString dataFolderName = QString::fromLatin1(framework::kBundleIdentifier);
inline QString debugFolderName = QStringLiteral("Debug");
inline framework::FolderItem debugFolder;
// Byte length of the repeat line that ends "debug.log", 0 when its last line is no repeat
// line: only a line that is really there is ever cut.
inline qint64 lastRepeatLineLength = 0;
// Where lines go without "debug.log"; tests replace it to see them.
inline std::function<void(qint32 level, const QString& line)> systemLogWriter;

// ---- Generated pages -----------------------------------------------------------------------
// The whole HTML error page of a status code.
QString errorPage(qint32 code);
// The "Index of " page of folder, titled with path (escaped); "Not a Directory" when folder is
// not a folder.
// Throws std::runtime_error when an entry vanishes or has no modification date while listed.
QString directoryIndexPage(const QString& path, const framework::FolderItem& folder);
// The same page as UTF-8, made as bytes: what the engine sends.
QByteArray directoryIndexPageUtf8(const QString& path, const framework::FolderItem& folder);
// The data URI of the 20x22 GIF picture for an extension key ("back", "folder", "txt", ...).
QString fileTypeIcon(const QString& extension);
// The same URI as bytes (ASCII).
const QByteArray& fileTypeIconUtf8(const QString& extension);
// Size column text of a file of length bytes: "0B", "1023B", "1K", "1M", "1G", "1T".
QString sizeText(quint64 length);

// ---- Sessions ------------------------------------------------------------------------------
// Every session of the run, in creation order; never shortened.
inline std::vector<std::shared_ptr<MyHTTPServerSession>> sessions;
// A new session, already appended to sessions.
std::shared_ptr<MyHTTPServerSession> newSession();
// The first session whose Identifier equals identifier, or nullptr.
std::shared_ptr<MyHTTPServerSession> findSession(qint32 identifier);
// Empties the list and restarts the numbering at 101, as at program start.
void resetSessionsForTesting();

}  // namespace HTTPServerModule
