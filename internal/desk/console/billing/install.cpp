#include "internal/desk/console/billing/install.h"

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/billing/mailtpl.h"
#include "internal/desk/console/billing/memberrewards.h"
#include "internal/desk/console/billing/premium.h"
#include "internal/desk/console/billing/referrals.h"
#include "internal/desk/console/billing/reviewers.h"
#include "internal/desk/console/billing/reviewlist.h"
#include "internal/desk/console/billing/settings.h"
#include "internal/desk/console/billing/signin.h"

namespace qm::desk {

void installConsoleBilling() {
  installBillingSettings();
  installPremiumTab();
  installMailTemplatesTab();
  installSignInTab();
  installMemberRewards();
  installReviewers();
  installReferrals();
  installReviewList();
}

}  // namespace qm::desk
