/*
 * Converts the stored body bytes to text once, then reuses that text.
 */
#include "http/RequestEntity.h"

const QString& RequestEntity::toString() const {
  if (!text_) text_ = QString::fromUtf8(bytes_);
  return *text_;
}
