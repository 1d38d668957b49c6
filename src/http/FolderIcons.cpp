// The picture before each line of the folder index page, chosen by the entry's extension.
#include <array>
#include <utility>

#include "http/FolderIconData.h"
#include "http/HTTPServerModule.h"

namespace HTTPServerModule {
namespace {

// Lower-case keys; a key in no row gets the text picture.
constexpr std::array<std::pair<const char*, FolderIcon>, 37> kIconKeys{{
    {"back", FolderIcon::Parent},  {"folder", FolderIcon::Folder}, {"txt", FolderIcon::Text},
    {"htm", FolderIcon::WebPage},  {"html", FolderIcon::WebPage},  {"css", FolderIcon::WebPage},
    {"xml", FolderIcon::XML},      {"xsl", FolderIcon::XML},       {"jpg", FolderIcon::Image},
    {"jpeg", FolderIcon::Image},   {"png", FolderIcon::Image},     {"bmp", FolderIcon::Image},
    {"gif", FolderIcon::Image},    {"mov", FolderIcon::Video},     {"mp4", FolderIcon::Video},
    {"m4v", FolderIcon::Video},    {"avi", FolderIcon::Video},     {"mpg", FolderIcon::Video},
    {"mpeg", FolderIcon::Video},   {"wmv", FolderIcon::Video},     {"mkv", FolderIcon::Video},
    {"ttf", FolderIcon::Font},     {"otf", FolderIcon::Font},      {"pfb", FolderIcon::Font},
    {"pfm", FolderIcon::Font},     {"zip", FolderIcon::Archive},   {"tar", FolderIcon::Archive},
    {"rar", FolderIcon::Archive},  {"7zip", FolderIcon::Archive},  {"bzip", FolderIcon::Archive},
    {"gzip", FolderIcon::Archive}, {"wav", FolderIcon::Wave},      {"mp3", FolderIcon::Audio},
    {"m4a", FolderIcon::Audio},    {"m4b", FolderIcon::Audio},     {"m4p", FolderIcon::Audio},
    {"pdf", FolderIcon::PDF},
}};

// The Base64 part of a picture text is broken by a carriage return after every 100 characters.
constexpr qsizetype kBase64LineLength = 100;

QString dataURI(FolderIcon icon) {
  const QByteArray base64 = folderIconGif(icon).toBase64();
  QString text = QStringLiteral("data:image/gif;base64,");
  for (qsizetype i = 0; i < base64.size(); i += kBase64LineLength) {
    if (i > 0) text += QLatin1Char('\r');
    text += QString::fromLatin1(base64.mid(i, kBase64LineLength));
  }
  return text;
}

FolderIcon iconFor(const QString& extension) {
  const QString key = extension.toLower();
  FolderIcon icon = FolderIcon::Text;
  for (const auto& [name, picture] : kIconKeys)
    if (key == QLatin1String(name)) icon = picture;
  return icon;
}

constexpr size_t kIconCount = static_cast<size_t>(FolderIcon::PDF) + 1;

}  // namespace

QString fileTypeIcon(const QString& extension) {
  // Every page line carries one of these, so each text is made once.
  static const auto uris = [] {
    std::array<QString, kIconCount> all;
    for (size_t i = 0; i < all.size(); ++i) all[i] = dataURI(static_cast<FolderIcon>(i));
    return all;
  }();
  return uris[static_cast<size_t>(iconFor(extension))];
}

const QByteArray& fileTypeIconUtf8(const QString& extension) {
  static const auto uris = [] {
    std::array<QByteArray, kIconCount> all;
    for (size_t i = 0; i < all.size(); ++i) all[i] = dataURI(static_cast<FolderIcon>(i)).toLatin1();
    return all;
  }();
  return uris[static_cast<size_t>(iconFor(extension))];
}

}  // namespace HTTPServerModule
