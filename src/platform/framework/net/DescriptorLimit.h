// The process's limit on open descriptors. Each connection holds one; the usual soft limit
// (1024) is far below what the system allows a server.
#pragma once

namespace framework {

// Raises the soft limit on open descriptors to the hard limit. Returns the soft limit in
// force afterwards, or -1 when it cannot be read or has no bound.
long raiseDescriptorLimit();

}  // namespace framework
