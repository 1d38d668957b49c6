/*
 * Opens framework files as UTF-8 text streams. Output streams hold the open QFile and write
 * straight through it, opened without following a link. Input streams read the whole file into
 * memory when they open, then hand out lines or the rest from a byte position, so nothing they
 * return depends on the file after that. Both return nullptr for a nil item or a file that cannot
 * be opened.
 */
#include "platform/framework/TextStream.h"

#include <fcntl.h>

#include "platform/framework/NoFollowFile.h"

namespace framework {
namespace {

// A plain QFile open, so reading follows a link, unlike the outputs.
std::unique_ptr<QFile> openFile(const FolderItem& item, QIODevice::OpenMode mode) {
  if (item.isNil()) return nullptr;
  auto file = std::make_unique<QFile>(item.nativePath());
  if (!file->open(mode)) return nullptr;
  return file;
}

// Output files are opened without following a link: a link in place of a log file would
// otherwise have the program write into whatever file it points at.
std::unique_ptr<QFile> openOutput(const FolderItem& item, int flags, QIODevice::OpenMode mode) {
  if (item.isNil()) return nullptr;
  return openQFileNoFollow(item.nativePath(), flags, mode);
}

}  // namespace

std::unique_ptr<TextOutputStream> TextOutputStream::create(const FolderItem& file) {
  // O_TRUNC empties an existing file; O_CREAT makes a missing one.
  auto f = openOutput(file, O_WRONLY | O_CREAT | O_TRUNC, QIODevice::WriteOnly);
  if (!f) return nullptr;
  return std::unique_ptr<TextOutputStream>(new TextOutputStream(std::move(f)));
}

std::unique_ptr<TextOutputStream> TextOutputStream::append(const FolderItem& file) {
  auto f =
      openOutput(file, O_WRONLY | O_CREAT | O_APPEND, QIODevice::WriteOnly | QIODevice::Append);
  if (!f) return nullptr;
  return std::unique_ptr<TextOutputStream>(new TextOutputStream(std::move(f)));
}

bool TextOutputStream::write(const QString& text) {
  if (!file_) return false;
  const QByteArray bytes = text.toUtf8();
  // A short write counts as failure; the stream stays open.
  return file_->write(bytes) == bytes.size();
}

bool TextOutputStream::writeLine(const QString& text) { return write(text + delimiter_); }

bool TextOutputStream::flush() { return file_ && file_->flush(); }

void TextOutputStream::close() {
  if (file_) file_->close();
  // After close, write and flush return false because file_ is null.
  file_.reset();
}

std::unique_ptr<TextInputStream> TextInputStream::open(const FolderItem& file) {
  auto f = openFile(file, QIODevice::ReadOnly);
  if (!f) return nullptr;
  // The file is read whole here; f closes it when it goes out of scope.
  return std::unique_ptr<TextInputStream>(new TextInputStream(f->readAll()));
}

QString TextInputStream::readAll() {
  QString out = QString::fromUtf8(data_.constData() + pos_, data_.size() - pos_);
  pos_ = data_.size();
  return out;
}

QString TextInputStream::readLine() {
  qsizetype end = pos_;
  while (end < data_.size() && data_[end] != '\n' && data_[end] != '\r') ++end;
  QString line = QString::fromUtf8(data_.constData() + pos_, end - pos_);
  // One CR, then one LF, is skipped, so CR LF is one line end but LF LF is two: "a\n\nb" yields
  // "a", "", "b".
  if (end < data_.size() && data_[end] == '\r') ++end;
  if (end < data_.size() && data_[end] == '\n') ++end;
  pos_ = end;
  return line;
}

bool TextInputStream::atEnd() const { return pos_ >= data_.size(); }

// Dropping the buffer makes atEnd true and later reads return empty text.
void TextInputStream::close() {
  data_.clear();
  pos_ = 0;
}

}  // namespace framework
