// Deleting the account: the section at the foot of the account settings,
// the request form and the wording of its refusals. The home hub's notice
// during the countdown is the start room's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/auth/account.h"
#include "core/auth/errors.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct formScene;

// A deletion asked for whose mailed link has not been opened yet.
bool deletionAsked(const auth::Account* a);
// The section's height at content width: 0 without an account.
double deleteSectionHeight(const auth::Account* a, double width);
// What deleting the account means, with the address the link goes to.
std::string deletionIntro(const auth::Account& a);
// The request form: password, the user name typed again and (with
// two-factor login) a code. A Google-only account gets its Google form.
std::unique_ptr<formScene> deleteAccountForm(Game& g, const auth::Account& a);
// The request's refusals in the player's words.
std::string deletionError(const auth::Error& err);
// Whether two user names are the same but for letter case (Unicode simple case folding).
bool sameNameFolded(std::string_view a, std::string_view b);

// The Google-only account's form, set by the Google actions (unset: none).
inline std::function<std::unique_ptr<formScene>(Game&, const auth::Account&)> deleteAccountGoogle;

}  // namespace qm::desk
