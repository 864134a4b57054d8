// Address helpers shared by the requests and the websocket dial.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/netretry/address.h"

namespace qm::game {

// The parts of an absolute address, any scheme, read as the transport reads
// it; whether a host is this computer is netretry::loopbackHost.
using URLParts = netretry::Address;

// The parts of address, or none when it does not parse as an absolute address.
inline std::optional<URLParts> parseURL(std::string_view address) { return netretry::parseAddress(address); }

// value escaped for a query: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string queryEscape(std::string_view value);

}  // namespace qm::game
