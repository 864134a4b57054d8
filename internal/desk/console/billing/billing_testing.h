// Shared set-up of the billing room's tests against the local peer: the
// accounts room's (a staff sign-in, the Users tab, the peer's writes) with
// this room installed on top. Included by tests only.
#pragma once

#include "internal/desk/console/accounts/accounts_testing.h"
#include "internal/desk/console/billing/install.h"

namespace qm::desk::testing {

class billingPeerTest : public accountsPeerTest {
 protected:
  void SetUp() override {
    accountsPeerTest::SetUp();
    installConsoleBilling();
    // The console made before the room was installed has none of its
    // records: a fresh one has them all.
    g.setScene(newAdminScene(g));
    ASSERT_TRUE(idle());
  }
};

}  // namespace qm::desk::testing
