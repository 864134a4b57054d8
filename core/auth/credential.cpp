#include "core/auth/credential.h"
#include "core/auth/jsonread.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <utf8proc.h>

#include <cstdlib>
#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace qm::auth {
namespace {

static_assert(ARGON2_VERSION_NUMBER == ARGON2_VERSION_13, "the scheme is Argon2 version 0x13");

constexpr size_t saltMin = 16, saltMax = 64;
constexpr size_t passwordMaxBytes = 512;
constexpr char b64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A JSON number as an unsigned value held within [0, limit]: a negative
// number is 0 and a larger one is limit, so nothing wraps into range.
uint64_t heldNumber(const nlohmann::json& j, const char* key, uint64_t limit) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_unsigned()) return std::min<uint64_t>(it->get<uint64_t>(), limit);
  if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    return v < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(v), limit);
  }
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (!(d > 0)) return 0;
    return d >= static_cast<double>(limit) ? limit : static_cast<uint64_t>(d);
  }
  return 0;
}

Params paramsMember(const nlohmann::json& j, const char* key) {
  Params p;
  auto it = j.find(key);
  if (it != j.end()) from_json(*it, p);
  return p;
}

// Wipes a text that held a password or a value derived from one.
void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

std::expected<void, Error> Params::Valid() const {
  if (M < Min.M || M > Max.M || T < Min.T || T > Max.T || P < Min.P || P > Max.P) {
    return std::unexpected(Error(ErrParams, fmt::format("{}: m={} t={} p={}", ErrParams.text, M, T, unsigned(P))));
  }
  return {};
}

bool Params::AtLeast(const Params& o) const { return M >= o.M && T >= o.T && P >= o.P; }

void to_json(nlohmann::json& j, const Params& p) {
  j = nlohmann::json{{"m", p.M}, {"t", p.T}, {"p", p.P}};
}

void from_json(const nlohmann::json& j, Params& p) {
  p = Params{};
  if (!j.is_object()) return;
  p.M = static_cast<uint32_t>(heldNumber(j, "m", std::numeric_limits<uint32_t>::max()));
  p.T = static_cast<uint32_t>(heldNumber(j, "t", std::numeric_limits<uint32_t>::max()));
  p.P = static_cast<uint8_t>(heldNumber(j, "p", std::numeric_limits<uint8_t>::max()));
}

void from_json(const nlohmann::json& j, PreloginInfo& p) {
  p = PreloginInfo{};
  if (!j.is_object()) return;
  p.Scheme = wire::text(j, "scheme");
  p.Salt = wire::text(j, "salt");
  p.Params = paramsMember(j, "params");
  p.Current = paramsMember(j, "current");
  p.Min = paramsMember(j, "min");
}

std::string B64::encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += b64Alphabet[(v >> 18) & 63];
    out += b64Alphabet[(v >> 12) & 63];
    out += b64Alphabet[(v >> 6) & 63];
    out += b64Alphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = b(i) << 16;
    out += b64Alphabet[(v >> 18) & 63];
    out += b64Alphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
    out += b64Alphabet[(v >> 18) & 63];
    out += b64Alphabet[(v >> 12) & 63];
    out += b64Alphabet[(v >> 6) & 63];
  }
  return out;
}

std::expected<std::string, Error> B64::decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  if (text.size() % 4 == 1) return std::unexpected(Error(ErrCredentialText));
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::unexpected(Error(ErrCredentialText));
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Left-over bits must be zero, so that every byte string has one text.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::unexpected(Error(ErrCredentialText));
  return out;
}

std::string Normalize(std::string_view password) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(password.data()),
                                    static_cast<utf8proc_ssize_t>(password.size()), &out,
                                    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
  if (n < 0 || !out) {
    std::free(out);
    return std::string(password);
  }
  std::string s(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  OPENSSL_cleanse(out, static_cast<size_t>(n));
  std::free(out);
  return s;
}

std::expected<Credential, Error> Derive(std::string_view password, std::string_view salt, const Params& p) {
  if (auto v = p.Valid(); !v) return std::unexpected(v.error());
  if (salt.size() < saltMin || salt.size() > saltMax) return std::unexpected(Error(ErrSalt));
  std::string norm = Normalize(password);
  if (norm.empty() || norm.size() > passwordMaxBytes) {
    wipe(norm);
    return std::unexpected(Error(ErrPasswordIn));
  }
  unsigned char pre[32];
  unsigned int preLen = 0;
  bool ok = HMAC(EVP_sha256(), domain.data(), static_cast<int>(domain.size()),
                 reinterpret_cast<const unsigned char*>(norm.data()), norm.size(), pre, &preLen) != nullptr &&
            preLen == sizeof pre;
  wipe(norm);
  if (!ok) return std::unexpected(Error("auth: the password could not be hashed"));
  Credential out{};
  int rc = argon2id_hash_raw(p.T, p.M, p.P, pre, sizeof pre, salt.data(), salt.size(), out.data(), out.size());
  OPENSSL_cleanse(pre, sizeof pre);
  if (rc != ARGON2_OK) {
    // The library's text names the failing limit (memory, threads); never the input.
    return std::unexpected(Error(fmt::format("auth: the password could not be hashed: {}", argon2_error_message(rc))));
  }
  return out;
}

std::expected<std::string, Error> NewSalt() {
  std::string s(saltMin, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(s.size())) != 1) {
    return std::unexpected(Error(ErrRandom));
  }
  return s;
}

}  // namespace qm::auth
