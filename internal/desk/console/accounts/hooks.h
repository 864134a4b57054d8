// The account pages' pieces that other console rooms build (billing,
// membership and premium; worlds; test accounts) and set here. An unset one
// shows that the piece comes in a later build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;

struct accountHooks {
  // The staff member's own test accounts and the reviewer accounts (the
  // Users list's buttons).
  std::function<void(adminScene&)> openTestAccounts;
  std::function<void(adminScene&)> openReviewers;
  // The premium pop-up's pieces: the membership block (with the profile),
  // the billing block (with the user name) and the account's books.
  std::function<void(adminScene&, pane&, const nlohmann::json& prof)> drawMembership;
  std::function<void(adminScene&, pane&, const std::string& name)> drawBillingPart;
  std::function<void(adminScene&, std::int64_t id, const std::string& name)> openQMCLog;
  std::function<void(adminScene&, std::int64_t id, const std::string& name)> openItemLog;
  std::function<void(adminScene&, std::int64_t id, const std::string& name)> openPremiumReport;
  // The worlds pop-up's pieces: removing the player from a world and the
  // milestones of a world (with the world's object).
  std::function<void(adminScene&, const std::string& name, const nlohmann::json& world, std::int64_t id)>
      openRemovePlayer;
  std::function<void(adminScene&, pane&, const nlohmann::json& world)> drawMilestonesOf;
  // The referral pop-up of the selected account (drawn from usersTab::refs)
  // and the profile's legal documents block.
  std::function<void(adminScene&)> openReferrals;
  std::function<void(pane&, const nlohmann::json& prof)> drawLegalBlock;
  // The test accounts an account owns (its user name and id).
  std::function<void(adminScene&, const std::string& name, std::int64_t id)> openOwnerTests;
};
inline accountHooks adminAccountHooks;

// Opens the generic pop-up titled title with the later-build line.
void openLaterBuild(adminScene& s, std::string key, std::string title);

}  // namespace qm::desk
