// Text file streams of the framework: UTF-8 text in and out, line by line or whole.
#pragma once

#include <QFile>
#include <QString>
#include <memory>

#include "platform/framework/FolderItem.h"

namespace framework {

class TextOutputStream {
 public:
  // Opens the file for writing: appending keeps what is there; otherwise it is emptied. A
  // missing file is created. Returns nullptr when the file cannot be opened, or when it is a
  // symbolic link or no regular file: a link is never written through.
  static std::unique_ptr<TextOutputStream> create(const FolderItem& file);
  static std::unique_ptr<TextOutputStream> append(const FolderItem& file);

  // Writes text as UTF-8; false when the write failed.
  bool write(const QString& text);
  // Writes text followed by the stream's line end (default "\n").
  bool writeLine(const QString& text);
  void setDelimiter(const QString& lineEnd) { delimiter_ = lineEnd; }
  bool flush();
  void close();

 private:
  explicit TextOutputStream(std::unique_ptr<QFile> file) : file_(std::move(file)) {}
  std::unique_ptr<QFile> file_;
  QString delimiter_ = QStringLiteral("\n");
};

class TextInputStream {
 public:
  // nullptr when the file cannot be opened for reading.
  static std::unique_ptr<TextInputStream> open(const FolderItem& file);

  // The rest of the file, decoded as UTF-8.
  QString readAll();
  // The next line without its line end (LF, CR LF or CR); empty at the end.
  QString readLine();
  bool atEnd() const;
  void close();

 private:
  explicit TextInputStream(QByteArray data) : data_(std::move(data)) {}
  QByteArray data_;
  qsizetype pos_ = 0;
};

}  // namespace framework
