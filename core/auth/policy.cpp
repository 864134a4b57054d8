/*
 * Decides whether a new password may be used. CheckNewPassword first applies the local rules of
 * ValidatePassword and asks the breach checker only when they pass. The local rules count code
 * points and compare lower-cased text, so password, user name and e-mail all go through the same
 * helpers.
 */
#include "core/auth/policy.h"

#include <utf8proc.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace qm::auth {
namespace {

constexpr size_t minChars = 8, maxChars = 128, maxBytes = 512;
constexpr size_t shortDigits = 11;  // all-digit passwords up to this many bytes are weak
constexpr auto breachWait = std::chrono::milliseconds(2500);

// The code points of valid UTF-8; nullopt otherwise.
std::optional<std::vector<utf8proc_int32_t>> codePoints(std::string_view s) {
  // Code points never outnumber bytes, so one reservation is enough.
  std::vector<utf8proc_int32_t> out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // A negative length reports malformed UTF-8; stopping here also keeps the loop from moving
    // backwards.
    if (n <= 0 || cp < 0) return std::nullopt;
    out.push_back(cp);
    p += n;
    left -= n;
  }
  return out;
}

std::string encode(const std::vector<utf8proc_int32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  // One code point needs at most four bytes in UTF-8.
  utf8proc_uint8_t buf[4];
  for (auto cp : cps) {
    utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

// Lower case, code point by code point; bytes that are not UTF-8 stay as they are.
std::string lower(std::string_view s) {
  auto cps = codePoints(s);
  if (!cps) return std::string(s);
  for (auto& cp : *cps) cp = utf8proc_tolower(cp);
  return encode(*cps);
}

}  // namespace

const std::unordered_set<std::string>& common() {
  // Built on the first call and then shared. Entries must be lower case, because the lookup uses
  // the lower-cased password and a capital letter would never match.
  static const std::unordered_set<std::string> list{
      "password",   "password1",  "password12", "password123", "passw0rd",   "p@ssw0rd",
      "12345678",   "123456789",  "1234567890", "11111111",    "00000000",   "87654321",
      "987654321",  "123123123",  "12341234",   "11223344",    "qwertyui",   "qwertyuiop",
      "asdfghjkl",  "zxcvbnm1",   "1qaz2wsx",   "qazwsxedc",   "1q2w3e4r",   "1q2w3e4r5t",
      "q1w2e3r4",   "zaq12wsx",   "qwerty123",  "qwerty12",    "asdf1234",   "abcd1234",
      "abc12345",   "abcdefgh",   "iloveyou",   "iloveyou1",   "sunshine",   "princess",
      "football",   "baseball",   "basketball", "superman",    "trustno1",   "welcome1",
      "welcome123", "letmein1",   "letmein123", "monkey123",   "dragon123",  "master123",
      "shadow123",  "michael1",   "jennifer",   "computer",    "whatever",   "starwars",
      "admin123",   "administrator", "changeme", "changeme1",  "default1",   "quellmarch",
  };
  return list;
}

std::expected<void, Error> ValidatePassword(std::string_view password, std::string_view username,
                                            std::string_view email) {
  // Length is counted in code points: seven two-byte letters make 14 bytes but are still too
  // short.
  auto cps = codePoints(password);
  if (!cps || cps->size() < minChars || cps->size() > maxChars || password.size() > maxBytes) {
    return std::unexpected(Error(ErrPassword));
  }
  std::string low = lower(password);
  const auto weak = std::unexpected(Error(ErrWeak));
  if (common().contains(low)) return weak;
  std::string user = lower(username);
  // The minimum length also skips an empty name, which would be found in every password.
  if (user.size() >= 3 && low.find(user) != std::string::npos) return weak;
  // Text without "@" has no local part, so this check is skipped.
  if (auto at = email.find('@'); at != std::string_view::npos) {
    std::string local = lower(email.substr(0, at));
    if (local.size() >= 4 && low.find(local) != std::string::npos) return weak;
  }
  auto lowCps = codePoints(low);
  // front() is valid because at least eight code points were required above. "AAAAaaaa" is caught
  // too, as it is already lower-cased.
  if (lowCps && std::all_of(lowCps->begin(), lowCps->end(), [&](auto cp) { return cp == lowCps->front(); })) {
    return weak;
  }
  // Eleven ASCII digits are refused here, while twelve mixed ones pass.
  if (low.size() <= shortDigits && lowCps &&
      std::all_of(lowCps->begin(), lowCps->end(), [](auto cp) { return utf8proc_category(cp) == UTF8PROC_CATEGORY_ND; })) {
    return weak;
  }
  return {};
}

std::expected<void, Error> CheckNewPassword(const Ctx& ctx, std::string_view password, std::string_view username,
                                            std::string_view email, const BreachChecker* breach) {
  if (auto v = ValidatePassword(password, username, email); !v) return v;
  if (!breach) return {};
  Ctx short_ = ctx;
  // The earlier deadline wins: with 1 s left the checker gets 1 s, with 10 s left it gets 2.5 s.
  // The caller's ctx is unchanged.
  short_.deadline = std::min(ctx.deadline, std::chrono::steady_clock::now() + breachWait);
  auto n = breach->Pwned(short_, password);
  // An error leaves n without a value, so the password is accepted just as with a count of 0.
  if (n && *n > 0) return std::unexpected(Error(ErrBreached));
  return {};
}

}  // namespace qm::auth
