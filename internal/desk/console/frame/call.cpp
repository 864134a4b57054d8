// The console's one way to the login server: callT and its short forms, and
// the wording of a failed call.
#include <thread>
#include <utility>

#include "core/auth/admin.h"
#include "core/auth/client.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"

namespace qm::desk {

// The request lambda works on its own copies and touches neither the scene nor g, so it can run
// while the UI thread changes both. The completion alone uses this, and it is tied to life.
void adminScene::callT(std::chrono::seconds limit, std::string method, std::string path,
                       std::optional<nlohmann::json> body, adminDone done) {
  ++pending;
  // The session as it is now: a call started before a switch carries the old token.
  std::string base = g.sess.LoginURL, token = g.sess.Token;
  whileAlive(
      g, life,
      [limit, base = std::move(base), token = std::move(token), method = std::move(method), path = std::move(path),
       body = std::move(body)](std::stop_token st) -> adminReply {
        auth::Client c;
        c.BaseURL = base;
        c.Version = clientVersion;
        c.HTTP = auth::AdminHTTP(limit);
        auto ctx = auth::Ctx::withTimeout(limit, std::move(st));
        // A null pointer means no body at all; an empty JSON object is still passed as a body.
        return c.AdminCall(ctx, token, method, path, body ? &*body : nullptr);
      },
      [this, done = std::move(done)](Game& game, adminReply r) {
        // Lowered before either way out, so a 401 that skips done still balances the count.
        --pending;
        if (!r) {
          auth::APIError api;
          // When several calls come back 401, the first replaces the scene; a later one finds this
          // no longer current and goes to done.
          if (asAPI(r.error(), api) && api.Status == 401 && game.current.get() == this) {
            game.sess.Token.clear();
            game.sess.Username.clear();
            game.me = {};
            auto next = newLoginScene(game);
            if (auto* ls = dynamic_cast<loginScene*>(next.get())) {
              ls->status = "Your session ended. Please sign in again.";
              ls->statusBad = true;
            }
            game.setScene(std::move(next));
            return;
          }
        }
        if (done) done(std::move(r));
      });
}

void adminScene::call(std::string method, std::string path, std::optional<nlohmann::json> body, adminDone done) {
  callT(std::chrono::seconds(45), std::move(method), std::move(path), std::move(body), std::move(done));
}

void adminScene::act(std::string method, std::string path, std::optional<nlohmann::json> body,
                     std::function<void(const nlohmann::json&)> ok) {
  status.clear();
  statusBad = false;
  // place() is read here, while the asking page is shown; inside the completion it would name
  // whatever is open by then.
  call(std::move(method), std::move(path), std::move(body), [this, at = place(), ok = std::move(ok)](adminReply r) {
    if (!r) {
      say(adminError(r.error()), true, at);
      return;
    }
    // Unlike a failure's text, ok runs whichever page is shown by then.
    if (ok) ok(*r);
  });
}

// On false, out is left untouched.
bool asAPI(const auth::Error& err, auth::APIError& out) {
  const auth::APIError* api = err.api();
  if (!api) return false;
  out = *api;
  return true;
}

// Code "busy" with "Another order runs." gives that sentence; code "bad_body" with an empty
// message gives "bad_body".
std::string adminError(const auth::Error& err) {
  if (auth::APIError api; asAPI(err, api)) {
    if (!api.Message.empty()) return api.Message;
    if (!api.Code.empty()) return api.Code;
  }
  return friendly(err);
}

}  // namespace qm::desk
