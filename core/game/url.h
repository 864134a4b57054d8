// Address helpers shared by the requests and the websocket dial.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::game {

// The parts of an absolute address, any scheme.
struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // without the brackets of an IPv6 address
  std::string port;    // empty when the address gives none
  std::string path;    // "/" when the address gives none
};

// The parts of address, or none when it does not parse as an absolute address.
std::optional<URLParts> parseURL(std::string_view address);

// Whether host (no brackets) is this computer: localhost, *.localhost,
// 127.0.0.0/8 or ::1. One trailing "." is ignored; no name lookup is made.
bool loopbackHost(std::string_view host);

// value escaped for a query: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string queryEscape(std::string_view value);

}  // namespace qm::game
