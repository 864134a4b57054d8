// The sign-in scene.
#pragma once

#include <memory>
#include <string>

#include "internal/desk/shell/game.h"

namespace qm::desk {

// Kit ids of the sign-in boxes.
inline constexpr const char* loginUserID = "login.user";
inline constexpr const char* loginPassID = "login.pass";

struct loginScene : scene {
  std::string status;
  bool statusBad = false;

  void draw(Game& g, Image& dst) override;
  void update(Game& g) override;
  const char* typeName() const override { return "loginScene"; }

  // Checks the boxes and sends the sign-in. Until this build has the
  // login-server client it can only say that signing in is not available;
  // a sign-in the server takes begins the session with Game::beginSession.
  void submit(Game& g);
};

// A new sign-in scene.
std::unique_ptr<scene> newLoginScene(Game& g);

}  // namespace qm::desk
