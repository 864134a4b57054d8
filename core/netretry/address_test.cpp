#include "core/netretry/address.h"

#include <gtest/gtest.h>

namespace qm::netretry {
namespace {

// Every check of "is this computer" reads the host the request will really
// go to; the table holds the addresses a text comparison gets wrong.
TEST(LoopbackAddress, ReadsTheHostTheTransportConnectsTo) {
  struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8080/api", true},
      {"http://127.9.9.9", true},
      {"http://127.1", true},  // curl reads it as 127.0.0.1
      {"HTTP://LocalHost:9/x", true},
      {"ws://localhost", true},
      {"http://[::1]:9000/w1", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://ann:pw@[::1]/", true},
      {"http://%6c%6fcalhost/", true},  // the escapes are decoded, as the transport decodes them
      {"http://%31%32%37.0.0.1/", true},
      // The start of the text says loopback; the host is another.
      {"http://127.0.0.1:80@elsewhere.example", false},
      {"http://localhost@elsewhere.example/", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://127.0.0.1%2eevil.example/", false},
      {"http://localhost.evil.example", false},
      // Names other than "localhost" itself may reach a name server.
      {"http://foo.localhost", false},
      {"http://localhost.", false},
      {"http://[::ffff:127.0.0.1]", false},
      {"http://10.0.0.2", false},
      {"http://192.168.1.10:8080", false},
      {"http://[fd00::1]", false},
      {"http://169.254.1.1", false},
      {"http://login.example", false},
      // No host at all.
      {"http://", false},
      {"file:///etc/passwd", false},
      {"localhost:80/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(loopbackAddress(c.address), c.loopback) << c.address;
  // A NUL would hide the rest of the text from curl.
  EXPECT_FALSE(loopbackAddress(std::string_view("http://localhost\0.evil.example", 30)));
}

TEST(LoopbackAddress, HostsAreTakenWithOrWithoutBrackets) {
  for (const char* h : {"::1", "[::1]", "127.0.0.1", "LOCALHOST"}) EXPECT_TRUE(loopbackHost(h)) << h;
  for (const char* h : {"", "[]", "[127.0.0.1", "localhost.", "::2", "128.0.0.1"}) EXPECT_FALSE(loopbackHost(h)) << h;
}

TEST(ParseAddress, GivesTheParts) {
  auto a = parseAddress("WSS://ann@[::1]:9000");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scheme, "wss");
  EXPECT_EQ(a->host, "::1");
  EXPECT_EQ(a->port, "9000");
  EXPECT_EQ(a->path, "/");
  a = parseAddress("https://login.example/a/b?q=1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->port, "");
  EXPECT_EQ(a->path, "/a/b");
  EXPECT_FALSE(parseAddress("/relative/path"));
}

// The parser's own writing of an address is what a caller hands on, so that
// what was checked and what is opened are one text; user information shows.
TEST(ParseAddress, WritesTheAddressBackAndSeesUserInformation) {
  struct {
    const char* address;
    const char* text;
    bool userInfo;
  } cases[] = {
      {"https://login.example/a/b?q=1#f", "https://login.example/a/b?q=1#f", false},
      {"https://login.example", "https://login.example/", false},
      {"https://login.example/a/../b", "https://login.example/b", false},
      {"https://login%2eexample/x", "https://login.example/x", false},
      {"https://ann@login.example/", "https://ann@login.example/", true},
      {"https://:pw@login.example/", "https://:pw@login.example/", true},
      {"https://@login.example/", "https://@login.example/", true},
      {"https://evil.example\\@login.example/", "https://evil.example\\@login.example/", true},
  };
  for (const auto& c : cases) {
    auto a = parseAddress(c.address);
    ASSERT_TRUE(a) << c.address;
    EXPECT_EQ(a->text, c.text) << c.address;
    EXPECT_EQ(a->userInfo, c.userInfo) << c.address;
  }
}

}  // namespace
}  // namespace qm::netretry
