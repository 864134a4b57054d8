// Reading an address the way the transport itself reads it, and the one rule
// of which hosts are this computer. Plain http and ws may carry a secret only
// to this computer, and every place that enforces that asks here, so that the
// check and the request can never disagree about where the request goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::netretry {

// The parts of an absolute address, any scheme, as libcurl's URL parser
// (the transport's own) reads it: user information is dropped, escapes in
// the host are decoded and numeric IPv4 forms are normalised ("127.1" is
// "127.0.0.1").
struct Address {
  std::string scheme;  // lower case
  std::string host;    // without the brackets of an IPv6 address; never empty
  std::string port;    // empty when the address gives none
  std::string path;    // "/" when the address gives none
  bool userInfo = false;  // a user, password or login options, even empty ("https://@host")
  std::string text;       // the whole address as the parser writes it back
};

// The parts of address, or none when it is not an absolute address with a host.
std::optional<Address> parseAddress(std::string_view address);

// Whether host (as parseAddress gives it; brackets are allowed) is this
// computer: a literal address of 127.0.0.0/8, the literal ::1, or the name
// "localhost" in any letter case. No other name counts, "localhost." and
// "*.localhost" included: a name other than "localhost" may be handed to a
// name server, and its answer could point anywhere.
bool loopbackHost(std::string_view host);

// Whether address parses and its host is this computer.
bool loopbackAddress(std::string_view address);

}  // namespace qm::netretry
