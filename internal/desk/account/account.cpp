/*
 * Connects the hub and the account settings to the account screens by assigning std::function
 * hooks. A caller needs only the hook's declaration, and the scene or form behind it is built when
 * the hook is called, not when it is installed. The forms for two-factor login, password and email
 * are handed g.me as it stands at that moment. installAccountHooks has to run before the account
 * column is of use, because accountScene::buttons disables a button whose hook is still empty.
 */
#include "internal/desk/account/account.h"
#include "internal/desk/account/devices.h"
#include "internal/desk/account/forms.h"
#include "internal/desk/account/google.h"
#include "internal/desk/account/persona.h"
#include "internal/desk/account/referral.h"
#include "internal/desk/account/testaccounts.h"
#include "internal/desk/account/vacation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/auth/client.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/options_audio.h"
#include "internal/desk/shell/options_screen.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/account_load.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/desk/tutorial/hints.h"
#include "internal/lang/lang.h"

namespace qm::desk {
// The lambdas assigned here capture nothing and work only on the Game they are given, so they hold
// no scene alive.
void installAccountHooks() {
  openOptions = [](Game& g) { g.setScene(newOptionsScene(g)); };
  installOptionsHooks();
  installGoogleHooks();
  openAccountSettings = [](Game& g) { g.setScene(newAccountScene(g)); };
  // The forms read the account record that account settings last loaded.
  startTwoFactorForm = [](Game& g) { g.setScene(forms::startTwoFactorForm(g, g.me)); };
  disableTwoFactorForm = [](Game& g) { g.setScene(forms::disableTwoFactorForm(g, g.me)); };
  changePasswordForm = [](Game& g) { g.setScene(forms::changePasswordForm(g, g.me)); };
  changeEmailForm = [](Game& g) { g.setScene(forms::changeEmailForm(g, g.me)); };
  openReferrals = [](Game& g) { g.setScene(newReferralScene(g)); };
  openDevices = [](Game& g) { g.setScene(newDevicesScene(g)); };
  openVacation = [](Game& g) { g.setScene(newVacationScene(g)); };
  openTestAccounts = [](Game& g) { g.setScene(newTestAccountsScene(g)); };
  personaForm = [](Game& g) { g.setScene(newPersonaForm(g)); };
}

}  // namespace qm::desk
