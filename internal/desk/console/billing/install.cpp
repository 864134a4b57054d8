/*
 * Plugs the billing room into the console: the room's own tabs and parts are installed first, then
 * the accounts room's hooks are pointed at its views and drawing functions. The accounts room thus
 * reaches the books, the premium report and the profile pieces through adminAccountHooks alone.
 */
#include "internal/desk/console/billing/install.h"

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/billing/books.h"
#include "internal/desk/console/billing/legal.h"
#include "internal/desk/console/billing/mailtpl.h"
#include "internal/desk/console/billing/memberrewards.h"
#include "internal/desk/console/billing/premium.h"
#include "internal/desk/console/billing/profile.h"
#include "internal/desk/console/billing/referrals.h"
#include "internal/desk/console/billing/report.h"
#include "internal/desk/console/billing/reviewers.h"
#include "internal/desk/console/billing/reviewlist.h"
#include "internal/desk/console/billing/settings.h"
#include "internal/desk/console/billing/signin.h"

namespace qm::desk {

// Must run before the admin scene is made, since a scene made earlier has none of this room's
// records. The hooks are shared state that outlives a scene.
void installConsoleBilling() {
  installBillingSettings();
  installPremiumTab();
  installMailTemplatesTab();
  installSignInTab();
  installMemberRewards();
  installReviewers();
  installReferrals();
  installReviewList();
  // An account's books and its profile's billing pieces.
  adminAccountHooks.openQMCLog = [](adminScene& s, std::int64_t id, const std::string& name) {
    // The returned view can be dropped here because the pop-up keeps it alive.
    openBookLog(s, bookKind::qmc, id, name);
  };
  adminAccountHooks.openItemLog = [](adminScene& s, std::int64_t id, const std::string& name) {
    openBookLog(s, bookKind::item, id, name);
  };
  adminAccountHooks.openPremiumReport = [](adminScene& s, std::int64_t id, const std::string& name) {
    openPremiumReport(s, id, name);
  };
  adminAccountHooks.drawBillingPart = drawBillingPart;
  adminAccountHooks.drawLegalBlock = drawLegalBlock;
  adminAccountHooks.drawMembership = drawMembership;
}

}  // namespace qm::desk
