// What every password field of the administrator dialogs shares: the typed characters are
// shown masked, copy, cut and drag give nothing away, and at most limit characters are typed.
#pragma once

#include <QLineEdit>

#include "platform/framework/widgets/TextControls.h"

namespace passwordfields {

inline void makeMasked(framework::TextField* field, int limit) {
  // Qt's password mode already refuses copy, cut and drag of the text.
  field->setEchoMode(QLineEdit::Password);
  field->setLimitText(limit);
}

}  // namespace passwordfields
