// A file's bytes laid down and read back whole, for tests that check what the program left on
// disk.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// Writes bytes as the whole file at path; false when they cannot all be written.
inline bool writeFileBytes(const QString& path, const QByteArray& bytes) {
  QFile out(path);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// The bytes of the file at path, or "(unreadable)" when it is missing or cannot be read, so a
// missing file never passes for an empty one.
inline QByteArray fileBytes(const QString& path) {
  QFile in(path);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
}

}  // namespace testsupport
