// Reviewer accounts: player accounts made for the app store's review of the
// phone app, listed and made in the Users tab's "Reviewer accounts" pop-up.
// The password is typed once into a masked box, sent once, and dropped from
// the kit when the account was made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;

struct reviewersState {
  std::vector<nlohmann::json> list;  // the last good load's reviewers, in reply order
  std::int64_t max = 0;              // how many may exist; 0 or below counts as 1
  bool loaded = false;               // a load has succeeded once
  bool busy = false;                 // a load or a creation is under way
  std::string msg;
  bool bad = false;
};

// The limit as the page counts it: max, or 1 for 0 or below.
std::int64_t reviewerLimit(const reviewersState& rv);
// Whether "Make the reviewer account" may be pressed for the typed name and
// password (both trimmed: a name, a password of 12 bytes or more).
bool reviewerCanMake(const reviewersState& rv, std::string_view name, std::string_view password);

// The pop-up (loads the list first), the load and the pop-up's body, on the
// Users tab's reviewer state.
void openReviewers(adminScene& s);
void loadReviewers(adminScene& s);
void drawReviewers(adminScene& s, pane& p);

// Sets the Users list's "Reviewer accounts..." hook and the state on every console.
void installReviewers();

}  // namespace qm::desk
