// A play scene linked to the local test peer with the social and empire
// rooms installed, for the empire room's peer tests; the play slots are
// reset before and after, so no room of another test stays installed.
#pragma once

#include "internal/desk/empire/install.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/social/install.h"

namespace qm::desk::testing {

class empirePeerTest : public playPeerTest {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installSocial();
    installEmpire();
    playPeerTest::SetUp();
  }
  void TearDown() override {
    kit.recording = false;
    playPeerTest::TearDown();
    resetPlayHooks();
  }
};

}  // namespace qm::desk::testing
