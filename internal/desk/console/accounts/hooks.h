// The account pages' pieces that other console rooms build (billing,
// membership and premium; worlds; test accounts) and set here. An unset one
// shows that the piece comes in a later build.
#pragma once

#include <functional>

namespace qm::desk {

struct adminScene;

struct accountHooks {
  // The staff member's own test accounts and the reviewer accounts (the
  // Users list's buttons).
  std::function<void(adminScene&)> openTestAccounts;
  std::function<void(adminScene&)> openReviewers;
};
inline accountHooks adminAccountHooks;

// Opens the generic pop-up titled title with the later-build line.
void openLaterBuild(adminScene& s, const char* key, const char* title);

}  // namespace qm::desk
