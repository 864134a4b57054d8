// Cryptographic checks of the local test peer: the password credential, the
// authenticator codes and the proof of work. Written apart from the client's own
// code on purpose, so that a peer test that passes is an independent check of
// the client's derivation and not the same code agreeing with itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::peer {

using Bytes = std::vector<std::uint8_t>;

// Key-derivation parameters: memory in KiB, passes, lanes.
struct Params {
  std::uint32_t m = 0;
  std::uint32_t t = 0;
  std::uint32_t p = 0;
};

// The bounds a client accepts; the peer hands out the lowest so tests stay quick.
inline constexpr Params kMinParams{19456, 2, 1};
inline constexpr Params kMaxParams{1048576, 10, 16};

// True when every component lies within kMinParams..kMaxParams.
bool paramsValid(const Params& p);

// URL-safe base64 without padding; decode returns nothing on any bad character
// or impossible length.
std::string b64url(const Bytes& b);
std::optional<Bytes> unb64url(std::string_view s);

// The credential of a password: NFKC, HMAC-SHA256 under the fixed key, then
// Argon2id v0x13 with 32 bytes out. Nothing on bad parameters, a salt outside
// 16..64 bytes, a password empty or longer than 512 bytes after normalising, or
// a library failure.
std::optional<Bytes> deriveCredential(std::string_view password, const Bytes& salt, const Params& p);

// n fresh bytes from the system's secure random source (OpenSSL's).
Bytes randomBytes(std::size_t n);

// Compares two byte strings in time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// SHA-256 of data as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

// HMAC-SHA256(key, msg).
Bytes hmacSha256(std::string_view key, std::string_view msg);

// RFC 4648 base32 (upper case, no padding) for authenticator secrets;
// decoding ignores case, blanks and "=".
std::string base32(const Bytes& b);
std::optional<Bytes> unbase32(std::string_view s);

// RFC 6238 code (HMAC-SHA1, 6 digits) of a secret for the 30 s step `step`.
std::string totpAt(const Bytes& secret, std::int64_t step);

// The step of `code` that matches the time `unixMs` within one step either
// side, or nothing. Only six ASCII digits can match.
std::optional<std::int64_t> totpMatch(const Bytes& secret, std::string_view code, std::int64_t unixMs);

// Leading zero bits of SHA-256(challenge ":" counter), 0..256.
int powBits(std::string_view challenge, std::string_view counter);

}  // namespace qm::peer
