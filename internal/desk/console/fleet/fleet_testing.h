// Shared set-up of the fleet room's tests against the local peer: the
// operations room's (a staff sign-in, the Worlds tab, the peer's writes)
// with this room installed on top. Included by tests only.
#pragma once

#include "internal/desk/console/fleet/install.h"
#include "internal/desk/console/ops/ops_testing.h"

namespace qm::desk::testing {

class fleetPeerTest : public opsPeerTest {
 protected:
  void SetUp() override {
    opsPeerTest::SetUp();
    installConsoleFleet();
  }
};

}  // namespace qm::desk::testing
