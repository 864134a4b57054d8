#include "internal/desk/console/billing/reviewers.h"

#include <chrono>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/texts.h"

namespace qm::desk {

namespace {

using nlohmann::json;

constexpr auto kRvTimeout = std::chrono::seconds(45);
constexpr const char* kRvPath = "/api/admin/reviewers";
constexpr std::size_t kMinPassword = 12;

std::shared_ptr<reviewersState> stateOf(adminScene& s) {
  if (!s.users) return nullptr;
  if (!s.users->rv) s.users->rv = std::make_shared<reviewersState>();
  return s.users->rv;
}

// Empties a box and drops the editor's copy of what it held.
void emptyBox(const std::string& id, int max) {
  kit.forget(id);
  kit.field(id, "", max);
}

void make(adminScene& s, std::string name, std::string password) {
  auto rv = stateOf(s);
  if (!rv) return;
  rv->busy = true;
  std::weak_ptr<reviewersState> me = rv;
  json body = {{"username", name}, {"password", std::move(password)}};
  s.callT(kRvTimeout, "POST", kRvPath, std::move(body), [&s, me, name](adminReply r) {
    auto t = me.lock();
    if (!t) return;
    t->busy = false;
    if (!r) {
      t->msg = adminError(r.error());
      t->bad = true;
      // The name stays for another try; the password is typed again.
      emptyBox("rv.pass", 128);
      return;
    }
    t->msg = "The reviewer account \"" + name +
             "\" was made. Give Google Play Console the username and the password you chose.";
    t->bad = false;
    emptyBox("rv.name", 24);
    emptyBox("rv.pass", 128);
    loadReviewers(s);
  });
}

}  // namespace

std::int64_t reviewerLimit(const reviewersState& rv) { return rv.max <= 0 ? 1 : rv.max; }

bool reviewerCanMake(const reviewersState& rv, std::string_view name, std::string_view password) {
  return !rv.busy && !trimmed(name).empty() && trimmed(password).size() >= kMinPassword &&
         static_cast<std::int64_t>(rv.list.size()) < reviewerLimit(rv);
}

void loadReviewers(adminScene& s) {
  auto rv = stateOf(s);
  if (!rv) return;
  rv->busy = true;
  std::weak_ptr<reviewersState> me = rv;
  s.callT(kRvTimeout, "GET", kRvPath, std::nullopt, [me](adminReply r) {
    auto t = me.lock();
    if (!t) return;
    t->busy = false;
    if (!r) {
      t->msg = adminError(r.error());
      t->bad = true;
      return;
    }
    t->list.clear();
    for (const json& e : ja(jm(*r).value("reviewers", json()))) t->list.push_back(jm(e));
    t->max = wholeOf(jn(jm(*r).value("max", json())));
    t->loaded = true;
  });
}

void openReviewers(adminScene& s) {
  loadReviewers(s);
  s.gpop = adminPop{"u.reviewers", "Reviewer accounts", drawReviewers};
}

void drawReviewers(adminScene& s, pane& p) {
  auto rv = stateOf(s);
  if (!rv) return;
  p.textBlock(
      "A reviewer account is for Google Play's review of the app. It is an ordinary player account with a username "
      "and a password that you choose and NO email: the server gives it a made-up address that is never mailed and "
      "counts as verified, so there is nothing to confirm. It is left out of the device and network watch, because "
      "Google's review devices are shared. It is not an administrator. Give the username and password to Google Play "
      "Console (App content > App access).",
      14, colText);
  p.dim(
      "The password must be at least 12 characters. Keep it: it is not shown again. A few reviewer accounts may exist "
      "at once.");
  p.gap(6);
  p.input("rv.name", "Username", 260, 24);
  p.nl();
  field& pass = p.input("rv.pass", "Password (at least 12 characters)", 260, 128);
  pass.masked = true;  // every frame, so nothing ever shows it
  p.nl();
  const std::string name = trimmed(kit.value("rv.name"));
  const std::string refused = fullRefusal(s);
  const bool can = reviewerCanMake(*rv, name, kit.value("rv.pass")) && refused.empty();
  if (!refused.empty()) p.dim(refused);
  if (notedButton(p, "Make the reviewer account", "rv.make", can, "good")) {
    std::string password = trimmed(kit.value("rv.pass"));
    confirm("Make the reviewer account \"" + name +
                "\"?\n\nIt is a player account with no email. You choose its password here; write it down for Google "
                "Play Console.",
            "Make it", "good",
            [&s, alive = std::weak_ptr<char>(s.life), name, password = std::move(password)]() mutable {
              if (alive.expired()) return;
              make(s, name, std::move(password));
            });
  }
  p.nl();
  p.status(rv->msg, rv->bad);
  p.gap(8);
  const std::int64_t limit = reviewerLimit(*rv);
  p.h3(fmt::format("Reviewer accounts ({} of {})", rv->list.size(), limit));
  if (!rv->loaded) return p.dim("Loading...");
  if (rv->list.empty()) return p.dim("None yet.");
  for (const json& e : rv->list) {
    const std::string user = js(e.value("username", json()));
    const std::int64_t id = wholeOf(jn(e.value("id", json())));
    p.kv(user, fmt::format("account {}, made {}", id, alertWhen(jn(e.value("created", json())))));
    p.nl();
    if (notedButton(p, "Open " + user, fmt::format("rv.open.{}", id)) && s.users) s.users->open(s, id);
    p.nl();
  }
}

void installReviewers() {
  addAreaRecords([](adminScene& s) { stateOf(s); });
  adminAccountHooks.openReviewers = openReviewers;
}

}  // namespace qm::desk
