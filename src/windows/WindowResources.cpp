#include "windows/WindowResources.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initResources() { Q_INIT_RESOURCE(resources); }

void loadWindowResources() {
  static const bool loaded = (initResources(), true);
  Q_UNUSED(loaded);
}
