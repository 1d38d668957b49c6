// The server signature from the system-utility kit and the common digest.
#include "command/ServerIdentity.h"

#include "common/Digests.h"
#include "platform/sysinfo/SystemInformation.h"

namespace commandservice {
namespace {
constexpr qsizetype kServerSignatureLength = 16;
}  // namespace

QString serverSignature() {
  return CommonModule::saltedMD5Hex(sysinfo::hardwareSerialNumber()).right(kServerSignatureLength);
}

}  // namespace commandservice
