/*
 * Draws and runs the console's test account windows, and signs the client in as a chosen test
 * account. Opening a window starts its requests and sets a pop-up whose draw callback reads the
 * Users tab's state in each frame, so replies show up once they have filled that state. Making and
 * deleting hand posted a callback that reloads the test lists and the Users table. Row actions
 * record msgAt and msgRow before anything else can fail, which lets one message line stand under
 * the row that asked. Replies check the scene's life before they touch the tab.
 */
#include "internal/desk/console/accounts/testaccounts.h"

#include <algorithm>
#include <memory>

#include <fmt/core.h>

#include "core/auth/client.h"
#include "core/auth/path.h"
#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"

namespace qm::desk {

namespace {

using nlohmann::json;

// Limit for the requests made through callT here; the account read that follows a switch has its
// own, kMeTimeout.
constexpr auto kTestsTimeout = std::chrono::seconds(45);
constexpr auto kMeTimeout = std::chrono::seconds(30);
constexpr const char* kOwnTestsPath = "/api/admin/test-accounts";

// An entry that is not an object becomes an empty object instead of being dropped, so the list
// keeps the reply's length and order and every element can be searched by key.
std::vector<json> testListOf(const json& reply) {
  std::vector<json> out;
  for (const json& e : ja(inv::key(reply, "accounts"))) out.push_back(e.is_object() ? e : json::object());
  return out;
}

std::string testNameOf(const json& e) { return js(inv::key(e, "username")); }

// The entry's path under the own list ("/api/admin/test-accounts/<id>/<verb>"),
// the id one escaped segment.
std::optional<std::string> testAccountPath(const json& e, const char* verb) {
  // Without a usable segment there is no path, and the caller must send nothing. Id 17 with the
  // verb "delete" gives "/api/admin/test-accounts/17/delete".
  auto seg = auth::pathSeg(js(inv::key(e, "id")));
  if (!seg) return std::nullopt;
  return fmt::format("{}/{}/{}", kOwnTestsPath, *seg, verb);
}

// The id starts at 0, the value the Users table also takes as no id.
std::int64_t testIdOf(const json& e) {
  std::int64_t id = 0;
  jsonx::field(e, "id", id);
  return id;
}

// "Open": the pop-up closes and the account's profile opens.
void openTestEntry(adminScene& s, const json& e) {
  // e refers to the drawing method's local copy of the list, so it outlives the closing. The
  // callers return right after this call, because the window they were drawing is closed.
  s.closePop();
  if (s.users) s.users->open(s, testIdOf(e));
}

}  // namespace

std::string testOwnerText(const json& e) {
  // Only the JSON value true counts as attached: the string "true" falls through to the former
  // owner, and then to "no owner".
  if (inv::key(e, "attached") == json(true)) return "owner: " + js(inv::key(e, "owner_name"));
  if (std::string former = js(inv::key(e, "former_owner")); !former.empty())
    return "was " + former + "'s (the permission was taken)";
  return "no owner";
}

bool mayMakeTest(const testAccountsState& ta) {
  // max is 0 until a load has succeeded, so an empty list still allows a first account. With a max
  // of 10, nine entries allow another and ten do not.
  const std::int64_t max = ta.max <= 0 ? 1 : ta.max;
  return !ta.busy && static_cast<std::int64_t>(ta.list.size()) < max;
}

std::string ownerMadeText(const ownerTestsState& ot) {
  // The template argument is spelled out because ot.max and the literal 10 differ in type. Three
  // entries with a max of 12 read "3 of 12"; a max still at 0 reads "0 of 10".
  return fmt::format("{} of {}", ot.list.size(), std::max<std::int64_t>(ot.max, 10));
}

void usersTab::loadTestAccounts(adminScene& s) {
  // Two requests go out, and either reply may come first, each filling its own list. busy belongs
  // to the first one alone, whose reply clears it on failure too, so that the buttons come back.
  ta.busy = true;
  std::weak_ptr<char> life = s.life;
  s.callT(kTestsTimeout, "GET", kOwnTestsPath, std::nullopt, [this, life](adminReply r) {
    // The captured tab may be gone when the reply arrives, so this test has to precede any use of
    // a member.
    if (life.expired()) return;
    ta.busy = false;
    if (!r) {
      ta.msg = adminError(r.error()), ta.bad = true;
      return;
    }
    // Reached only on success: a failed read leaves the earlier list, counts and loaded flag as
    // they were.
    ta.list = testListOf(*r);
    ta.total = wholeOf(jn(inv::key(*r, "total")));
    ta.max = wholeOf(jn(inv::key(*r, "max")));
    ta.loaded = true;
  });
  s.callT(kTestsTimeout, "GET", std::string(kOwnTestsPath) + "/all", std::nullopt, [this, life](adminReply r) {
    if (life.expired()) return;
    if (!r) {
      ta.msg = adminError(r.error()), ta.bad = true;
      return;
    }
    ta.all = testListOf(*r);
  });
}

void usersTab::openTestAccounts(adminScene& s) {
  // The window does not wait for the replies; its first frames draw whatever the state already
  // holds. The draw callback captures nothing and finds the tab through the scene it is given.
  loadTestAccounts(s);
  s.gpop = adminPop{"u.test", "Test accounts", [](adminScene& sc, pane& p) {
                      if (sc.users) sc.users->drawTestAccounts(sc, p);
                    }};
}

// Asks before a test account goes; op is "delete" for one's own, "remove"
// for another's, and either ends like a player who deleted their account.
void usersTab::askDeleteTest(adminScene& s, const json& e, const std::string& name, const char* op) {
  const std::string id = js(inv::key(e, "id"));
  // Set ahead of the mayChange test so that a refusal, too, appears under the row that was
  // pressed.
  ta.msgAt = std::string(op) + "." + id;
  const std::vector<json>& list = std::string_view(op) == "delete" ? ta.list : ta.all;
  // The index equals the list's size when the id is not found. Deleting the third of five rows
  // stores 2; after the reload the line is drawn above the row that has moved up to index 2.
  ta.msgRow = static_cast<std::size_t>(
      std::find_if(list.begin(), list.end(), [&](const json& x) { return js(inv::key(x, "id")) == id; }) -
      list.begin());
  if (!mayChange(s, ta.msg, ta.bad)) return;
  // The answer comes in a later frame, so the entry and the name are captured by value. op is
  // captured as a bare pointer and must outlive the dialog, as the string literals passed by the
  // two callers do.
  confirm("Delete the test account \"" + name +
              "\"?\n\nAre you sure? It is deleted like a player who deleted their account: its sessions end and "
              "the worlds treat the player as deleted.",
          "Delete", "danger", [this, &s, life = std::weak_ptr<char>(s.life), e, name, op] {
            if (life.expired()) return;
            auto path = testAccountPath(e, op);
            if (!path) return (void)(ta.msg = "This test account has no id that can be sent.", ta.bad = true);
            ta.busy = true;
            s.callT(kTestsTimeout, "POST", *path, std::nullopt,
                    posted(s, [this] { return postLine{&ta.busy, &ta.msg, &ta.bad}; },
                           "The test account " + name + " was deleted.", [this, &s](const json&) {
                             // Both are read again because the Users table lists test accounts as
                             // well, where rowTags marks them "TEST".
                             loadTestAccounts(s);
                             load(s);
                           }));
          });
}

void usersTab::drawTestAccounts(adminScene& s, pane& p) {
  p.dim(
      "A test account plays like a regular player (it joins worlds, counts in them and follows every rule) but has "
      "no password and no email: nobody can sign in to it. You switch to it from here and back to the admin from "
      "the list of worlds. Only you can use the ones you make. If you stop being a SuperAdmin they are deleted. "
      "Every account (SuperAdmin or player with the permission) may have ten of its own. Deleting one is the same "
      "as a player being deleted: the worlds treat it so.");
  if (ta.loaded)
    p.kv("Yours", fmt::format("You have {} of {} test accounts ({} exist in all, every owner together)",
                              ta.list.size(), ta.max, ta.total));
  p.h3("Make a test account");
  p.input("ta.name", "Username", 260, 24);
  if (notedButton(p, "Make it", "ta.make", mayMakeTest(ta), "good")) {
    // An empty msgAt matches no row, so the answer to a making is drawn below the "Make it"
    // button.
    ta.msgAt.clear();
    // Trimmed before the emptiness test: " sigrid_two " is sent as "sigrid_two", and a name of
    // spaces alone counts as none.
    const std::string name(trimSpace(kit.value("ta.name")));
    if (!mayChange(s, ta.msg, ta.bad)) {
      // Said before anything is sent; the name stays in its box.
    } else if (name.empty()) {
      ta.msg = "Type a username.", ta.bad = true;
    } else {
      ta.busy = true;
      s.callT(kTestsTimeout, "POST", kOwnTestsPath, json{{"username", name}},
              posted(s, [this] { return postLine{&ta.busy, &ta.msg, &ta.bad}; },
                     "The test account " + name + " was made.", [this, &s](const json&) {
                       // The box is emptied here and not at the press, so the typed name stays
                       // visible while the request is under way.
                       kit.setValue("ta.name", "");
                       loadTestAccounts(s);
                       load(s);
                     }));
    }
  }
  p.nl();
  if (ta.msgAt.empty()) p.status(ta.msg, ta.bad);

  p.h3("Your test accounts");
  if (ta.loaded && ta.list.empty()) p.dim("You have none.");
  const std::vector<json> own = ta.list;  // a reply may replace the list while it is drawn
  // "play." is checked as well, since a play started from an owner's window can name an account
  // that is not in this list.
  const bool ownGone = lineGone(own, "delete.") || lineGone(own, "play.");
  for (std::size_t i = 0; i < own.size(); ++i) {
    const json& e = own[i];
    // The pressed row has left the list, so its line goes above the row that now holds its index.
    if (ownGone && i == ta.msgRow) p.status(ta.msg, ta.bad);
    const std::string name = testNameOf(e);
    const std::string key = js(inv::key(e, "id"));
    p.textBlock(name, 14, colText);
    p.nl();
    if (notedButton(p, "Open " + name, "ta.open." + key)) return openTestEntry(s, e);
    if (notedButton(p, "Play as " + name, "ta.play." + key, !ta.busy, "good")) playAsTest(s, key, name);
    if (notedButton(p, "Delete " + name + "...", "ta.delete." + key, !ta.busy, "danger")) {
      askDeleteTest(s, e, name, "delete");
    }
    p.nl();
    // Serves the rows still listed, for instance after a refused deletion; lineGone covers the
    // others.
    lineUnder(p, {"delete." + key, "play." + key});
  }
  // The loop never reaches msgRow when the last row was the one deleted. With two rows and the
  // second deleted, msgRow is 1 and the size is now 1, so the line is drawn here.
  if (ownGone && ta.msgRow >= own.size()) p.status(ta.msg, ta.bad);
  drawAllTestAccounts(s, p);
}

void usersTab::drawAllTestAccounts(adminScene& s, pane& p) {
  p.h3(fmt::format("All test accounts ({})", ta.all.size()));
  // Copied for the same reason as the own list above: e stays valid even if a reply replaces
  // ta.all.
  const std::vector<json> all = ta.all;
  const bool gone = lineGone(all, "remove.");
  if (all.empty()) {
    // Removing the only entry ends here, so the line has to be drawn before the early return or it
    // would not be seen.
    if (gone) p.status(ta.msg, ta.bad);
    return p.dim("None exist.");
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const json& e = all[i];
    if (gone && i == ta.msgRow) p.status(ta.msg, ta.bad);
    const std::string name = testNameOf(e);
    const std::string key = js(inv::key(e, "id"));
    p.textBlock(name + "   -   " + testOwnerText(e), 14, colText);
    if (inv::key(e, "attached") != json(true))
      p.textBlock("NO ACCOUNT ATTACHED: nobody can use this test account any more.", 14, colBad);
    p.nl();
    if (notedButton(p, "Open " + name, "ta.allopen." + key, true, "good")) return openTestEntry(s, e);
    if (notedButton(p, "Remove " + name + "...", "ta.remove." + key, !ta.busy, "danger")) {
      askDeleteTest(s, e, name, "remove");
    }
    p.nl();
    lineUnder(p, {"remove." + key});
  }
  if (gone && ta.msgRow >= all.size()) p.status(ta.msg, ta.bad);
}

void usersTab::lineUnder(pane& p, const std::vector<std::string>& keys) const {
  // The whole key has to match, as in "delete.17", so an empty msgAt draws nothing.
  if (std::find(keys.begin(), keys.end(), ta.msgAt) != keys.end()) p.status(ta.msg, ta.bad);
}

bool usersTab::lineGone(const std::vector<json>& list, const std::string& kind) const {
  // kind includes its dot, so what remains is the bare id: "remove.17" with "remove." leaves "17".
  // The result is true when no entry has that id, which includes an empty list.
  if (!ta.msgAt.starts_with(kind)) return false;
  const std::string id = ta.msgAt.substr(kind.size());
  return std::none_of(list.begin(), list.end(), [&](const json& e) { return js(inv::key(e, "id")) == id; });
}

void usersTab::openOwnerTests(adminScene& s, const std::string& name, std::int64_t owner) {
  // A fresh state keeps the previous owner's entries and message out of this window. The owner
  // must be set before loadOwnerTests, which reads it for the path and for its check of the reply.
  ot = ownerTestsState{};
  ot.owner = owner;
  ot.name = name;
  loadOwnerTests(s);
  s.gpop = adminPop{"u.owntest", "Test accounts of " + name, [](adminScene& sc, pane& p) {
                      if (sc.users) sc.users->drawOwnerTests(sc, p);
                    }};
}

void usersTab::loadOwnerTests(adminScene& s) {
  const std::int64_t owner = ot.owner;
  std::weak_ptr<char> life = s.life;
  s.callT(kTestsTimeout, "GET", fmt::format("/api/admin/users/{}/test-accounts", owner), std::nullopt,
          [this, life, owner](adminReply r) {
            if (life.expired() || ot.owner != owner) return;  // another owner's window was opened meanwhile
            if (!r) {
              ot.msg = adminError(r.error()), ot.bad = true;
              return;
            }
            ot.list = testListOf(*r);
            ot.max = wholeOf(jn(inv::key(*r, "max")));
            ot.own = inv::key(*r, "own") == json(true);
            ot.loaded = true;
          });
}

void usersTab::drawOwnerTests(adminScene& s, pane& p) {
  p.dim(
      "A test account is a full player. Open one to see its profile and do to it what you would do to any player: "
      "give premium, change its settings, ban it. It has no password and no email, and nobody can sign in to it.");
  if (ot.loaded) p.kv("Made", ownerMadeText(ot));
  p.status(ot.msg, ot.bad);
  if (ot.loaded && ot.list.empty()) p.dim(ot.name + " has no test accounts.");
  const std::vector<json> list = ot.list;
  for (const json& e : list) {
    const std::string name = testNameOf(e);
    const std::string key = js(inv::key(e, "id"));
    p.nl();
    p.textBlock(name, 14, colText);
    p.nl();
    if (notedButton(p, "Open " + name, "ot.open." + key, true, "good")) return openTestEntry(s, e);
    // Offered only when the server marked the list as the staff member's own; for another owner's
    // accounts the button is not even drawn.
    if (ot.own && notedButton(p, "Play as " + name, "ot.play." + key)) playAsTest(s, key, name);
    p.nl();
    // The play's line is the Test accounts window's; it is said here too,
    // under the button that asked.
    lineUnder(p, {"play." + key});
  }
}

// Runs in three stages, each started by the success of the one before: the switch request returns
// a token, the token fetches the account's record, and the record starts the play. A failure at
// any stage stops there with a message.
void playAsTest(adminScene& s, const std::string& id, const std::string& name) {
  auto seg = auth::pathSeg(id);
  usersTab* u = s.users.get();
  if (!u) return;
  u->ta.msgAt = "play." + id;
  // An account pressed in an owner's window may be missing from the own list; the index is then
  // the list's size and the line stands after the last row.
  u->ta.msgRow = static_cast<std::size_t>(
      std::find_if(u->ta.list.begin(), u->ta.list.end(), [&](const json& x) { return js(inv::key(x, "id")) == id; }) -
      u->ta.list.begin());
  if (!mayChange(s, u->ta.msg, u->ta.bad)) return;
  // Tested after mayChange, so a refusal to change anything is reported ahead of an unusable id.
  if (!seg) {
    u->ta.msg = "This test account has no id that can be sent.", u->ta.bad = true;
    return;
  }
  std::weak_ptr<char> life = s.life;
  s.callT(kTestsTimeout, "POST", fmt::format("{}/{}/switch", kOwnTestsPath, *seg), std::nullopt,
          [&s, life, name](adminReply r) {
            // life is tested first because s is captured by reference and must not be read once
            // the scene has gone.
            if (life.expired() || !s.users) return;
            testAccountsState& ta = s.users->ta;
            if (!r) {
              ta.msg = adminError(r.error()), ta.bad = true;
              return;
            }
            const std::string token = js(inv::key(*r, "token"));
            const std::string login = s.g.sess.LoginURL;
            // The first function works on copies of the login address and the token and touches no
            // scene state; the second receives its result and does the scene work.
            whileAlive(
                s.g, s.life,
                [login, token](std::stop_token stop) {
                  const auth::Client c{login, clientVersion};
                  return c.Me(auth::Ctx::withTimeout(kMeTimeout, stop), token);
                },
                [&s, name, login, token](Game& g, std::expected<auth::Account, auth::Error> me) {
                  // The console is gone once another scene took over: the play is not begun behind it.
                  if (g.current.get() != &s) return;
                  // On failure switchToTest is not called, so the client goes on with the staff
                  // member's session.
                  if (!me) {
                    if (s.users)
                      s.users->ta.msg = "Could not sign in as the test account: " + friendly(me.error()),
                      s.users->ta.bad = true;
                    return;
                  }
                  switchToTest(g, name, login, token, name, std::move(*me));
                });
          });
}

// The Users list reaches these windows only through the hooks. Until this has run they are unset,
// and its "Test accounts..." button calls openLaterBuild instead.
void installConsoleTestAccounts() {
  adminAccountHooks.openTestAccounts = [](adminScene& s) {
    if (s.users) s.users->openTestAccounts(s);
  };
  adminAccountHooks.openOwnerTests = [](adminScene& s, const std::string& name, std::int64_t id) {
    if (s.users) s.users->openOwnerTests(s, name, id);
  };
}

}  // namespace qm::desk
