// The HTML the engine sends when no handler writes a body: error pages and folder listings.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <QTimeZone>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "http/HTTPServerModule.h"
#include "platform/framework/AppFolders.h"

namespace HTTPServerModule {
namespace {

// Entry names longer than this are cut to kNameCutLength characters and "..>".
constexpr qsizetype kNameColumnVisible = 20;
constexpr qsizetype kNameCutLength = 17;
constexpr qsizetype kNameColumnWidth = 24;
constexpr qint32 kSizeColumnWidth = 6;
// Bytes of a listing line with its picture, to size the page once.
constexpr qsizetype kEntryLineEstimate = 700;

QString footer() {
  return QStringLiteral("<p><em>Powered by: ") + serverBanner() +
         QStringLiteral("</em></p></body></html>");
}

// Outside text (paths and names) never becomes markup: "<", ">", "&" and '"' as their
// entities, as QString::toHtmlEscaped writes them.
void appendEscaped(QByteArray& out, QByteArrayView utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// The byte where UTF-8 character number `count` (0-based) starts; the size when there are
// fewer characters.
qsizetype characterStart(QByteArrayView utf8, qsizetype count) {
  qsizetype seen = 0;
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    if ((static_cast<uchar>(utf8[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (seen++ == count) return i;
  }
  return utf8.size();
}

// The name column: the name (cut to 20 visible characters), "</a>", blanks up to 24 visible
// characters. Only the name is escaped, so the column keeps its width on screen.
void appendNameColumn(QByteArray& out, QByteArrayView name) {
  const qsizetype cut = characterStart(name, kNameColumnVisible);
  qsizetype visible = 0;
  if (cut < name.size()) {
    appendEscaped(out, name.first(characterStart(name, kNameCutLength)));
    out += "..>";
    visible = kNameCutLength + 3;
  } else {
    appendEscaped(out, name);
    for (const char c : name) visible += (static_cast<uchar>(c) & 0xC0) != 0x80;
  }
  out += "</a>";
  const qsizetype blanks = qMax<qsizetype>(0, kNameColumnWidth - visible - 4);
  out.append(blanks, ' ');
}

// "yyyy-MM-dd HH:mm:ss" in local time, as QDateTime writes a file's modification time.
void appendLocalTime(QByteArray& out, const struct timespec& modified) {
  // The C library's local time where QDateTime takes it from there too (within 32-bit time);
  // it costs a fraction of QDateTime's conversion, which reads the time zone again every time.
  struct tm local {};
  if (modified.tv_sec >= 0 && modified.tv_sec <= std::numeric_limits<qint32>::max() &&
      ::localtime_r(&modified.tv_sec, &local)) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                     local.tm_hour, local.tm_min, local.tm_sec);
    out.append(text, length);
    return;
  }
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(
      qint64(modified.tv_sec) * 1000 + modified.tv_nsec / 1000000, QTimeZone::utc());
  out += time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
}

// One line of the listing (without its end): the entry's picture, link, name, modification
// time and size. One stat, links followed, tells all of it; an entry it cannot reach (gone,
// or a link that leads nowhere) fails the listing.
void appendEntryLine(QByteArray& out, int folder, const QString& name) {
  const QByteArray nameUtf8 = QFile::encodeName(name);
  struct stat info {};
  if (::fstatat(folder, nameUtf8.constData(), &info, 0) != 0)
    throw std::runtime_error("folder entry vanished while listing");
  // The framework knows no modification date at the very start of 1970 (to the millisecond).
  if (info.st_mtim.tv_sec == 0 && info.st_mtim.tv_nsec < 1000000)
    throw std::runtime_error("folder entry without modification date");
  const bool isFolder = S_ISDIR(info.st_mode);
  out += "<img src=\"";
  out += fileTypeIconUtf8(isFolder ? QStringLiteral("folder") : nameExtension(name));
  out += "\" width=\"20\" height=\"22\"> <a href=\"./";
  out += (isFolder ? nameUtf8 + '/' : nameUtf8).toPercentEncoding();
  out += "\">";
  appendNameColumn(out, nameUtf8);
  out += "    ";
  appendLocalTime(out, info.st_mtim);
  if (isFolder) {
    out += "   -   ";
    return;
  }
  const QByteArray size =
      sizeText(S_ISREG(info.st_mode) ? static_cast<quint64>(info.st_size) : 0).toLatin1();
  out.append(qMax<qsizetype>(0, kSizeColumnWidth - size.size()), ' ');
  out += size;
}

// The folder open for looking up its entries by name, closed with the listing.
class OpenFolder {
 public:
  explicit OpenFolder(const framework::FolderItem& folder)
      : descriptor_(::open(QFile::encodeName(folder.nativePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OpenFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

}  // namespace

QString errorPage(qint32 code) {
  // Every request context starts with the 404 page as its body: the two fixed pages are made
  // once and shared.
  static const QString page404 =
      QStringLiteral(
          "<html><head><title>Error 404: File Not Found</title></head><body><h2>Error 404: "
          "File Not Found</h2><p>The requested URL could not be found. Please check your "
          "request and try again.</p><hr />") +
      footer();
  static const QString page500 =
      QStringLiteral(
          "<html><head><title>Error 500: Internal Server Error</title></head><body><h2>Error "
          "500: Internal Server Error</h2><p>The requested URL encountered an unhandled "
          "exception can cannot continue. Please contact the site's administrator.</p><hr "
          "/>") +
      footer();
  if (code == 404) return page404;
  if (code == 500) return page500;
  const QString n = QString::number(code);
  return QStringLiteral("<html><head><title>Error ") + n +
         QStringLiteral("</title></head><body><h2>Error ") + n +
         QStringLiteral(
             "</h2><p>The server returned an error. Please check your request and try "
             "again.</p><hr />") +
         footer();
}

QString sizeText(quint64 length) {
  const double l = static_cast<double>(length);
  const auto scaled = [l](double unit, const char* letter) {
    return QString::number(static_cast<quint64>(std::floor(l / unit))) + QLatin1String(letter);
  };
  if (length >= (quint64(1) << 40)) return scaled(1099511627776.0, "T");
  if (length >= (quint64(1) << 30)) return scaled(1073741824.0, "G");
  if (length >= (quint64(1) << 20)) return scaled(1048576.0, "M");
  if (length >= 1024) return scaled(1024.0, "K");
  return QString::number(length) + QLatin1Char('B');
}

QString directoryIndexPage(const QString& path, const framework::FolderItem& folder) {
  return QString::fromUtf8(directoryIndexPageUtf8(path, folder));
}

QByteArray directoryIndexPageUtf8(const QString& path, const framework::FolderItem& folder) {
  if (!folder.isFolder()) return QByteArrayLiteral("Not a Directory");
  const QString title = path.toHtmlEscaped();
  const auto blanks = [](int n) { return QString(n, QLatin1Char(' ')); };
  QString head = QStringLiteral(R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">)");
  head +=
      QStringLiteral("<html><head><title>Index of ") + title + QStringLiteral("</title></head>");
  head += QStringLiteral("<body><h1>Index of ") + title + QStringLiteral("</h1>");
  head += QStringLiteral("<pre>") + blanks(4) + QStringLiteral("<b>Name</b>") + blanks(20) +
          QStringLiteral("<b>Last modified</b>") + blanks(7) + QStringLiteral("<b>Size</b>") +
          blanks(2) + QStringLiteral("<b>Description</b><hr>");
  head += QStringLiteral("<img src=\"") + fileTypeIcon(QStringLiteral("back")) +
          QStringLiteral(R"(" width="20" height="22"> <a href="../">Parent Directory</a>)") +
          blanks(30) + QStringLiteral("-") + blanks(3) + QLatin1String(kEndOfLine);

  // The folder is read once, its entries looked up by name in it, and the page is made as the
  // bytes it is sent as: a folder of 100,000 entries made a page of 66 MB in seconds through
  // texts and a look-up per entry for every property.
  const OpenFolder open(folder);
  const QStringList names = folder.childNames();
  if (open.descriptor() < 0 && !names.isEmpty())
    throw std::runtime_error("folder entry vanished while listing");
  QByteArray page = head.toUtf8();
  page.reserve(page.size() + names.size() * kEntryLineEstimate);
  ::tzset();  // the local time zone as it is now, as QDateTime reads it
  for (const QString& name : names) {
    appendEntryLine(page, open.descriptor(), name);
    page += kEndOfLine;
    framework::backgroundYield();
  }
  page += "<hr></pre>";
  page += footer().toUtf8();
  return page;
}

}  // namespace HTTPServerModule
