// The password credential: the client never sends a password. It asks the
// login server which parameters belong to the account (prelogin), derives a
// fixed-length credential from the password here, and sends only that.
//
// Deriving is deliberately expensive (up to 1 GiB and 10 passes; 19 MiB at
// the least): call Derive, newCredential and credentialFor on a background
// task, never on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/auth/errors.h"

namespace qm::auth {

inline constexpr ErrId ErrParams{"auth: parameters outside the allowed range"};
inline constexpr ErrId ErrServerParams{"auth: the server asked for weaker or absurd hashing parameters: refused"};
inline constexpr ErrId ErrSalt{"auth: the salt must be 16 to 64 bytes"};
inline constexpr ErrId ErrPasswordIn{"auth: empty or too long a password"};
inline constexpr ErrId ErrLegacyAccount{"auth: this account still has a legacy password and the client may not send one"};
inline constexpr ErrId ErrRandom{"auth: the system's random source failed"};
inline constexpr ErrId ErrCredentialText{"auth: not a valid credential text"};

// The key-derivation parameters, JSON {"m", "t", "p"}.
struct Params {
  uint32_t M = 0;  // memory cost in KiB
  uint32_t T = 0;  // time cost (passes)
  uint8_t P = 0;   // parallelism (lanes)

  // Every component within Min and Max (inclusive); else ErrParams with
  // ": m=%d t=%d p=%d" and the three values.
  std::expected<void, Error> Valid() const;
  // Whether each of M, T and P is at least other's.
  bool AtLeast(const Params& other) const;

  bool operator==(const Params&) const = default;
};

inline constexpr Params Min{19456, 2, 1};
inline constexpr Params Max{1048576, 10, 16};

// Decoded leniently: a missing or non-numeric member is 0; a number beyond
// the member's type is held at the type's limit (never wrapped into range),
// so Valid refuses it.
void to_json(nlohmann::json& j, const Params& p);
void from_json(const nlohmann::json& j, Params& p);

// The prelogin answer.
struct PreloginInfo {
  std::string Scheme;    // "qmc1", or "legacy" for an account with an old password
  std::string Salt;      // in the credential text form
  auth::Params Params;   // of the account's stored credential
  auth::Params Current;  // for new credentials
  auth::Params Min;      // received and kept; no decision is made on it
};

void from_json(const nlohmann::json& j, PreloginInfo& p);

// The credential text form: URL-safe base64 (RFC 4648 section 5) without
// padding. A 32-byte credential is 43 characters, a 16-byte salt 22.
struct B64 {
  static std::string encode(std::string_view bytes);
  // Fails with ErrCredentialText for characters outside the alphabet,
  // padding, or a length no encoding has.
  static std::expected<std::string, Error> decode(std::string_view text);
};

// The key of the HMAC step of Derive. It separates this scheme's hashes from
// any other use of the same password; it is not a secret, and the login
// server derives with the same value, so it must never change on its own.
inline constexpr std::string_view domain = "jyjzyzqgmdfvq/sjlrrvpvpg/o1";

using Credential = std::array<unsigned char, 32>;

// The password in Unicode NFKC form; text that is not valid UTF-8 is
// returned as it is.
std::string Normalize(std::string_view password);

// The credential of password: Argon2id (RFC 9106, version 0x13) with p's
// costs, the salt, and as its input HMAC-SHA256 under domain of the NFKC
// password. Fails with ErrParams, ErrSalt (salt not 16 to 64 bytes) or
// ErrPasswordIn (normalised password empty or above 512 bytes). Slow by
// design: never call it on the UI thread.
std::expected<Credential, Error> Derive(std::string_view password, std::string_view salt, const Params& p);

// 16 bytes from the system's secure random source, or ErrRandom.
std::expected<std::string, Error> NewSalt();

// A new credential and its salt, both in the credential text form.
struct NewCredential {
  std::string Credential;
  std::string Salt;
};

}  // namespace qm::auth
