// The framework's text-to-number conversion, as settings and cookies use it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace framework {

// The whole number at the start of text (after blanks, with an optional sign); 0 when there is
// none. A fraction is cut to its whole part; numbers beyond 64 bits stop at the nearest bound.
qint64 textToNumber(const QString& text);

}  // namespace framework
