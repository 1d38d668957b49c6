/*
 * Wraps a QFile for byte reads and writes on a FolderItem. open() opens an existing file read-only
 * or read-write, and create() opens it read-write and truncates it; both return null when the item
 * is nil or the file cannot be opened. Every accessor tolerates a closed stream, giving empty
 * reads, failed writes, zero length and position, and EOF.
 */
#include "platform/framework/BinaryStream.h"

namespace framework {

std::unique_ptr<BinaryStream> BinaryStream::open(const FolderItem& item, bool writeable) {
  // Folders are refused here, while create() refuses only a nil item.
  if (item.isNil() || item.isFolder()) return nullptr;
  auto file = std::make_unique<QFile>(item.nativePath());
  if (!file->open(writeable ? QIODevice::ReadWrite : QIODevice::ReadOnly)) return nullptr;
  return std::unique_ptr<BinaryStream>(new BinaryStream(std::move(file)));
}

std::unique_ptr<BinaryStream> BinaryStream::create(const FolderItem& item) {
  if (item.isNil()) return nullptr;
  auto file = std::make_unique<QFile>(item.nativePath());
  if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate)) return nullptr;
  return std::unique_ptr<BinaryStream>(new BinaryStream(std::move(file)));
}

QByteArray BinaryStream::read(qint64 count) { return file_ ? file_->read(count) : QByteArray(); }

bool BinaryStream::write(const QByteArray& bytes) {
  // A short write counts as a failure.
  return file_ && file_->write(bytes) == bytes.size();
}

qint64 BinaryStream::length() const { return file_ ? file_->size() : 0; }

qint64 BinaryStream::position() const { return file_ ? file_->pos() : 0; }

bool BinaryStream::setPosition(qint64 position) { return file_ && file_->seek(position); }

bool BinaryStream::atEOF() const { return !file_ || file_->atEnd(); }

// Once file_ is reset, every later call takes the closed-stream path.
void BinaryStream::close() {
  if (file_) file_->close();
  file_.reset();
}

}  // namespace framework
