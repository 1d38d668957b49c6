// The module state is defined inline in CommonModule.h; this unit anchors the library.
#include "common/CommonModule.h"
