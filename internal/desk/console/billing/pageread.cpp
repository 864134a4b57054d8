/*
 * Reads a page's JSON from its path and posts changes back to the same path, keeping the request
 * state that the page's draw consults. load stamps the start, and its reply sets loaded and err;
 * due weighs these to decide on another read. After a good POST, confirmSave clears loaded and
 * hands over to the caller's reread. Replies come later, so the callbacks check that the owner
 * still lives before they touch this.
 */
#include "internal/desk/console/billing/pageread.h"

#include <optional>
#include <utility>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr auto kPageTimeout = std::chrono::seconds(45);

}  // namespace

bool pageRead::due() const {
  const auto since = clock::now() - at;
  // A failed answer sets loaded too, so without a period it is not asked again from here.
  if (!loaded) return again && since > *again;
  return every && since > *every;
}

void pageRead::load(adminScene& s, std::weak_ptr<const void> owner, std::function<void(const nlohmann::json&)> took) {
  // Stamped before the call, so that draws made while it is unanswered do not ask again at once.
  at = clock::now();
  s.callT(kPageTimeout, "GET", path, std::nullopt, [this, owner = std::move(owner), took = std::move(took)](adminReply r) {
    const auto alive = owner.lock();  // this lives in it
    if (!alive) return;
    loaded = true;
    if (!r) {
      err = adminError(r.error());
      return;
    }
    err.clear();
    // Reached on a good reply alone: after a failure the page keeps what it took earlier.
    took(*r);
  });
}

void pageRead::confirmSave(adminScene& s, std::weak_ptr<const void> owner, std::string_view question,
                           nlohmann::json body, std::string done, std::function<void()> reread) {
  confirm(question, "Save", "danger",
          [this, &s, life = std::weak_ptr<char>(s.life), owner, body = std::move(body), done = std::move(done),
           reread = std::move(reread)] {
            if (life.expired() || owner.expired()) return;  // the console closed while it asked
            // The outcome is this page's: on another page it says nothing.
            s.callT(kPageTimeout, "POST", path, body, [this, &s, life, owner, done, reread, at = s.place()](adminReply r) {
              const auto alive = owner.lock();
              if (life.expired() || !alive) return;
              if (!r) {
                s.say(adminError(r.error()), true, at);
                return;
              }
              s.say(done, false, at);
              // Until the reread is answered, due goes by again and not by every.
              loaded = false;
              reread();
            });
          });
}

bool pageRead::goesOn(pane& p, bool have, std::string_view waiting) const {
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    return false;
  }
  if (!have) {
    p.dim(waiting);
    return false;
  }
  return true;
}

}  // namespace qm::desk
