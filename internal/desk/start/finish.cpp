/*
 * Takes a completed sign-in to the home scene: it starts the session, saves or clears the
 * remembered device, and leaves one sentence about the result in g.note. The session and the note
 * are both set before openHome runs last.
 */
#include "core/auth/saved.h"
#include "core/auth/signin.h"
#include "core/auth/statedir.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

void finishSignIn(Game& g, const std::string& loginURL, const std::string& user, const auth::Session& s,
                  bool remember) {
  // Without this, a sign-in with remember off would keep an earlier note, since that branch sets
  // none.
  g.note.clear();
  // A password sign-in brings no account record: the home scene asks for it.
  g.beginSession({loginURL, s.Token, user});
  const std::string dir = auth::StateDir(g.cfg.StateDir);
  if (!remember) {
    auth::ClearSaved(dir);
  } else if (s.DeviceRememberedUntil <= 0) {
    // The server granted no remembering, so an earlier saved sign-in must not stay behind.
    auth::ClearSaved(dir);
    g.note = lang::T("scene_login.this_device_could_not_be_remembered");
  } else if (!auth::Saved{loginURL, s.Token, user, s.DeviceRememberedUntil}.Save(dir)) {
    g.note = lang::T("scene_login.this_device_could_not_be_saved");
  } else if (s.TwoFactorDays > 0) {
    g.note = lang::T("scene_login.this_device_is_remembered_for_up_s",
                     lang::N("time.day", s.TwoFactorDays, s.TwoFactorDays));
  } else {
    g.note = lang::T("scene_login.this_device_is_remembered_for_up");
  }
  openHome(g);
}

}  // namespace qm::desk
