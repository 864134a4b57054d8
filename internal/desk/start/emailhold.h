// The e-mail hold scene: after mail to the account's address bounced, the
// player asks for the verification mail again, gives a new address, or
// checks whether the hold was lifted.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/auth/account.h"
#include "core/auth/errors.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::auth {
struct Ctx;
class Client;
}  // namespace qm::auth

namespace qm::desk {

struct formScene;

// "Reason: ..." for the hold's cause.
std::string causeLine(const auth::EmailHold& h);
// The sentence for a refusal of the retry and change requests.
std::string emailHoldError(const auth::Error& err);

struct emailHoldScene : scene {
  using holdResult = std::expected<auth::EmailHold, auth::Error>;

  auth::EmailHold hold;
  bool confirm = false;               // the send-again step is shown
  std::shared_ptr<formScene> form;    // the change-address form while open
  bool busy = false;
  // When the request in flight gives up (its context's deadline).
  std::chrono::steady_clock::time_point busyUntil{};
  std::string status;
  bool bad = false;
  // Held weakly by the completions: dropped once the scene is gone.
  std::shared_ptr<char> life = std::make_shared<char>();

  explicit emailHoldScene(auth::EmailHold h);
  ~emailHoldScene() override;

  // Runs one hold request in the background, given up after timeout; done
  // gets its outcome on the UI thread while this scene is current.
  void work(Game& g, std::string working, std::chrono::seconds timeout,
            std::function<holdResult(const auth::Client&, const auth::Ctx&, const std::string& token)> request,
            std::function<void(Game&, emailHoldScene&, holdResult)> done);
  void recheck(Game& g);
  void openChangeForm(Game& g);
  // The buttons shown, by count: 1 when unusable, 3 while confirming, else
  // one for each offer and Sign out.
  int buttonCount() const;

  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "emailHoldScene"; }
  // The buttons of the last drawing, by name, for whoever must find them.
  std::vector<std::pair<std::string, rect>> drawn;
  rect button(std::string_view name) const;
};

std::unique_ptr<emailHoldScene> newEmailHoldScene(auth::EmailHold h);

}  // namespace qm::desk
