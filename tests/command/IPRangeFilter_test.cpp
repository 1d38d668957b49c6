// The filter's check of the address a connection really comes from.
#include "command/IPRangeFilter.h"

#include <gtest/gtest.h>

namespace {

TEST(IPRangeFilter, TheConnectionsOwnAddressMustLieInTheRange) {
  const struct {
    const char* range;
    const char* peer;
    bool allowed;
  } cases[] = {
      {"192.168.1.*", "192.168.1.20", true},
      {"192.168.1.*", "192.168.2.20", false},  // reports an in-range address, connects from out
      {"10.0.*.*", "10.0.77.3", true},
      // Each part compared on its own: a peer off the range in one part only is refused.
      {"192.168.1.7", "192.168.1.7", true},
      {"192.168.1.7", "10.168.1.7", false},
      {"192.168.1.7", "192.169.1.7", false},
      {"192.168.1.7", "192.168.2.7", false},
      {"192.168.1.7", "192.168.1.8", false},
      {"192.168.1.*", "10.168.1.7", false},
      {"192.168.1.*", "192.169.1.7", false},
      {"192.168.1.*", "127.0.0.1", true},  // this computer itself
      {"192.168.1.*", "::1", true},
      {"192.168.1.*", "", true},  // no connection behind the context
      {"192.168.1.*", "fe80::1", false},
      {"", "192.168.1.20", false},  // an unreadable range admits no address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " " + c.peer);
    EXPECT_EQ(
        commandservice::isPeerInRange(QString::fromLatin1(c.range), QString::fromLatin1(c.peer)),
        c.allowed);
  }
}

}  // namespace
