// The saved sign-in: the session a player asked this computer to remember.
// It is kept only sealed to this installation (platform/seal.h) in
// "signin.json" of the state directory; the token is never on disk in the
// clear.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/auth/errors.h"

namespace qm::auth {

// The file of the saved sign-in inside the state directory.
inline constexpr const char* savedFileName = "signin.json";

inline constexpr ErrId ErrNothingToProtect{"auth: nothing to protect"};
inline constexpr ErrId ErrEmptyBlob{"auth: empty blob"};

struct Saved {
  std::string LoginURL;
  std::string Token;
  std::string Username;
  int64_t Expires = 0;  // Unix milliseconds; 0 or less = no expiry

  // Seals the record and writes it as "signin.json" in StateDir(dir) (made
  // with mode 0700 when missing) through a temporary file and a rename,
  // mode 0600. When sealing or writing fails, the error is returned and the
  // previous file stays as it was; nothing is ever written unsealed.
  std::expected<void, Error> Save(const std::string& dir) const;
};

// JSON {"login_url", "token", "username", "expires_at"}. from_json leaves a
// missing member at its zero value and fails (throws, inside this module
// only) on a member of the wrong type.
void to_json(nlohmann::json& j, const Saved& s);
void from_json(const nlohmann::json& j, Saved& s);

// The saved sign-in of StateDir(dir), when one is present, opens, decodes,
// has a token and a login address and has not expired. An expired one is
// deleted; one in the older unsealed form is returned and saved again
// sealed. Reading problems are never errors: there is simply none.
std::optional<Saved> LoadSaved(const std::string& dir);

// Removes the saved sign-in of StateDir(dir); a failure (also a missing
// file) is ignored.
void ClearSaved(const std::string& dir);

// Sealing of the saved sign-in's bytes for this installation, with the key
// kept in keyDir. An empty input is refused with ErrNothingToProtect
// (sealing) or ErrEmptyBlob (unsealing).
std::expected<std::string, Error> protect(const std::string& plain, const std::string& keyDir);
std::expected<std::string, Error> unprotect(const std::string& blob, const std::string& keyDir);

}  // namespace qm::auth
