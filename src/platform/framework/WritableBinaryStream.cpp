/*
 * Wraps a QFile opened read-write without following a link and forwards writes, seeks and resizing
 * to it. Each call first checks file_, so after close or a failed open write, flush, setPosition
 * and setLength return false, and length and position return 0.
 */
#include "platform/framework/WritableBinaryStream.h"

#include <fcntl.h>

#include "platform/framework/NoFollowFile.h"

namespace framework {

std::unique_ptr<WritableBinaryStream> WritableBinaryStream::openOrCreate(const FolderItem& item) {
  if (item.isNil()) return nullptr;
  // Creates a missing file and never truncates an existing one; never through a link.
  auto file = openQFileNoFollow(item.nativePath(), O_RDWR | O_CREAT, QIODevice::ReadWrite);
  if (!file) return nullptr;
  return std::unique_ptr<WritableBinaryStream>(new WritableBinaryStream(std::move(file)));
}

bool WritableBinaryStream::write(const QByteArray& bytes) {
  return file_ && file_->write(bytes) == bytes.size();
}

bool WritableBinaryStream::flush() { return file_ && file_->flush(); }

qint64 WritableBinaryStream::length() const { return file_ ? file_->size() : 0; }

qint64 WritableBinaryStream::position() const { return file_ ? file_->pos() : 0; }

bool WritableBinaryStream::setPosition(qint64 position) { return file_ && file_->seek(position); }

bool WritableBinaryStream::setLength(qint64 length) {
  // Buffered bytes are flushed before the length changes, so resize acts on the file as written so
  // far.
  return file_ && file_->flush() && file_->resize(length);
}

void WritableBinaryStream::close() {
  if (file_) file_->close();
  file_.reset();
}

}  // namespace framework
