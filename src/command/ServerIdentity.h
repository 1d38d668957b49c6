// The server's identity as the clients and the main window show it.
#pragma once

#include <QString>

namespace commandservice {

// The server signature: the last 16 hexadecimal digits of the salted MD5 digest of this
// computer's hardware serial number. The same value in the validation reply and the window.
QString serverSignature();

}  // namespace commandservice
