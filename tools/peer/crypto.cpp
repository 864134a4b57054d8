/*
 * Turns passwords into credentials, checks authenticator codes and proof-of-work counters, and
 * converts bytes to and from text. A password passes through nfkc and hmacSha256 into Argon2id,
 * under parameters that paramsValid has let through. A code is checked by totpMatch, which makes
 * the codes of neighbouring steps with totpAt and compares them with sameSecret. The functions
 * keep no state between calls, and those that return an optional answer bad input with an empty
 * one.
 */
#include "crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace qm::peer {
namespace {

// The HMAC key every client of this server uses before Argon2id.
constexpr std::string_view kDomain = "jyjzyzqgmdfvq/sjlrrvpvpg/o1";

// A character's place in the alphabet is its value, for writing and reading alike. The searches
// pass the length 64 or 32, which leaves out the closing NUL.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kB32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// STABLE, COMPAT and COMPOSE together ask for NFKC, so the "fi" ligature becomes two plain
// letters. Invalid UTF-8 gives a negative n and so no result.
std::optional<std::string> nfkc(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                        static_cast<utf8proc_ssize_t>(s.size()), &out,
                        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE));
  if (n < 0) return std::nullopt;
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> hold(out, &std::free);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

}  // namespace

bool paramsValid(const Params& p) {
  return p.m >= kMinParams.m && p.m <= kMaxParams.m && p.t >= kMinParams.t && p.t <= kMaxParams.t &&
         p.p >= kMinParams.p && p.p <= kMaxParams.p;
}

std::string b64url(const Bytes& b) {
  std::string out;
  // The exact length without padding: 16 bytes give (64 + 2) / 3 = 22 characters, 32 bytes give
  // 43.
  out.reserve((b.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for fewer than two bytes.
  for (; i + 2 < b.size(); i += 3) {
    std::uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (b.size() - i == 1) {
    std::uint32_t v = b[i] << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
  } else if (b.size() - i == 2) {
    std::uint32_t v = (b[i] << 16) | (b[i + 1] << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
  }
  return out;
}

std::optional<Bytes> unb64url(std::string_view s) {
  // Groups of four carry three bytes, and two or three more characters carry one or two. One alone
  // has 6 bits, less than a byte.
  if (s.size() % 4 == 1) return std::nullopt;
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const char* at = c ? std::char_traits<char>::find(kB64, 64, c) : nullptr;
    if (!at) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(at - kB64);
    bits += 6;
    // "AB" is 000000 000001: 8 bits make the byte 0 and the 4 left over are 0001, so the check
    // after the loop refuses it.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Leftover bits must be zero, so that each credential has one text form only.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

Bytes hmacSha256(std::string_view key, std::string_view msg) {
  Bytes out(32);
  unsigned int len = 32;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), out.data(), &len);
  return out;
}

std::optional<Bytes> deriveCredential(std::string_view password, const Bytes& salt, const Params& p) {
  if (!paramsValid(p) || salt.size() < 16 || salt.size() > 64) return std::nullopt;
  auto norm = nfkc(password);
  if (!norm || norm->empty() || norm->size() > 512) return std::nullopt;
  Bytes pre = hmacSha256(kDomain, *norm);
  Bytes out(32);
  // argon2_hash takes passes before memory, unlike the order in Params. With no buffer for encoded
  // text it writes just the 32 raw bytes.
  int rc = argon2_hash(p.t, p.m, p.p, pre.data(), pre.size(), salt.data(), salt.size(), out.data(), out.size(),
                       nullptr, 0, Argon2_id, ARGON2_VERSION_13);
  // Wiped before rc is looked at, so a failed hash clears it too.
  OPENSSL_cleanse(pre.data(), pre.size());
  if (rc != ARGON2_OK) return std::nullopt;
  return out;
}

Bytes randomBytes(std::size_t n) {
  Bytes out(n);
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) std::abort();  // no safe way on without randomness
  return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base32(const Bytes& b) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (auto byte : b) {
    acc = (acc << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kB32[(acc >> bits) & 31];
    }
  }
  // "foobar" has 48 bits: nine characters and 3 bits over, shifted up to fill a tenth.
  if (bits > 0) out += kB32[(acc << (5 - bits)) & 31];
  return out;
}

std::optional<Bytes> unbase32(std::string_view s) {
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    if (c == ' ' || c == '=') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const char* at = std::char_traits<char>::find(kB32, 32, c);
    if (!at || c == 0) return std::nullopt;
    acc = (acc << 5) | static_cast<std::uint32_t>(at - kB32);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

std::string totpAt(const Bytes& secret, std::int64_t step) {
  unsigned char msg[8];
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<unsigned char>(step & 0xff);
    step >>= 8;
  }
  unsigned char mac[20];
  unsigned int len = sizeof mac;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), msg, sizeof msg, mac, &len);
  // The low four bits of the last byte choose the offset, at most 15, so off + 3 is at most 18 and
  // stays inside the 20 bytes.
  int off = mac[19] & 0x0f;
  std::uint32_t bin = ((mac[off] & 0x7f) << 24) | (mac[off + 1] << 16) | (mac[off + 2] << 8) | mac[off + 3];
  std::string code = std::to_string(bin % 1000000);
  // Leading zeros belong to the code: 81804 becomes "081804".
  return std::string(6 - code.size(), '0') + code;
}

std::optional<std::int64_t> totpMatch(const Bytes& secret, std::string_view code, std::int64_t unixMs) {
  if (code.size() != 6) return std::nullopt;
  for (char c : code)
    if (c < '0' || c > '9') return std::nullopt;
  // For 1111111109000 ms, now is 37037036, so steps 37037035 to 37037037 are tried, oldest first.
  std::int64_t now = unixMs / 1000 / 30;
  for (std::int64_t step = now - 1; step <= now + 1; ++step)
    if (sameSecret(totpAt(secret, step), code)) return step;
  return std::nullopt;
}

std::string sha256Hex(std::string_view data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : d) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

int powBits(std::string_view challenge, std::string_view counter) {
  std::string msg;
  msg.reserve(challenge.size() + 1 + counter.size());
  msg.append(challenge).append(":").append(counter);
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), d);
  int bits = 0;
  for (unsigned char byte : d) {
    if (byte == 0) {
      bits += 8;
      continue;
    }
    // A digest that begins 00 0f counts 8 + 4 = 12 bits.
    for (int b = 7; b >= 0 && !(byte >> b & 1); --b) ++bits;
    break;
  }
  return bits;
}

}  // namespace qm::peer
