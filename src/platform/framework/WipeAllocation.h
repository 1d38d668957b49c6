// Overwriting a secret where it lies: the whole allocation behind a QString's or QByteArray's
// data, so no part of it (a character deleted at the end, room reserved past the text) is left
// for the allocator to hand out with the secret still in it.
#pragma once

#include <QByteArray>
#include <QString>

namespace framework {

// Overwrites with zeros the whole allocation behind the data, the free space before and after
// it included, in place: every QString or QByteArray sharing it reads zeros (its holder is to
// drop it next). The size is left as it was. A literal or the shared empty text has no storage
// of its own and is left as it is.
void wipeAllocation(QString& text);
void wipeAllocation(QByteArray& bytes);

}  // namespace framework
