// The Users tab's page side: choosing an account, loading its profile and
// worlds, posting a change, and the profile page with its pop-ups.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/presence.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;
using loose::flag;
using loose::whole;

namespace {

// Shared by the reads and the posts made in this file.
constexpr std::chrono::seconds kProfileTimeout{45};


// The frame every "u." pop-up draws its body in: "Loading..." until the
// profile is there, then the body and the page's status line, so that an
// action taken in the pop-up shows its outcome inside it.
adminPop accountPop(std::string key, std::string title, std::function<void(adminScene&, pane&, const json&)> body) {
  // The body is kept in the callback, but the profile is looked up at each draw, so an open pop-up
  // follows a reload instead of holding on to old data.
  return adminPop{std::move(key), std::move(title), [body = std::move(body)](adminScene& s, pane& p) {
                    usersTab& u = *s.users;
                    if (!u.prof) {
                      p.dim("Loading...");
                      return;
                    }
                    // Runs before the status line is drawn, so a message set by a press inside the
                    // body can show in the same pass.
                    body(s, p, *u.prof);
                    // Two windows say it under the buttons it answers themselves.
                    const std::string key = s.gpop ? s.gpop->key : "";
                    // The premium window draws the line itself just for its level and lock
                    // buttons; an answer about the balance still appears below. The vacation
                    // window is left out whatever the line answers.
                    const bool saidAbove = (key == "u.premium" && u.msgOfLevel) || key == "u.vacation";
                    if (!u.msg.empty() && !saidAbove) p.status(u.msg, u.msgBad);
                  }};
}

// Whether the window open over the profile is one of accountPop's, which
// shows the profile's line itself: the line is then said there only.
bool lineInWindow(const adminScene& s) {
  // These keys must match the ones drawProfile passes to accountPop. A key missing here would show
  // the line twice, in the window and on the page; one listed for a window that does not draw the
  // line would hide it.
  static const std::vector<std::string> keys = {"u.premium", "u.titles", "u.sessions", "u.worlds", "u.notices",
                                                "u.watch",   "u.vacation", "u.notes", "u.log"};
  return s.gpop && std::find(keys.begin(), keys.end(), s.gpop->key) != keys.end();
}

void drawStaffTitles(pane& p, const std::vector<std::string>& titles) {
  for (const std::string& t : titles) p.textBlockW(t, 14, colText, p.w - 28);
  p.dim("Staff accounts must have two-factor login on; until it is, their staff powers are refused.");
}

void drawNotices(adminScene& s, pane& p, const json& prof) {
  const json& list = inv::key(prof, "notices");
  if (!list.is_array() || list.empty()) {
    p.dim("No notices have been sent to this account.");
    return;
  }
  std::vector<trow> rows;
  for (const json& e : list) {
    // An entry that is not an object becomes an empty one, so the lookups below have an object to
    // read and the row count matches the list.
    const json n = e.is_object() ? e : json::object();
    std::string world = js(inv::key(n, "world"));
    // find is used rather than operator[], which would add an empty name for an unknown world to
    // the shared map. An unknown world is shown by its id.
    auto name = s.worldName.find(world);
    trow r;
    r.cells = {cell{.t = fmtMs(jn(inv::key(n, "time")))}, cell{.t = noticeText(n)},
               cell{.t = name != s.worldName.end() ? name->second : world}};
    rows.push_back(std::move(r));
  }
  p.table({"Sent", "Notice", "World"}, {0.20, 0.62, 0.18}, rows);
}

}  // namespace

void openLaterBuild(adminScene& s, std::string key, std::string title) {
  // Assigning gpop replaces whatever pop-up was open.
  s.gpop = adminPop{std::move(key), std::move(title), [](adminScene&, pane& p) { p.dim("This page comes in a later build."); }};
}

// Has two wordings: "towns_reclaimed" gets the deletion text and any other kind the inactivity
// warning. With 3 towns the first reads "towns deleted: Towns deleted (3): invited to come back
// and start a new town"; with 0 the number in parentheses is left out.
std::string noticeText(const json& n) {
  if (js(inv::key(n, "kind")) == "towns_reclaimed") {
    std::string t = "towns deleted: Towns deleted";
    if (std::int64_t towns = whole(n, "towns"); towns > 0) t += fmt::format(" ({})", towns);
    return t + ": invited to come back and start a new town";
  }
  // A grace period of 0 is worded as 14 days, while 7 gives "in 7 days".
  std::int64_t days = whole(n, "grace_days");
  return fmt::format("warning: Inactivity warning: towns will be deleted in {} days unless they come back",
                     days == 0 ? 14 : days);
}

// Choosing another account first drops what was held for the previous one, so its notes, worlds or
// messages do not appear under the new name. Opening the account already selected skips that and
// just reloads, leaving the current page up until the reply.
void usersTab::open(adminScene& s, std::int64_t id) {
  if (id != sel) {
    kit.scroll("u.prof");
    kit.resetScroll("u.prof");
    logs.reset();
    notes.reset();
    worldsOf.clear();
    worldsEr.clear();
    // Referrals carry no account id of their own, so they are emptied here. The refundable value
    // and the billing state are kept with the id they belong to.
    refs = json::object();
    watch.reset();
    watchFor = 0;
    watchErr.clear();
    msg.clear();
    msgBad = false;
    prof.reset();
    profErr.clear();
  }
  // Set after the comparison above and before the reload, which takes the account to read from
  // sel.
  sel = id;
  reloadProfile(s);
}

// The profile is read first and the reads that depend on the selection follow from its reply. It
// runs when an account is opened and again after a successful change, so it must not discard
// panels that are still in use.
void usersTab::reloadProfile(adminScene& s) {
  const std::int64_t id = sel;
  if (id == 0) return;
  // A weak pointer does not keep the scene alive; it lets the reply notice that the scene has gone
  // before it touches this or s.
  std::weak_ptr<char> life = s.life;
  s.callT(kProfileTimeout, "GET", fmt::format("/api/admin/users/{}", id), std::nullopt,
          [this, &s, id, life](adminReply r) {
            if (life.expired() || sel != id) return;  // another account was chosen meanwhile
            if (!r) {
              // A failed reload also drops the profile held so far, and drawProfile then shows the
              // error in place of the page.
              prof.reset();
              profErr = adminError(r.error());
              return;
            }
            const json& user = inv::key(*r, "user");
            // A reply without a user object still sets prof, to an empty object, so the page
            // leaves "Loading..." once a reply has come.
            prof = user.is_object() ? user : json::object();
            profErr.clear();
            const json& names = inv::key(*r, "world_names");
            // Names are merged into the scene's map, overwriting the ones sent again and keeping
            // the rest; drawNotices looks worlds up there.
            if (names.is_object())
              for (const auto& [w, name] : names.items()) s.worldName[w] = js(name);
            // The log panel is built on the first good reply after open() dropped it. A reload
            // after a change finds it in place, so the panel and the notes read so far survive.
            if (!logs) {
              logs = std::make_unique<logPanel>();
              logs->id = "u.log";
              logs->params = {{"account", {std::to_string(id)}}};
              for (const json& w : ja(inv::key(*prof, "worlds"))) logs->worlds.push_back(js(w));
              notes.reset();
            }
            // The four reads for worlds, refundable value, referrals and billing each check the
            // selection again when they answer, and a failure in one leaves profErr alone, so the
            // profile stays visible.
            loadWorldsOf(s);
            loadRefundable(s);
            loadReferrals(s);
            loadBilling(s);
            load(s);
          });
}

// The old list stands until a good reply replaces it; a failure sets worldsEr and leaves the list
// as it was.
void usersTab::loadWorldsOf(adminScene& s) {
  const std::int64_t id = sel;
  if (id == 0) return;
  std::weak_ptr<char> life = s.life;
  s.callT(kProfileTimeout, "GET", fmt::format("/api/admin/users/{}/worlds", id), std::nullopt,
          [this, id, life](adminReply r) {
            if (life.expired() || sel != id) return;
            if (!r) {
              worldsEr = adminError(r.error());
              return;
            }
            worldsOf.clear();
            // Non-object entries are stored as empty objects, so code that goes through worldsOf
            // can count on objects.
            for (const json& w : ja(inv::key(*r, "worlds"))) worldsOf.push_back(w.is_object() ? w : json::object());
            worldsEr.clear();
          });
}

void usersTab::loadBilling(adminScene& s) {
  const std::int64_t id = sel;
  if (id == 0) return;
  std::weak_ptr<char> life = s.life;
  s.callT(kProfileTimeout, "GET", fmt::format("/api/admin/users/{}/billing-log?limit=1", id), std::nullopt,
          [this, id, life](adminReply r) {
            if (life.expired() || sel != id || !r) return;
            // The whole reply is kept, together with the id it belongs to, because open() does not
            // clear it. A failed read changes neither.
            billState = *r;
            billStateFor = id;
          });
}

void usersTab::loadReferrals(adminScene& s) {
  const std::int64_t id = sel;
  if (id == 0) return;
  std::weak_ptr<char> life = s.life;
  s.callT(kProfileTimeout, "GET", fmt::format("/api/admin/users/{}/referrals", id), std::nullopt,
          [this, id, life](adminReply r) {
            if (life.expired() || sel != id || !r) return;
            // Anything but an object is replaced by an empty one, since drawProfile reads "count"
            // from refs. A failure keeps what was there.
            refs = r->is_object() ? *r : json::object();
          });
}

// Posts to a path below the selected account: with account 42 and the suffix "/qmc" it goes to
// /api/admin/users/42/qmc. done turns the reply into the outcome line, and an empty done gives
// plain "Done.".
void usersTab::change(adminScene& s, const std::string& suffix, json body,
                      std::function<std::string(const json&)> done) {
  // Cleared before the request, so the answer to an earlier action does not stand while this one
  // is under way.
  msg.clear();
  if (sel == 0) return;
  s.callT(kProfileTimeout, "POST", fmt::format("/api/admin/users/{}{}", sel, suffix), std::move(body),
          posted(s, [this] { return postLine{nullptr, &msg, &msgBad}; }, std::nullopt,
                 [this, &s, done = std::move(done)](const json& r) {
                   msg = done ? done(r) : "Done.";
                   // The page is refreshed by reading the profile again rather than patched from
                   // the reply, which also renews the worlds, refundable value, referrals and
                   // billing. The outcome line is written first and can be seen while that read is
                   // running.
                   reloadProfile(s);
                 }));
}

void usersTab::drawProfile(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "u.prof", r);
  // Ends the pane on whichever path the function leaves by, including the three early returns
  // below.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } closing{p};
  if (sel == 0) {
    p.dim("Choose an account in the list.");
    return;
  }
  // Tested before the missing profile, because a failed read leaves prof empty too; the other way
  // round the page would stay at "Loading..." and the error would not be seen.
  if (!profErr.empty()) {
    p.textBlock(profErr, 14, colBad);
    return;
  }
  if (!prof) {
    p.dim("Loading...");
    return;
  }
  // This reference points into prof, so nothing that resets prof may run while the page is being
  // drawn.
  const json& a = *prof;
  std::int64_t openAfter = 0;
  // Opens the chosen account from a destructor, after the last drawing statement. Locals are
  // destroyed in reverse order, so this happens before closer ends the pane. An id of 0 means no
  // press.
  struct opener {
    usersTab& u;
    adminScene& s;
    std::int64_t& id;
    ~opener() {
      if (id != 0) u.open(s, id);
    }
  } opening{*this, s, openAfter};
  const std::string name = js(inv::key(a, "username"));
  // Used for the tags, the moderation row and the decision to offer the "Staff titles..." button.
  const auto titles = titlesOf(s, a);

  // 1. Heading; 2. tags.
  std::string heading = name;
  if (std::int64_t level = whole(a, "premium_level"); level > 0) heading += fmt::format("   (premium {})", level);
  p.h2(heading);
  p.nl();
  if (auto vac = vacationTagText(a)) p.tag(*vac, colGold);
  if (flag(a, "banned")) p.tag("BANNED", colBad);
  if (flag(a, "two_factor_forced"))
    p.tag(flag(a, "two_factor") ? "2FA required" : "2FA REQUIRED, not set up yet", colGold);
  if (flag(a, "online")) p.tag("current", colGood);
  for (const std::string& t : titles) p.tag(t, colGold);
  if (flag(a, "email_verified"))
    p.tag("email verified", colGood);
  else
    p.tag("email NOT verified", colBad);
  if (flag(a, "two_factor"))
    p.tag("2FA on", colGood);
  else
    p.tag("2FA off", colDim);

  // 3. The ban.
  const json& ban = inv::key(a, "ban");
  // The parts are added as they are present: a ban by account 7 with the reason "spam" reads
  // "Banned", the time, "by account #7: spam". Without a positive "by" or a reason, that part is
  // left out.
  if (ban.is_object() && !ban.empty()) {
    std::string t = "Banned " + fmtMs(jn(inv::key(ban, "at")));
    if (std::int64_t by = whole(ban, "by"); by > 0) t += fmt::format(" by account #{}", by);
    if (std::string why = js(inv::key(ban, "reason")); !why.empty()) t += ": " + why;
    p.nl();
    p.textBlock(t, 14, colBad);
  }
  drawDeletionOfProfile(s, p, a);
  p.nl();

  // 5. The moderation row; 6 and 7, the test accounts lines.
  drawModeration(s, p, a, titles);
  p.nl();
  const bool test = flag(a, "test");
  if (test) {
    // Starts at 0, which stands for no owner and leads to the "nobody" line.
    std::int64_t owner = 0;
    jsonx::field(a, "test_owner", owner);
    if (owner != 0) {
      std::string ownerName = js(inv::key(a, "test_owner_name"));
      p.kv("Test account of", ownerName);
      // Opened after the draw: opening drops the profile this draw reads.
      if (notedButton(p, "Open " + ownerName, "u.owner")) openAfter = owner;
      p.nl();
    } else {
      p.kv("Test account of", "nobody: no account is attached");
    }
  } else if (whole(a, "test_accounts") > 0 || flag(a, "super_admin") || flag(a, "test_permission")) {
    // Also reached with a count of 0 when the account is a super admin or holds the permission.
    if (notedButton(p, fmt::format("Test accounts ({})...", whole(a, "test_accounts")), "u.owntests")) {
      std::int64_t id = 0;
      jsonx::field(a, "id", id);
      if (adminAccountHooks.openOwnerTests)
        adminAccountHooks.openOwnerTests(s, name, id);
      else
        openLaterBuild(s, "u.ot", "Test accounts");
    }
    p.nl();
  }
  // The permission is offered neither on test accounts nor on super admins.
  if (!test && !flag(a, "super_admin")) {
    const bool permitted = flag(a, "test_permission");
    p.kv("Test accounts",
         fmt::format("{} of 10 made, permission: {}", whole(a, "test_accounts"), permitted ? "given" : "not given"));
    if (notedButton(p, permitted ? "Remove the test accounts permission" : "Allow test accounts", "u.testperm", true,
                    permitted ? "danger" : "good"))
      askTestPermission(s, a);
  }
  p.nl();
  drawMailButton(s, p);

  // 9. The status line.
  if (!msg.empty() && !lineInWindow(s)) p.status(msg, msgBad);

  // 10. The record.
  p.h3("Profile");
  p.kv("Account id", js(inv::key(a, "id")));
  if (test) {
    p.kv("Email", "none: a test account (no password, no email)");
  } else {
    p.kv("Email", js(inv::key(a, "email")));
    if (std::string g = js(inv::key(a, "google_email")); !g.empty())
      p.kv("Google account", g + (flag(a, "no_password") ? "  -  signs in with Google only (no password)"
                                                         : "  -  linked (it also has a password)"));
  }
  p.kv("Joined", fmtMs(jn(inv::key(a, "created"))));
  const json& presenceKey = inv::key(a, "presence");
  const json presence = presenceKey.is_object() ? presenceKey : json::object();
  const std::string lastLogin = whole(a, "last_login") > 0 ? fmtMs(jn(inv::key(a, "last_login"))) : "never";
  // A named world takes precedence and is added after the login date. Without one, the online flag
  // replaces the date by "current (active now)".
  if (std::string active = activeWorldsText(presence); !active.empty())
    p.kv("Last login", lastLogin + "  -  active now in " + active);
  else
    p.kv("Last login", flag(a, "online") ? "current (active now)" : lastLogin);
  drawPresenceLines(p, presence);
  p.kv("Last seen", whole(a, "last_seen") > 0 ? fmtMs(jn(inv::key(a, "last_seen")))
                                              : "- (not since the login server started)");
  // The separator goes in front of each entry but the first, so none trails; the addresses and
  // awards below do the same with line breaks.
  std::string worlds;
  for (const json& w : ja(inv::key(a, "worlds"))) worlds += (worlds.empty() ? "" : ", ") + js(w);
  p.kv("Worlds", worlds.empty() ? "none" : worlds);
  p.kv("Known devices", js(inv::key(a, "known_devices")));
  std::string addrs;
  for (const json& e : ja(inv::key(a, "addresses")))
    addrs += (addrs.empty() ? "" : "\n") + js(inv::key(e, "ip")) + " (last " + fmtMs(jn(inv::key(e, "last"))) + ")";
  p.kv("Addresses used", addrs.empty() ? "none recorded yet" : addrs);
  p.kv("Recovery codes left", js(inv::key(a, "recovery_codes_left")));
  if (adminAccountHooks.drawLegalBlock) adminAccountHooks.drawLegalBlock(p, a);
  std::string awards;
  for (const json& e : ja(inv::key(a, "awards"))) {
    const json& d = inv::key(e, "details");
    awards += (awards.empty() ? "" : "\n") + js(inv::key(e, "title")) + " (" + js(inv::key(e, "world")) + ", place " +
              js(inv::key(d, "place")) + " in " + js(inv::key(d, "board")) + ")";
  }
  if (!awards.empty()) p.kv("Awards", awards);
  std::int64_t devices = whole(a, "trusted_devices");
  p.kv("Remembered devices",
       devices < 1 ? "none" : fmt::format("{} (skip the 2FA code until their days are up)", devices));
  if (flag(a, "two_factor_setup_pending")) p.kv("2FA setup", "started, not finished");

  // 11. The pop-ups.
  p.nl();
  // The pop-up callbacks capture nothing and receive the scene and the profile at each draw, so
  // they stay valid when this pass ends or the profile is reloaded.
  if (notedButton(p, "Premium...", "u.premium"))
    s.gpop = accountPop("u.premium", "Premium",
                        [](adminScene& sc, pane& q, const json& pr) { sc.users->drawPremium(sc, q, pr); });
  // The referral pop-up draws from refs, which the billing pages own.
  if (notedButton(p, fmt::format("Referrals ({})", whole(refs, "count")), "u.referrals")) {
    if (adminAccountHooks.openReferrals)
      adminAccountHooks.openReferrals(s);
    else
      openLaterBuild(s, "referrals", "Referrals: " + name);
  }
  // The titles are worked out again inside the pop-up, as the local list is gone once this draw
  // returns.
  if (!titles.empty() && notedButton(p, "Staff titles...", "u.titles"))
    s.gpop = accountPop("u.titles", "Staff titles",
                        [](adminScene& sc, pane& q, const json& pr) { drawStaffTitles(q, titlesOf(sc, pr)); });
  if (notedButton(p, fmt::format("Logged-in sessions ({})...", loose::list(a, "sessions").size()), "u.sessions"))
    s.gpop = accountPop("u.sessions", "Logged-in sessions",
                        [](adminScene& sc, pane& q, const json& pr) { sc.users->drawSessions(sc, q, pr); });
  if (notedButton(p, "Worlds...", "u.worlds"))
    s.gpop = accountPop("u.worlds", "Worlds",
                        [](adminScene& sc, pane& q, const json& pr) { sc.users->drawWorldsOf(sc, q, pr); });
  if (notedButton(p, fmt::format("Notices sent ({})...", loose::list(a, "notices").size()), "u.notices"))
    s.gpop = accountPop("u.notices", "Notices sent", [](adminScene& sc, pane& q, const json& pr) { drawNotices(sc, q, pr); });
  if (notedButton(p, "Device and network...", "u.watch"))
    s.gpop = accountPop("u.watch", "Device and network",
                        [](adminScene& sc, pane& q, const json& pr) { sc.users->drawWatch(sc, q, pr); });
  if (notedButton(p, "Manage vacation...", "u.vacation"))
    s.gpop = accountPop("u.vacation", "Manage vacation",
                        [](adminScene& sc, pane& q, const json& pr) { sc.users->drawVacation(sc, q, pr); });
  // The panel belongs to the tab, not to the window, so entries already read are still there when
  // the pop-up is closed and opened again for the same account.
  if (notedButton(p, "Notes...", "u.notes"))
    s.gpop = accountPop("u.notes", "Notes",
                        [](adminScene& sc, pane& q, const json&) { sc.users->notes.draw(sc, q, *sc.users); });
  if (notedButton(p, "Log entries...", "u.log"))
    s.gpop = accountPop("u.log", "Log entries about this account", [](adminScene& sc, pane& q, const json&) {
      // logs is a pointer that open() empties and reloadProfile fills, so it is tested before use.
      if (sc.users->logs) sc.users->logs->draw(sc, q);
    });
  p.nl();
}

}  // namespace qm::desk
