#include "internal/desk/console/billing/install.h"

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/billing/memberrewards.h"
#include "internal/desk/console/billing/referrals.h"
#include "internal/desk/console/billing/reviewlist.h"
#include "internal/desk/console/billing/reviewers.h"

namespace qm::desk {

void installConsoleBilling() {
  installMemberRewards();
  installReviewers();
  installReferrals();
  installReviewList();
}

}  // namespace qm::desk
