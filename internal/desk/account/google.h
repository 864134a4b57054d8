// The account's Google actions: linking and unlinking a Google account, and
// for an account that signs in with Google only, Google's confirmation in
// place of the password (two-factor on and off, deletion, adding an address
// and a password of its own).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct accountScene;
struct formScene;

// A failure worded for the player: a Google form shows it as it stands.
inline constexpr auth::ErrId googleSentence{"account: google"};

// One Google confirmation, run inside a form's request (any thread): starts
// a flow with the purpose "confirm", has the UI thread open its page, polls
// every googlePollEvery until Google answers or ctx ends. The proof, or the
// failure. The Google window is closed on every way out.
std::expected<std::string, auth::Error> googleConfirmWork(uiHandle ui, const std::string& login,
                                                          const std::string& token, const auth::Ctx& ctx);

std::unique_ptr<formScene> startTwoFactorGoogleForm(Game& g, const auth::Account& a);
std::unique_ptr<formScene> disableTwoFactorGoogleForm(Game& g, const auth::Account& a);
std::unique_ptr<formScene> deleteAccountGoogleForm(Game& g, const auth::Account& a);
std::unique_ptr<formScene> unlinkGoogleForm(Game& g, const auth::Account& a);
std::unique_ptr<formScene> addPasswordConfirmForm(Game& g, const auth::Account& a);
std::unique_ptr<formScene> addPasswordForm(Game& g, const auth::Account& a, const std::string& proof);

// The account scene's link: starts it (nothing while one waits), ends it,
// cancels it.
void linkGoogle(Game& g, accountScene& s);
void linkEnded(accountScene& s, const std::string& message, const auth::Error* err);
void cancelGoogleLink(accountScene& s);

// Sets the account room's Google hooks.
void installGoogleHooks();

}  // namespace qm::desk
