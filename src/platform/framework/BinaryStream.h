// Binary file streams of the framework: bytes in and out of a file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <memory>

#include "platform/framework/FolderItem.h"

namespace framework {

class BinaryStream {
 public:
  // Opens an existing file for reading (and writing when writeable is true); nullptr on failure.
  static std::unique_ptr<BinaryStream> open(const FolderItem& file, bool writeable = false);
  // Creates (or empties) the file for writing; nullptr on failure.
  static std::unique_ptr<BinaryStream> create(const FolderItem& file);

  // Up to count bytes from the current position; fewer at the end of the file.
  QByteArray read(qint64 count);
  bool write(const QByteArray& bytes);
  qint64 length() const;
  qint64 position() const;
  bool setPosition(qint64 position);
  bool atEOF() const;
  void close();

 private:
  explicit BinaryStream(std::unique_ptr<QFile> file) : file_(std::move(file)) {}
  std::unique_ptr<QFile> file_;
};

}  // namespace framework
