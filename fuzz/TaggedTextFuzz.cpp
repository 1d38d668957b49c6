// Tagged text from clients: getTagValue over any text and any key.
// Input: one byte n, then n bytes of key (at most 64), the rest is the text.
#include "FuzzSupport.h"
#include "common/TaggedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray input = fuzzsupport::bytes(data, size);
  const qsizetype keyLength = std::min<qsizetype>(static_cast<uchar>(input[0]) % 65, size - 1);
  const QString key = QString::fromUtf8(input.mid(1, keyLength));
  const QString text = QString::fromUtf8(input.mid(1 + keyLength));

  const QString found = CommonModule::getTagValue(text, key);
  fuzzsupport::check(found.isEmpty() || text.contains(found), "a tag value is part of the text");

  // A value written by the writer reads back, unless its own bytes hold the closing tag first.
  framework::CIDictionary<QVariant> one;
  one.setValue(key, text);
  const QString written = CommonModule::dictionaryToTags(one);
  const QString opening = QLatin1Char('<') + key + QLatin1Char('>');
  const QString closing = QStringLiteral("</") + key + QLatin1Char('>');
  if (written.indexOf(closing, 0, Qt::CaseInsensitive) == opening.size() + text.size())
    fuzzsupport::check(CommonModule::getTagValue(written, key) == text,
                       "a written value reads back");
  return 0;
}
