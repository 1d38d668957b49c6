// A request body as it came off the connection: bytes, read as text only when a handler asks.
// The command envelope of a megabyte goes to its handler as bytes and never becomes a QString.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class RequestEntity {
 public:
  RequestEntity() = default;
  RequestEntity& operator=(const QByteArray& bytes) {
    bytes_ = bytes;
    text_.reset();
    return *this;
  }
  RequestEntity& operator=(const QString& text) {
    bytes_ = text.toUtf8();
    text_ = text;
    return *this;
  }

  // The body's bytes, unchanged.
  const QByteArray& utf8() const { return bytes_; }
  // The body read as UTF-8 (QString::fromUtf8: invalid sequences replaced, a leading byte
  // order mark dropped); converted once, on the first call.
  const QString& toString() const;
  operator QString() const { return toString(); }
  // Length of the text, in UTF-16 units.
  qsizetype size() const { return toString().size(); }
  bool isEmpty() const { return toString().isEmpty(); }

 private:
  QByteArray bytes_;
  mutable std::optional<QString> text_;
};
