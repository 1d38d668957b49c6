// A byte buffer for the steps of one operation, kept from one operation to the next, so a
// large text does not take fresh pages from the system (and fault each of them in) every time.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace CommonModule {

// A buffer grown past this is given back after the operation rather than kept.
inline constexpr qsizetype kKeptWorkBytes = 4 * 1024 * 1024;

// Holds a slot (a buffer that lives for the run) for one operation: empty at the start, emptied
// (its room kept) at the end. The program has one thread; each slot belongs to one operation
// that never runs inside itself.
class WorkBuffer {
 public:
  explicit WorkBuffer(QByteArray& slot) : slot_(slot) { slot_.truncate(0); }
  ~WorkBuffer() {
    if (slot_.capacity() > kKeptWorkBytes)
      slot_ = QByteArray();
    else
      slot_.truncate(0);
  }
  Q_DISABLE_COPY_MOVE(WorkBuffer)

  QByteArray& bytes() { return slot_; }

 private:
  QByteArray& slot_;
};

}  // namespace CommonModule
