// Shared set-up of the quests room's tests against the local peer: the
// Worlds room's (a staff sign-in, a world opened, the peer's writes) with
// the events room and this one installed on top. Included by tests only.
#pragma once

#include "internal/desk/console/events/install.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/worlds/worlds_testing.h"

namespace qm::desk::testing {

class questsPeerTest : public worldsPeerTest {
 protected:
  void SetUp() override {
    worldsPeerTest::SetUp();
    installConsoleEvents();
    installConsoleQuests();
  }
};

}  // namespace qm::desk::testing
