// Shared set-up of the operations room's tests against the local peer: the
// Worlds room's (a staff sign-in, a world opened, the peer's writes) with
// the console's later areas and this room installed on top. Included by
// tests only.
#pragma once

#include "internal/desk/console/billing/install.h"
#include "internal/desk/console/events/install.h"
#include "internal/desk/console/items/install.h"
#include "internal/desk/console/ops/install.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/worlds/worlds_testing.h"

namespace qm::desk::testing {

class opsPeerTest : public worldsPeerTest {
 protected:
  void SetUp() override {
    worldsPeerTest::SetUp();
    installConsoleEvents();
    installConsoleQuests();
    installConsoleItems();
    installConsoleBilling();
    installConsoleOps();
  }
};

}  // namespace qm::desk::testing
