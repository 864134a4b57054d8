// The account record of the session, loaded on a task: the start screens
// and the account screens ask it the same way.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/auth/client.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using accountAnswer = std::expected<auth::Account, auth::Error>;

// Asks the login server of g's session for the account record; done gets
// the answer on the UI thread while self is alive and current, with
// sameSession false when the session has changed since (a sign-out and
// another sign-in), whose answer must not land on the new session.
template <class S>
void loadAccount(Game& g, S* self, const std::shared_ptr<char>& life, std::chrono::seconds timeout,
                 std::function<void(Game&, S&, accountAnswer, bool sameSession)> done) {
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  inBackground<S, accountAnswer>(
      g, self, life,
      [login, token, timeout](std::stop_token stop) {
        return auth::Client{login, clientVersion}.Me(auth::Ctx::withTimeout(timeout, stop), token);
      },
      [token, done = std::move(done)](Game& g, S& s, accountAnswer r) {
        done(g, s, std::move(r), g.sess.Token == token);
      });
}

// On a failed load, the status line of screen s (its status and statusBad)
// says so and true is returned.
template <class S>
bool accountLoadFailed(S& s, const accountAnswer& r) {
  if (r) return false;
  s.status = lang::T("scene_home.could_not_load_your_account_s", friendly(r.error()));
  s.statusBad = true;
  return true;
}

}  // namespace qm::desk
