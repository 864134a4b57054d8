// The account forms that change how the player signs in: two-factor login
// on (password, then the authenticator's picture or key and a first code,
// then the recovery codes) and off, the password and the e-mail address.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/auth/account.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/form.h"

namespace qm::desk::forms {

std::unique_ptr<formScene> startTwoFactorForm(Game& g, const auth::Account& a);
std::unique_ptr<formScene> confirmTwoFactorForm(Game& g, const auth::Account& a, const auth::TwoFactorSetup& setup);
std::unique_ptr<formScene> recoveryCodesForm(Game& g, const std::vector<std::string>& codes);
std::unique_ptr<formScene> disableTwoFactorForm(Game& g, const auth::Account& a);
std::unique_ptr<formScene> changePasswordForm(Game& g, const auth::Account& a);
std::unique_ptr<formScene> changeEmailForm(Game& g, const auth::Account& a);

// Turns f into its done state: no boxes, no main button, no lines, the
// success text in the good colour and only the way back.
void formDone(formScene& f, std::string text);

}  // namespace qm::desk::forms
