// The account's settings as the login server keeps them: vacation mode, the
// test accounts of staff members, the referral page, notification settings,
// display preferences and the client state the program mirrors on the
// account. The operations are members of Client (client.h).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/auth/errors.h"

namespace qm::auth {

struct Client;
struct Ctx;

struct VacationSpan {
  int64_t StartedAt = 0;  // "started_at"
  int64_t EndedAt = 0;    // "ended_at"
  std::string EndedBy;    // "ended_by"
};

// One line of a vacation record's log: when, and what happened.
struct VacationLogLine {
  int64_t At = 0;    // "at"
  std::string Text;  // "text"
};

// Vacation mode; times are Unix milliseconds.
struct Vacation {
  std::string State;  // "active" while the account is on vacation
  int64_t RequestedAt = 0;
  int64_t VerifiedAt = 0;
  int64_t StartAt = 0;
  int64_t StartedAt = 0;
  int64_t EndAt = 0;
  std::string ChangedBy;
  int64_t ExpiresAt = 0;  // "link_expires_at": when the e-mailed link ends
  std::string Email;
  int64_t NowMS = 0;
  int64_t MinStartMS = 0;
  bool CanRequest = false;
  int Days = 0;
  int MinDays = 0;
  int MaxDays = 0;
  int CoolPerDay = 0;  // "cool_days_per_day"
  int CoolMaxDays = 0;
  int64_t CooldownEnd = 0;  // "cooldown_end_ms"
  std::vector<VacationSpan> History;
  std::vector<VacationLogLine> Log;  // "log", oldest first
};

// Whether v is present and its state is exactly "active".
bool Active(const Vacation* v);

// One test account of a staff member (its JSON keys are capitalised).
struct TestAccount {
  uint32_t ID = 0;
  std::string Username;
  int64_t CreatedMS = 0;
};

struct TestAccountList {
  std::vector<TestAccount> Accounts;  // "accounts"
  int Max = 0;                        // "max": the most allowed
};

struct ReferralRow {
  std::string Username;
  int64_t JoinedMS = 0;
  bool Met = false;   // the conditions are met
  bool Paid = false;  // the reward was paid
};

struct ReferralView {
  std::string Code;
  std::string Link;
  int RewardQMC = 0;
  int Castles = 0;
  int ActiveDays = 0;
  int MemberDays = 0;
  std::vector<ReferralRow> Referrals;
};

// The channels of one kind of notification.
struct NotifyChannels {
  bool Email = false;
  bool InGame = false;  // "in_game"
  bool Push = false;
};

struct NotifyPrefs {
  bool Email = false;
  bool NewWorlds = false;
  int GapMinutes = 0;
  std::map<std::string, NotifyChannels> Types;
  // World identifier -> kind -> channels; left out of the body when empty.
  std::map<std::string, std::map<std::string, NotifyChannels>> Worlds;
  std::string MailTo;  // left out of the body when empty

  // The channels for kind in world: the world's own entry, else the entry
  // in Types, else in-game only.
  NotifyChannels Channels(const std::string& world, const std::string& kind) const;
};

struct NotifyAddress {
  std::string Key;
  std::string Label;
  std::string Email;
  bool Chosen = false;
};

struct NotifyView {
  NotifyPrefs Prefs;
  bool EmailOK = false;  // "email_ok"
  std::string EmailWhy;
  std::vector<std::string> Types;
  std::vector<int> Gaps;
  std::vector<NotifyAddress> Addresses;
};

struct PushTestResult {
  int Sent = 0;
  int Failed = 0;
  int Dropped = 0;
  int Scheduled = 0;
};

// Account-wide display preferences.
struct Prefs {
  std::string TimeMode;
  std::string TimeZone;
  std::string Clock;
};

// The mirrored client state: a name -> a JSON value, each value kept as its
// JSON text, undecoded.
using ClientStateMap = std::map<std::string, std::string>;

void from_json(const nlohmann::json& j, Vacation& v);
void from_json(const nlohmann::json& j, TestAccount& v);
void from_json(const nlohmann::json& j, ReferralView& v);
void from_json(const nlohmann::json& j, NotifyChannels& v);
void to_json(nlohmann::json& j, const NotifyChannels& v);
void from_json(const nlohmann::json& j, NotifyPrefs& v);
void to_json(nlohmann::json& j, const NotifyPrefs& v);
void from_json(const nlohmann::json& j, NotifyView& v);
void from_json(const nlohmann::json& j, PushTestResult& v);
void from_json(const nlohmann::json& j, Prefs& v);
void to_json(nlohmann::json& j, const Prefs& v);

}  // namespace qm::auth
