// Extension lookup over the fixed table in MimeTable.cpp.
#include "http/MimeTypes.h"

#include <QHash>

#include "http/MimeTable.h"

namespace HTTPServerModule {

namespace {

const QString kDefaultMimeType = QStringLiteral("application/octet-stream");

QString fromView(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Built on first use; keys are already lower case in the table.
const QHash<QString, QString>& extensionIndex() {
  static const QHash<QString, QString> index = [] {
    QHash<QString, QString> result;
    for (const auto& row : detail::mimeTable()) {
      const QString type = fromView(row.type);
      for (const QString& key : fromView(row.keys).split(u' ', Qt::SkipEmptyParts)) {
        result.insert(key, type);
      }
    }
    return result;
  }();
  return index;
}

}  // namespace

QString mimeTypeForExtension(const QString& extension) {
  return extensionIndex().value(extension.toLower(), kDefaultMimeType);
}

}  // namespace HTTPServerModule
