// The signed-in account as the login server describes it, and the records of
// the account security operations (e-mail change, two-factor sign-in,
// deletion, e-mail hold, legal documents, the anti-automation check). The
// operations are members of Client (client.h).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/auth/errors.h"
#include "core/auth/settings.h"

namespace qm::auth {

// The refusal of a two-factor QR picture this program cannot read; the
// two-factor screen then asks for the key to be typed by hand.
inline constexpr ErrId ErrQR{"auth: the QR picture is not in a form this program reads"};

// The account's Google link.
struct GoogleInfo {
  std::string Email;
  bool HasPassword = false;  // false for an account that signs in with Google only
  std::string PendingEmail;
};

// The hold after bounced mail.
struct EmailHold {
  bool On = false;
  std::string State;
  std::string Cause;
  std::string Reason;
  std::string Email;
  std::string Message;
  std::string Need;
  bool CanRetry = false;
  bool CanChange = false;
  bool Waiting = false;
  bool Unusable = false;
};

// A deletion request; times are Unix milliseconds.
// One step of a deletion so far, as the server logs it.
struct DeletionStep {
  int64_t At = 0;  // Unix milliseconds
  std::string Text;
};

struct Deletion {
  std::string State;
  bool Pending = false;
  bool Paused = false;
  std::string Text;
  std::string Email;
  int64_t ExpiresAt = 0;
  int64_t ConfirmedAt = 0;
  int64_t DeleteAt = 0;
  int Day = 0;
  int64_t NextAt = 0;   // when the next step happens; 0: none planned
  std::string NextWhy;  // what that step is
  std::vector<DeletionStep> Log;
};

// What of the legal documents must still be accepted.
struct LegalNeeds {
  std::vector<std::string> Docs;
  bool Age13 = false;
};

struct Premium {
  std::map<std::string, int64_t> Global;                         // "qmc", "premium_level", ...
  std::map<std::string, std::map<std::string, int64_t>> Worlds;  // per world identifier
};

struct Roles {
  bool SuperAdmin = false;
  std::map<std::string, int> Worlds;  // world identifier -> staff role level
};

struct Account {
  uint64_t ID = 0;
  std::string Username;
  std::string Email;
  bool Verified = false;  // "email_verified"
  bool TwoFactor = false;
  bool TwoFactorRequired = false;
  std::string TwoFactorLockedBy;
  bool OnHold = false;
  std::optional<auth::EmailHold> EmailHold;
  std::optional<auth::Deletion> Deletion;
  std::optional<auth::Vacation> Vacation;
  bool LegalNeeded = false;
  bool TestAccounts = false;
  bool StaffView = false;
  std::optional<GoogleInfo> Google;
  std::optional<auth::LegalNeeds> LegalNeeds;
  auth::Premium Premium;
  auth::Roles Roles;

  // Whether the account has a Google link without a password.
  bool GoogleOnly() const;
};

// GoogleOnly of an account that may be absent: false for none.
bool GoogleOnly(const Account* a);

struct TwoFactorSetup {
  std::string Secret;  // the key to type by hand
  std::string URI;     // "otpauth_uri"
  std::string QRSVG;   // "qr_svg"
};

struct LegalDoc {
  std::string ID;  // "tos", "eula" or "privacy"
  std::string Title;
  std::string URL;
};

struct LegalInfo {
  std::string Version;
  bool Require = false;
  std::vector<LegalDoc> Documents;
};

// The three documents the screens show before the server answers, each at
// the page of its id on site (for example "https://example.org" gives
// "https://example.org/tos/").
std::vector<LegalDoc> DefaultLegalDocs(std::string_view site);

// What the player accepts, sent with registration and with a later acceptance.
struct LegalAccept {
  std::string Version;
  bool ToS = false;
  bool EULA = false;
  bool Privacy = false;
  bool Age13 = false;
  bool Standards = false;
};

// The anti-automation check of the game service.
struct BotCheck {
  bool Needed = false;
  bool OK = false;
  std::string Token;
  std::string Image;  // a PNG in standard base64
  bool Expired = false;
  bool Locked = false;
  std::string Message;
  int Wrong = 0;
  int WrongLimit = 0;
};

// The modules of an authenticator QR picture as a square grid (rows of
// columns), without the 4-module quiet zone. Fails with ErrQR when the
// picture is not of the expected form.
std::expected<std::vector<std::vector<bool>>, Error> QRModules(std::string_view svg);

void from_json(const nlohmann::json& j, GoogleInfo& v);
void from_json(const nlohmann::json& j, EmailHold& v);
void from_json(const nlohmann::json& j, DeletionStep& v);
void from_json(const nlohmann::json& j, Deletion& v);
void from_json(const nlohmann::json& j, LegalNeeds& v);
void from_json(const nlohmann::json& j, Account& v);
void from_json(const nlohmann::json& j, TwoFactorSetup& v);
void from_json(const nlohmann::json& j, LegalInfo& v);
void to_json(nlohmann::json& j, const LegalAccept& v);
void from_json(const nlohmann::json& j, BotCheck& v);

}  // namespace qm::auth
