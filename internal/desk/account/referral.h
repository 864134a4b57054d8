// The referral rewards: the rules with the server's numbers, the player's
// link (a click copies it) and code, and the players who used the link.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/auth/settings.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct referralScene : scene {
  bool loading = false;
  rect linkBox;
  std::optional<auth::ReferralView> view;
  std::string status;
  bool statusBad = false;
  int scroll = 0;  // the first row shown
  std::shared_ptr<char> life = std::make_shared<char>();

  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "referralScene"; }
  rect panel(const Game& g) const;
  rect back(const Game& g) const;
};
std::unique_ptr<referralScene> newReferralScene(Game& g);

// A row's reward state in words and colour: paid wins over met.
std::pair<std::string, RGBA> referralStatus(const auth::ReferralRow& r);

}  // namespace qm::desk
