// The HTML the engine sends when no handler writes a body: error pages and folder listings.
#include <cmath>
#include <stdexcept>

#include "http/HTTPServerModule.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/UrlEncoding.h"

namespace HTTPServerModule {
namespace {

// Entry names longer than this are cut to kNameCutLength characters and "..>".
constexpr qsizetype kNameColumnVisible = 20;
constexpr qsizetype kNameCutLength = 17;
constexpr qsizetype kNameColumnWidth = 24;
constexpr qint32 kSizeColumnWidth = 6;

QString footer() {
  return QStringLiteral("<p><em>Powered by: ") + serverBanner() +
         QStringLiteral("</em></p></body></html>");
}

qsizetype characterCount(const QString& text) { return text.toUcs4().size(); }

// Outside text (paths and names) never becomes markup.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

// The name column: the name (cut to 20 visible characters), "</a>", blanks up to 24 visible
// characters. Only the name is escaped, so the column keeps its width on screen.
QString nameColumn(const QString& name) {
  const QList<uint> chars = name.toUcs4();
  QString visible = name;
  QString markup = escaped(name);
  if (chars.size() > kNameColumnVisible) {
    const QString cut =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), kNameCutLength);
    visible = cut + QStringLiteral("..>");
    markup = escaped(cut) + QStringLiteral("..>");
  }
  const qsizetype blanks = qMax<qsizetype>(0, kNameColumnWidth - characterCount(visible) - 4);
  return markup + QStringLiteral("</a>") + QString(blanks, QLatin1Char(' '));
}

QString entryLine(const framework::FolderItem& entry) {
  if (entry.isNil() || !entry.exists())
    throw std::runtime_error("folder entry vanished while listing");
  const QDateTime modified = entry.modificationDate();
  if (!modified.isValid()) throw std::runtime_error("folder entry without modification date");

  const bool isFolder = entry.isFolder();
  const QString name = entry.name();
  QString line = QStringLiteral("<img src=\"") + fileTypeIcon(fileExtension(entry)) +
                 QStringLiteral("\" width=\"20\" height=\"22\"> <a href=\"./");
  line += framework::encodeURLComponent(isFolder ? name + QLatin1Char('/') : name);
  line += QStringLiteral("\">");
  line += nameColumn(name);
  line += QStringLiteral("    ");
  line += modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (isFolder)
    line += QStringLiteral("   -   ");
  else
    line += padLeft(sizeText(static_cast<quint64>(entry.length())), kSizeColumnWidth,
                    QStringLiteral(" "));
  return line;
}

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
  if (!folder.isFolder()) return QStringLiteral("Not a Directory");
  const QString eol = QString::fromLatin1(kEndOfLine);
  const QString title = escaped(path);
  QString page = QStringLiteral(R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">)");
  page +=
      QStringLiteral("<html><head><title>Index of ") + title + QStringLiteral("</title></head>");
  page += QStringLiteral("<body><h1>Index of ") + title + QStringLiteral("</h1>");
  const auto blanks = [](int n) { return QString(n, QLatin1Char(' ')); };
  page += QStringLiteral("<pre>") + blanks(4) + QStringLiteral("<b>Name</b>") + blanks(20) +
          QStringLiteral("<b>Last modified</b>") + blanks(7) + QStringLiteral("<b>Size</b>") +
          blanks(2) + QStringLiteral("<b>Description</b><hr>");
  page += QStringLiteral("<img src=\"") + fileTypeIcon(QStringLiteral("back")) +
          QStringLiteral(R"(" width="20" height="22"> <a href="../">Parent Directory</a>)") +
          blanks(30) + QStringLiteral("-") + blanks(3) + eol;
  // The folder is read once (reading it per entry made large listings quadratic); an entry
  // that vanishes before its line is written still fails the listing, as before.
  for (const framework::FolderItem& entry : folder.children()) {
    page += entryLine(entry) + eol;
    framework::backgroundYield();
  }
  page += QStringLiteral("<hr></pre>") + footer();
  return page;
}

}  // namespace HTTPServerModule
