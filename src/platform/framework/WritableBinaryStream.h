// A binary file open for reading and writing without being emptied, whose end can be cut off;
// used for append-only logs that rewrite their last line in place.
#pragma once

#include <QByteArray>
#include <QFile>
#include <memory>

#include "platform/framework/FolderItem.h"

namespace framework {

class WritableBinaryStream {
 public:
  // Opens file for reading and writing, keeping its bytes, or creates it empty when it is
  // missing. nullptr when it can be neither opened nor created, or when it is a symbolic link
  // or no regular file (a link is never written through). The position starts at 0.
  static std::unique_ptr<WritableBinaryStream> openOrCreate(const FolderItem& file);

  WritableBinaryStream(const WritableBinaryStream&) = delete;
  WritableBinaryStream& operator=(const WritableBinaryStream&) = delete;

  bool write(const QByteArray& bytes);
  // Pushes buffered bytes to the file.
  bool flush();
  qint64 length() const;
  qint64 position() const;
  bool setPosition(qint64 position);
  // Shortens (or extends with zero bytes) the file to length bytes.
  bool setLength(qint64 length);
  void close();

 private:
  explicit WritableBinaryStream(std::unique_ptr<QFile> file) : file_(std::move(file)) {}
  std::unique_ptr<QFile> file_;
};

}  // namespace framework
