// Interim stand-in: no activity can be begun yet.
#include "platform/processinfo/NSProcessInfo.h"

namespace processinfo {

NSProcessInfoToken::~NSProcessInfoToken() = default;

NSProcessInfo NSProcessInfo::processInfo() { return NSProcessInfo(); }

std::unique_ptr<NSProcessInfoToken> NSProcessInfo::beginActivityWithOptions(quint64,
                                                                            const QString&) {
  return nullptr;
}

}  // namespace processinfo
