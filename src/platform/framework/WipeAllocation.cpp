#include "platform/framework/WipeAllocation.h"

#include <string.h>

namespace framework {
namespace {

template <class DataPointer>
void wipe(DataPointer& storage) {
  // Without an allocation of its own there is nothing to write, and the pointer may be null,
  // which the C library must not be given.
  if (!storage.isMutable()) return;
  // explicit_bzero: the compiler may not leave the writes out, though the storage is let go
  // of right after.
  ::explicit_bzero(storage.data() - storage.freeSpaceAtBegin(),
                   static_cast<size_t>(storage.constAllocatedCapacity()) * sizeof(*storage.data()));
}

}  // namespace

void wipeAllocation(QString& text) { wipe(text.data_ptr()); }

void wipeAllocation(QByteArray& bytes) { wipe(bytes.data_ptr()); }

}  // namespace framework
