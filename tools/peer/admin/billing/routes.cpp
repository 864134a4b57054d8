// The billing administration: settings, payment keys and processors, free
// months, an account's books and holds, member rewards, membership,
// referrals, the review list and reviewers, the transaction report, the
// e-mail templates and the sign-in settings. Reads need full staff rights,
// writes two-factor sign-in as well.
#include "admin/admin.h"

namespace qm::peer {

void adminBillingRoutes(Peer::Impl& p) {
  adminBillingConfigRoutes(p);
  adminBillingRewardsRoutes(p);
  adminBillingBooksRoutes(p);
}

}  // namespace qm::peer
