// Shared set-up of the items room's tests against the local peer: the
// Worlds room's (a staff sign-in, a world opened, the peer's writes) with
// the events, quests and items rooms installed on top. Included by tests
// only.
#pragma once

#include "internal/desk/console/events/install.h"
#include "internal/desk/console/items/install.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/worlds/worlds_testing.h"

namespace qm::desk::testing {

class itemsPeerTest : public worldsPeerTest {
 protected:
  void SetUp() override {
    worldsPeerTest::SetUp();
    installConsoleEvents();
    installConsoleQuests();
    installConsoleItems();
  }
};

}  // namespace qm::desk::testing
