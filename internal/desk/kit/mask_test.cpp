#include "internal/desk/kit/mask.h"

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

class maskTest : public ::testing::Test {
 protected:
  void SetUp() override { hideOn = true; }
  void TearDown() override { hideOn = false; }
};

TEST_F(maskTest, HidesConfidentialParts) {
  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"mail ann.lee+x@mail.example.org now", "mail [hidden] now"},
      {"from 192.168.1.20 ok", "from [hidden] ok"},
      {"net 10.0.0.0/8, host 8.8.8.8:53", "net [hidden], host [hidden]"},
      {"build 1.2.3.4 out", "build [hidden] out"},  // four groups of digits, as an address
      {"version 1.2.3 is fine", "version 1.2.3 is fine"},
      {"v6 fe80::1 and 2001:db8:0:0:0:0:2:1", "v6 [hidden] and [hidden]"},
      {"at 12:30:45 sharp", "at 12:30:45 sharp"},      // a clock time is not an address
      {"ids 12:ab:34 here", "ids [hidden] here"},      // a hexadecimal letter
      {"ratio 1:2:3:4:5:6 done", "ratio [hidden] done"},  // five colons
      {"Device: abc123, more", "Device: [hidden], more"},
      {"UA=xyz", "UA=[hidden]"},
      {"device=abc123 next", "device=[hidden] next"},
      {"machine_id=4f2a-99;x", "machine_id=[hidden];x"},
      {"agent Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 end",
       "agent [hidden] end"},
      {"user_agent: Mozilla/5.0 (Windows NT 10.0) Gecko/20100101 Firefox/121.0", "user_agent: [hidden]"},
      {"plain words", "plain words"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(mask(r.in), r.out) << r.in;
}

TEST_F(maskTest, SwitchOffReturnsTheTextAsItIs) {
  hideOn = false;
  EXPECT_EQ(mask("ann@example.com 10.1.2.3"), "ann@example.com 10.1.2.3");
  EXPECT_FALSE(maskNeeded("ann@example.com"));
  hideOn = true;
  EXPECT_TRUE(maskNeeded("ann@example.com"));
  EXPECT_FALSE(maskNeeded("no marks here"));  // the fast path
}

// withMask sets the switch for as long as its guard lives, nested guards
// each putting back what they found.
TEST(withMask, RestoresThePreviousValue) {
  hideOn = false;
  {
    auto outer = withMask(true);
    EXPECT_TRUE(hideOn);
    {
      auto inner = withMask(false);
      EXPECT_FALSE(hideOn);
      EXPECT_EQ(mask("a@b.example"), "a@b.example");
    }
    EXPECT_TRUE(hideOn);
    outer.restore();
    EXPECT_FALSE(hideOn);
  }
  EXPECT_FALSE(hideOn);
}

}  // namespace
}  // namespace qm::desk
