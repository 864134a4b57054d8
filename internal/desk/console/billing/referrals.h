// Referrals: the Referrals tab (every referral not paid yet, the alert
// limit, releasing or rejecting a held one), the detail of one referred
// account, and the referral pop-up of an account profile. One referralsTab
// per console scene (adminScene::referrals), made by this room.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/billing/pageread.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct referralsTab {
  std::vector<nlohmann::json> rows;  // the last good reply's records, in the server's order
  std::int64_t threshold = 0;        // the alert limit the server reported
  std::string msg;
  bool msgBad = false;
  // The selected row by its place: after a reload it is whatever record now
  // stands there, and the first row when the list became shorter.
  std::size_t sel = 0;
  // A decision is on its way: no other is asked for meanwhile (a second
  // release would pay twice).
  bool deciding = false;
  // msg answers a release or a rejection: it is drawn under their buttons,
  // not at the top of the page above the list.
  bool msgDecision = false;
  // Read on opening, then again 30 s after the last read began, after a
  // failure too; an unanswered read is left to its time-out.
  pageRead page{.path = "/api/admin/referrals", .again = std::nullopt, .every = std::chrono::seconds(30)};

  // Reads the list (45 s).
  void load(adminScene& s);
  void tick(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
  // Asks for the reason, then sends "release" or "reject" for the record.
  void decide(adminScene& s, const nlohmann::json& record, const std::string& action);
  // The record at sel; none when sel points at no row.
  const nlohmann::json* selected() const;
};

// "Held for review", "Paid <date>", "Rejected", or the way to the payout.
std::string referralStateWords(const nlohmann::json& record);
// The worlds played, by name where the console knows one; "none yet".
std::string referralWorlds(const adminScene& s, const nlohmann::json& record);
// "<castles>; N active days; M days of membership".
std::string referralProgress(const nlohmann::json& record);
// The whole-number limit typed in the box: 1 to 1,000; none otherwise.
std::optional<std::int64_t> referralLimit(const std::string& typed);
// One referred account's detail; closePop: its "Open" closes the pop-up.
void drawReferralDetail(adminScene& s, pane& p, const nlohmann::json& record, bool closePop);
// The profile's referral pop-up body, from the Users tab's refs.
void drawReferralPop(adminScene& s, pane& p);

// The scene's record, made when missing.
referralsTab& referralsOf(adminScene& s);
// The tab, its tick and the profile's pop-up hook.
void installReferrals();

}  // namespace qm::desk
