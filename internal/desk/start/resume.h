// The resume scene: signing in again with a saved session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/desk/shell/game.h"

namespace qm::desk {

struct resumeScene : scene {
  std::string loginURL;
  std::string token;  // the saved session; never shown or logged
  std::string user;
  int64_t expires = 0;  // ms since 1970; 0 = none

  void draw(Game& g, Image& dst) override;
  void update(Game& g) override;
  const char* typeName() const override { return "resumeScene"; }
};

// The resume scene for a saved sign-in. Resuming needs the login-server
// client, which this build does not have yet, so the scene offers the
// sign-in scene instead. A resume the server takes begins the session with
// Game::beginSession and the account record the server sent.
std::unique_ptr<scene> newResumeScene(Game& g, const std::string& loginURL, const std::string& token,
                                      const std::string& user, int64_t expires);

}  // namespace qm::desk
