// Times as the desktop clients and the user database see them.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace commandservice {

// Whole seconds from 1904-01-01 00:00 to the moment's local wall-clock date and time, as
// decimal digits: 2014-01-05 00:00:00 local gives "3471724800". Daylight-saving shifts are
// not counted; the clients read the number back as local time the same way.
QString clientTimeText(const QDateTime& moment);

// The moment taken once when a request starts (the common clock), to the whole second.
QDateTime requestTime();

}  // namespace commandservice
