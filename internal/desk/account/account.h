// The account's own screens reached from the hub: the options (options.h)
// and the frame of the account settings (the account, its rows and buttons, the mail button, the legal
// footer and its reader).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/account.h"
#include "core/game/world.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/account/options.h"
#include "internal/desk/start/standards.h"

namespace qm::desk {

struct accountScene : scene {
  bool loading = false;
  std::string status;
  bool statusBad = false;
  std::optional<game::Persona> persona;  // a super administrator's player persona
  bool personaIn = false;                // the persona lookup answered
  bool google = false;                   // the login server offers Google sign-in
  std::function<void()> gCancel;         // set while a Google link waits
  standardsReader reader;
  std::optional<auth::Account> acct;  // the record this scene loaded
  // Held weakly by the loads' completions.
  std::shared_ptr<char> life = std::make_shared<char>();

  void reload(Game& g);
  void loadPersona(Game& g, std::string login, std::string token);
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "accountScene"; }
  // The record drawn: the one loaded here, else the one the hub held.
  const auth::Account* shown(const Game& g) const;
  std::string googleButtonLabel(const auth::Account* a) const;
  // The buttons of the column for a, "Back" last, each with its key.
  struct columnButton {
    std::string id, label;
    bool enabled = true;
  };
  std::vector<columnButton> buttons(const auth::Account* a) const;
  rect panel(const Game& g) const;
  rect back(const Game& g) const;
  // The button of the column with that id, or an empty rectangle.
  rect buttonRect(const Game& g, std::string_view id) const;
  rect mailRect(const Game& g) const;
  // The deletion section from height y down (deletion.cpp); nothing without an account.
  void drawDeleteSection(Game& g, Image& dst, double px, double py, double pw, double ph, double y);
  rect deleteButton;  // where the section's button was drawn last (empty: none)
  double scroll = 0;  // how far a panel taller than the window is moved up
};
std::unique_ptr<accountScene> newAccountScene(Game& g);
// Makes a new account settings scene current: every account screen's way back.
void backToAccount(Game& g);

// The note lines under the buttons: why two-factor login cannot be turned
// off, then (locked) that it must be turned on first.
struct noteLine {
  std::string text;
  RGBA colour;
};
std::vector<noteLine> accountNotes(const auth::Account* a, bool locked, double width);
std::string twoFactorLockNote(const auth::Account* a);
// Two-factor login is required but off.
bool accountLocked(const auth::Account& a);

std::unique_ptr<accountScene> newAccountScene(Game& g);

// What the account settings' buttons open. The screenshot tour opens the
// first three too. Each is unset until its screen exists, and its button is
// then shown but disabled; the tour finds two-factor login still off and
// says so.
inline std::function<void(Game&)> startTwoFactorForm;
inline std::function<void(Game&)> disableTwoFactorForm;
inline std::function<void(Game&)> changePasswordForm;
inline std::function<void(Game&)> changeEmailForm;
inline std::function<void(Game&)> addPasswordConfirm;
// A Google-only account confirms two-factor changes with Google instead.
inline std::function<void(Game&)> startTwoFactorGoogle;
inline std::function<void(Game&)> disableTwoFactorGoogle;
// The Google button's action for the scene (link, cancel the waiting link, or unlink).
inline std::function<void(Game&, accountScene&)> googleButtonAction;
// A super administrator's form that makes the player persona.
inline std::function<void(Game&)> personaForm;
inline std::function<void(Game&)> openDevices;
inline std::function<void(Game&)> openReferrals;
inline std::function<void(Game&)> openVacation;

// Points the hub's Options and Account settings at these screens.
void installAccountHooks();

}  // namespace qm::desk
