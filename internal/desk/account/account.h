// The account's own screens reached from the hub: the options (world
// display, screen and interface size, volume) and the frame of the account
// settings (the account loaded, the legal footer and its reader).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/auth/account.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/start/standards.h"

namespace qm::desk {

struct optionsScene : scene {
  worldDisplay wd;
  bool audioDirty = false;
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "optionsScene"; }
  // The panel and its Back button on g's window.
  static rect panel(const Game& g);
  static rect back(const Game& g);
};
std::unique_ptr<optionsScene> newOptionsScene(Game& g);

struct accountScene : scene {
  standardsReader reader;
  bool loading = false;
  std::string status;
  bool statusBad = false;
  std::optional<auth::Account> acct;  // the record this scene loaded
  // Held weakly by the load's completion.
  std::shared_ptr<char> life = std::make_shared<char>();

  void load(Game& g);
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "accountScene"; }
  rect panel(const Game& g) const;
  rect back(const Game& g) const;
};
std::unique_ptr<accountScene> newAccountScene(Game& g);

// The account settings' forms that the screenshot tour opens: two-factor
// set-up, password change and e-mail change. Unset until those forms exist;
// the tour then finds two-factor login still off and says so.
inline std::function<void(Game&)> startTwoFactorForm;
inline std::function<void(Game&)> changePasswordForm;
inline std::function<void(Game&)> changeEmailForm;

// Points the hub's Options and Account settings at these screens.
void installAccountHooks();

}  // namespace qm::desk
