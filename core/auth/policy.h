// The password policy: every new password is checked here before anything
// is sent. These three errors have no "auth: " prefix, because screens show
// them as they are; the screens tell them apart by identity.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/auth/client.h"
#include "core/auth/errors.h"

namespace qm::auth {

inline constexpr ErrId ErrPassword{"password must be 8-128 characters"};
inline constexpr ErrId ErrWeak{"that password is too easy to guess"};
inline constexpr ErrId ErrBreached{"that password has appeared in a known data breach; choose a different one"};

// A checker of leaked passwords, plugged into Client::Breach. The program
// has none; a failing or missing checker never blocks a password.
struct BreachChecker {
  virtual ~BreachChecker() = default;
  // How often password appears in a collection of leaked passwords.
  virtual std::expected<int64_t, Error> Pwned(const Ctx& ctx, std::string_view password) const = 0;
};

// The built-in weak passwords: 60 lower-case entries of 8 to 13 characters.
const std::unordered_set<std::string>& common();

// Checks a new password: valid UTF-8 of 8 to 128 characters and at most 512
// bytes (else ErrPassword), and not weak (ErrWeak): in common(), containing
// the user name (3 bytes or more) or the e-mail's local part (4 bytes or
// more), one character repeated, or at most 11 bytes of decimal digits.
// Letter case is ignored throughout.
std::expected<void, Error> ValidatePassword(std::string_view password, std::string_view username,
                                            std::string_view email);

// ValidatePassword, then, when breach is given, its Pwned with at most 2.5 s
// of ctx's time: a count above 0 gives ErrBreached.
std::expected<void, Error> CheckNewPassword(const Ctx& ctx, std::string_view password, std::string_view username,
                                            std::string_view email, const BreachChecker* breach);

}  // namespace qm::auth
