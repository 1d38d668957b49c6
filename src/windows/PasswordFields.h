// What every password field of the administrator dialogs shares: the typed characters are
// shown masked, copy, cut and drag give nothing away, at most limit characters are typed, the
// line edit and its undo records never hold what was typed, and the typed text does not outlive
// its digest.
#pragma once

#include <QScopeGuard>

#include "common/Digests.h"
#include "platform/framework/widgets/TextControls.h"

namespace passwordfields {

inline void makeMasked(framework::TextField* field, int limit) {
  field->setPassword(true);
  field->setLimitText(limit);
}

// The salted digest of the password typed in field. The typed text shares the field's storage:
// making the digest wipes both, then emptying the field overwrites what is left (also when the
// digest fails and throws).
inline QString digestOfTyped(framework::TextField* field) {
  const auto emptyField = qScopeGuard([field] { field->setText(QString()); });
  QString typed = field->Text();
  return CommonModule::saltedSHA256HexOfPassword(typed);
}

}  // namespace passwordfields
