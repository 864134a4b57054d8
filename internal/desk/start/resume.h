// The resume scene: signing in again with the saved sign-in of a remembered
// device, and its authenticator step when the server wants the code.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/auth/saved.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/form.h"

namespace qm::desk {

// Kit id of the code box of the authenticator step.
inline constexpr const char* resumeCodeID = "resume.code";

// The call frame's patience with queues and busy answers on these requests.
inline std::chrono::milliseconds resumePatience{30000};

struct resumeScene : scene {
  auth::Saved saved;  // its token is never shown or logged
  bool done = false;  // the resume answer has been handled
  std::shared_ptr<char> life = std::make_shared<char>();

  void draw(Game& g, Image& dst) override;
  void update(Game& g) override;
  const char* typeName() const override { return "resumeScene"; }
};

// The resume scene for a saved sign-in; the resume request starts at once.
// Accepted, the session (with its account record) begins and the home scene
// opens; a refused saved sign-in is deleted and the sign-in scene says why;
// any other failure opens the sign-in scene and keeps the saved sign-in for
// the next start.
std::unique_ptr<scene> newResumeScene(Game& g, const auth::Saved& saved);

// The authenticator step of a resume, a form: one code box, Continue, and
// "Not <user>? Sign out" (also Escape). A refused code deletes the saved
// sign-in; other failures let the player try again.
std::unique_ptr<formScene> resumeCodeForm(Game& g, const auth::Saved& saved);

}  // namespace qm::desk
