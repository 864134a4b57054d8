/*
 * Turns sign-in errors into sentences for the player, draws a checkbox, and works out the extra
 * height a long status message needs.
 */
#include <algorithm>

#include "core/auth/policy.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::string friendly(const auth::Error& err) {
  // Known codes win over the server's own message; a refusal with an unlisted code shows that
  // message, and one with an empty message falls through to the checks below.
  if (const auth::APIError* a = err.api()) {
    if (a->Code == "account_banned") return lang::T("scene_login.this_account_has_been_banned");
    if (a->Code == "invalid_credentials") return lang::T("scene_login.that_username_email_or_password_is");
    if (a->Code == "invalid_code") return lang::T("scene_login.that_authenticator_code_is_not_valid");
    if (!a->Message.empty()) return a->Message;
  }
  // The password policy speaks for itself, in its own words.
  if (err.is(auth::ErrPassword) || err.is(auth::ErrWeak) || err.is(auth::ErrBreached)) return err.text();
  return lang::T("scene_login.could_not_reach_the_server_s_check", netProblem(err));
}

void checkbox(Image& dst, std::string_view label, bool& on, bool enabled, double x, double y, double w, double h) {
  fillRect(dst, x, y + 3, 20, 20, colBG);
  strokeRect(dst, x, y + 3, 20, 20, 1, colLine);
  if (on) fillRect(dst, x + 4, y + 7, 12, 12, colGold);
  // The label starts 30 in, which leaves 4 free on the right; its size drops from 15 in half
  // steps, no lower than 10, before fit gets it.
  double room = w - 34, s = 15;
  while (s > 10 && textWidth(label, s) > room) s -= 0.5;
  drawText(dst, fit(label, s, room), x + 30, y + 4 + (15 - s) / 2, s, enabled ? colText : colDim);
  if (enabled && !kit.modalOn() && clicked({x, y, w, h})) {
    on = !on;
    pendingClick.ok = false;
  }
}

double statusGrow(std::string_view message, int room, double panelWidth) {
  if (message.empty()) return 0;
  int k = static_cast<int>(wrap(message, 14, panelWidth - 60).size());
  // Five wrapped lines with room for 3 give (5 - 3) * 18 = 36.
  return k > room ? (k - room) * 18.0 : 0;
}

}  // namespace qm::desk
