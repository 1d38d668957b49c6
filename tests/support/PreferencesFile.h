// Writing and reading KDServer.prf in tests, through the program's own preferences cipher: a
// test lays down the settings a start reads and looks at what a save wrote.
#pragma once

#include <QFile>
#include <QString>
#include <utility>
#include <vector>

#include "common/Ciphers.h"
#include "common/TaggedText.h"

namespace testsupport {

// Keys and values in the order given.
using PreferenceValues = std::vector<std::pair<QString, QString>>;

// Writes path as the program would save these values; false when it cannot be written.
inline bool writePreferencesFile(const QString& path, const PreferenceValues& values) {
  QString plain;
  for (const auto& [key, value] : values)
    plain += QStringLiteral("<%1>%2</%1>").arg(key, value) + QChar(CommonModule::kTagElementEnd);
  QFile out(path);
  return out.open(QIODevice::WriteOnly) &&
         out.write(CommonModule::encryptPreferences(plain, true)) >= 0;
}

// The plain text of the file at path; empty when it is missing or cannot be decrypted.
inline QString readPreferencesFile(const QString& path) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return QString();
  return CommonModule::decryptPreferences(in.readAll(), true);
}

inline QString preferenceValue(const QString& plain, const QString& key) {
  return CommonModule::getTagValue(plain, key);
}

}  // namespace testsupport
