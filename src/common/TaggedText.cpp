#include "common/TaggedText.h"

namespace CommonModule {

QString getTagValue(const QString& text, const QString& key) {
  const QString opening = QLatin1Char('<') + key + QLatin1Char('>');
  const QString closing = QStringLiteral("</") + key + QLatin1Char('>');
  // Both searches start at the beginning of the whole text, as the format has always been read.
  const qsizetype open = text.indexOf(opening, 0, Qt::CaseInsensitive);
  const qsizetype close = text.indexOf(closing, 0, Qt::CaseInsensitive);
  if (open < 0 || close < 0) return QString();
  const qsizetype start = open + opening.size();
  if (close < start) return QString();
  return text.mid(start, close - start);
}

QString dictionaryToTags(const framework::CIDictionary<QVariant>& dictionary) {
  QString out;
  for (qsizetype i = 0; i < dictionary.count(); ++i) {
    const QString& key = dictionary.key(i);
    out += QLatin1Char('<') + key + QLatin1Char('>') + dictionary.valueAt(i).toString() +
           QStringLiteral("</") + key + QLatin1Char('>') + QChar(kTagElementEnd);
  }
  return out;
}

QString booleanToText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

bool textToBoolean(const QString& text) {
  return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
         text == QLatin1String("1");
}

}  // namespace CommonModule
