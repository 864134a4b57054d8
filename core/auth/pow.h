// The login server's proof of work: find a counter whose SHA-256 with the
// challenge starts with enough zero bits.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/auth/client.h"
#include "core/auth/errors.h"

namespace qm::auth {

// A difficulty no digest can meet: a SHA-256 digest has 256 bits.
inline constexpr ErrId ErrPoWImpossible{"auth: the proof of work asks for more than 256 zero bits"};

// The count of leading zero bits of a digest, from the first byte's most
// significant bit on (0 to 8 * size).
int leadingZeroBits(std::span<const unsigned char> digest);

// n in base 36 with the digits "0"-"9" and "a"-"z", lower case, no padding.
std::string base36(uint64_t n);

// Solves the proof for challenge at difficulty (bits): the first counter
// n = 0, 1, ... whose SHA-256 of challenge + ":" + base36(n) has at least
// difficulty leading zero bits; the solution is challenge + "~" + base36(n).
// A difficulty of 0 or less is met by "0". Fails with ErrPoWImpossible above
// 256 bits, and with ErrCanceled or ErrDeadline when ctx ends during the
// search (the average cost is 2^difficulty hashes on the calling thread).
std::expected<std::string, Error> solvePoW(std::string_view challenge, int64_t difficulty, const Ctx& ctx);

}  // namespace qm::auth
