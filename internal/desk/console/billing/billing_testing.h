// Shared set-up of the billing room's tests against the local peer: the
// accounts room's (a staff sign-in, the Users tab, the peer's writes) with
// this room installed on top. Included by tests only.
#pragma once

#include <string_view>
#include <vector>

#include "internal/desk/console/accounts/accounts_testing.h"
#include "internal/desk/console/billing/install.h"
#include "internal/desk/kit/layoutnotes.h"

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
  // Draws a frame and gives where it drew the last text beginning with
  // start (a pop-up draws over the page under it); empty when none.
  rect drawnText(std::string_view start) {
    std::vector<layoutNote> notes;
    layoutNotes = &notes;
    frame();
    layoutNotes = nullptr;
    rect at{};
    for (const layoutNote& n : notes)
      if (n.kind == layoutNote::text && n.what.starts_with(start)) at = n.box;
    return at;
  }
};

}  // namespace qm::desk::testing
