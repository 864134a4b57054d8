// A stand-in for the Vodu Zivaruruv scene until its town view is built: it
// loads the account's excursion record (as the signed-in account, or as
// another account through its login address and token), shows what the
// record holds in a few lines, and goes back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/auth/mailbox.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct excursionStandIn : scene {
  std::function<std::unique_ptr<scene>(Game&)> back;
  std::string login, token;  // empty: the signed-in session's
  bool loading = true;
  std::optional<auth::Excursion> record;
  std::string status;
  std::shared_ptr<char> life = std::make_shared<char>();

  void draw(Game& g, Image& dst) override;
  void update(Game& g) override;
  const char* typeName() const override { return "excursionStandIn"; }
  void goBack(Game& g);
};

// The scene for the signed-in account; it starts loading at once.
std::unique_ptr<excursionStandIn> newExcursionScene(Game& g, std::function<std::unique_ptr<scene>(Game&)> back);
// The same for another account, every request with that address and token.
std::unique_ptr<excursionStandIn> newExcursionSceneAs(Game& g, std::function<std::unique_ptr<scene>(Game&)> back,
                                                      const std::string& login, const std::string& token);

}  // namespace qm::desk
