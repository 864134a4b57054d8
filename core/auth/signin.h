// The records of the operations that create a session: sign-in, registration,
// resuming a saved sign-in, and the password operations. The operations are
// members of Client (client.h); those that handle a password derive a
// credential first, so run them on a background task.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/auth/errors.h"

namespace qm::auth {

// A registration that waits for its e-mail address to be confirmed. Its text
// is the server's sentence, or this default when the server sent none; the
// sign-in screen shows it as a notice, not as a failure.
inline constexpr ErrId CheckEmailError{"Check your email for a link to confirm your address, then sign in."};
inline constexpr ErrId ErrDeviceNotVerified{"auth: the saved sign-in could not be verified"};
inline constexpr ErrId ErrDeviceCodeNeeded{"auth: the saved sign-in needs the authenticator code"};

// The answer of a sign-in or registration.
struct Session {
  std::string Token;  // empty while the account waits for confirmation
  int64_t ExpiresAt = 0;
  std::string Account;  // the account record as JSON text, undecoded; screens use Me
  bool CredentialOutdated = false;
  int64_t DeviceRememberedUntil = 0;  // 0 when the server did not remember the device
  int TwoFactorDays = 0;
  bool Pending = false;  // the new account waits for its address to be confirmed
  std::string Message;
};

void from_json(const nlohmann::json& j, Session& s);

// The reset code out of a pasted reset link (or the code itself); the empty
// text when none can be found.
std::string ResetCodeFrom(std::string_view pasted);

}  // namespace qm::auth
