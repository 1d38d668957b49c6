// The bytes of an open file that a connection sends, read in slices as the connection can
// take them: a large file never sits whole in memory.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

namespace framework {

class FileRegion {
 public:
  ~FileRegion();
  FileRegion(const FileRegion&) = delete;
  FileRegion& operator=(const FileRegion&) = delete;

  // The whole file at path, opened for reading, when it is a regular file of exactly
  // expectedLength bytes; null when it cannot be opened or its length differs.
  static std::unique_ptr<FileRegion> open(const QString& path, qint64 expectedLength);

  // Bytes not read yet.
  qint64 remaining() const { return remaining_; }
  // Reads up to capacity of the remaining bytes into buffer; returns how many, or -1 when the
  // file fails or ends early (it shrank since it was opened).
  qint64 readSlice(char* buffer, qint64 capacity);

 private:
  FileRegion(int descriptor, qint64 length) : descriptor_(descriptor), remaining_(length) {}

  int descriptor_;
  qint64 remaining_;
};

}  // namespace framework
