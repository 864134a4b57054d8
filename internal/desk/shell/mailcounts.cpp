// The mail counts behind the mail button's badge: refreshed in the
// background at most once a minute unless a screen forces it, and kept only
// for the session token they were asked with.
#include <thread>

#include "core/auth/client.h"
#include "core/auth/mailbox.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

namespace {

// Counts of another token are dropped whole: a new sign-in never shows the
// previous account's badge, nor waits on its refresh.
void followToken(mailCounts& m, const std::string& token) {
  if (m.forToken == token) return;
  auto clock = std::move(m.now);
  m = mailCounts{};
  m.now = std::move(clock);
  m.forToken = token;
}

}  // namespace

void Game::refreshMail(bool force) {
  using namespace std::chrono_literals;
  followToken(mail, sess.Token);
  if (sess.Token.empty() || mail.busy) return;
  auto now = mail.clock();
  if (!force && mail.at != std::chrono::steady_clock::time_point{} && now - mail.at < 60s) return;
  mail.busy = true;
  mail.at = now;
  std::thread([tk = taskGroup::enter(tasks), ui = ui(), login = sess.LoginURL, token = sess.Token] {
    auto r = auth::Client{login, clientVersion}.Mailbox(auth::Ctx::withTimeout(20s, tk.stop()), token);
    ui.post([token, r = std::move(r)](Game& g) {
      // After a change of account the busy flag is the new token's.
      if (g.mail.forToken == token) g.mail.busy = false;
      if (r) g.setMail(token, r->Unread, r->Unclaimed);
    });
  }).detach();
}

void Game::setMail(const std::string& token, int unread, int unclaimed) {
  if (token != sess.Token) return;
  followToken(mail, token);
  mail.unread = unread;
  mail.unclaimed = unclaimed;
  mail.at = mail.clock();
}

}  // namespace qm::desk
