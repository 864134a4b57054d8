/*
 * Lists the server bans of every world for the staff and sends their decisions, and shows the ban
 * and staff-action notes used on other pages. The tab's hooks load, refresh and draw an
 * adminBansTab held by the scene. A button in a drawn ban leads through mayDecide and a question
 * to decide, whose success reads the list and the alerts again. One message line is shared by all
 * bans, and msgAt says under which of them it belongs. Replies arrive later, so callbacks hold
 * weak pointers and check them before use.
 */
#include "internal/desk/console/accounts/bans.h"

#include <chrono>
#include <memory>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/profile/banrecord.h"
#include "internal/desk/profile/bans.h"

namespace qm::desk {

namespace {

using nlohmann::json;

constexpr auto kBansTimeout = std::chrono::seconds(45);
constexpr const char* kListPath = "/api/admin/bans";

// Wall-clock time, because it is compared with the moments bans were made. The refresh interval
// uses steady_clock instead, which a change of the system time does not disturb.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "/api/admin/worlds/<world>/" + rest, the world one escaped segment; none
// for a world id that cannot be one.
std::optional<std::string> worldPath(const std::string& world, const std::string& rest) {
  auto seg = auth::pathSeg(world);
  if (!seg) return std::nullopt;
  return "/api/admin/worlds/" + *seg + "/" + rest;
}

// Each return first sets the colour and then yields the text, through the comma operator. For any
// other state c stays as it was and the null result makes drawBan leave the tag out.
const char* stateTag(const std::string& st, RGBA& c) {
  if (st == "waiting") return c = colBad, "waiting for a decision";
  if (st == "permanent") return c = colGold, "permanently banned";
  if (st == "undone") return c = colGood, "undone";
  return nullptr;
}

std::string decisionWord(const std::string& st) {
  if (st == "undone") return "Undone";
  if (st == "permanent") return "Made permanent";
  return {};
}

// A decision's outcome on the tab: its text, then the list and the alerts
// read again.
void decide(adminScene& s, const worldBan& b, const char* verb, json body, const char* done) {
  auto path = worldPath(b.world, fmt::format("bans/{}/{}", b.id, verb));
  std::weak_ptr<adminBansTab> me = s.bans;
  // Set before the request leaves, in the same "world/id" form as the key in drawBan, so that
  // whatever text the outcome writes to msg appears under this ban.
  if (auto t = me.lock()) t->msgAt = fmt::format("{}/{}", b.world, b.id);
  // Without a usable world there is no address to post to, so the decision ends here with a
  // message and no request.
  if (!path) {
    if (auto t = me.lock()) t->msg = "This ban names no world.", t->bad = true;
    return;
  }
  s.callT(kBansTimeout, "POST", *path, std::move(body),
          posted(me, [](adminBansTab& t) { return postLine{nullptr, &t.msg, &t.bad}; }, done,
                 [&s](adminBansTab& t, const json&) {
                   t.load(s);
                   s.loadAlerts();
                 }));
}

// Whether a decision on the ban key may be asked for; when not, the refusal
// stands under that ban before any question.
bool mayDecide(adminScene& s, const std::string& key) {
  if (!s.bans) return false;
  // mayChange is given the tab's own msg and bad to fill in with a refusal; msgAt then only has to
  // point at the ban. When the change is allowed, msgAt is left alone.
  if (mayChange(s, s.bans->msg, s.bans->bad)) return true;
  s.bans->msgAt = key;
  return false;
}

// Draws one ban; true when the tab's message was drawn under it.
bool drawBan(adminScene& s, pane& p, const worldBan& b, int64_t now) {
  p.nl();
  p.gap(8);
  const rect sep = p.abs(0, 0, p.w - p.ind, 1);
  // The space is taken either way; only the painting is skipped for a line scrolled out of view.
  if (paneShowAll || p.vis(sep)) fillRect(p.dst, sep.x, sep.y, sep.w, 1, colLine);
  p.gap(4);
  p.label(b.username.empty() ? fmt::format("account {}", b.account) : b.username, colGold);
  const std::string where = b.worldName.empty() ? b.world : b.worldName;
  p.tag(where, colDim);
  RGBA c{};
  if (const char* tag = stateTag(b.state, c)) p.tag(tag, c);
  p.nl();
  p.dim(fmt::format("Banned {} by {}", banWhen(b.at, now), b.byName));
  p.textBlock("Public: " + b.publicText, 14, colText);
  if (!b.privateText.empty()) p.textBlock("Private: " + b.privateText, 14, colDim);
  if (!b.decidedByName.empty()) {
    std::string line = fmt::format("{} by {}", decisionWord(b.state), b.decidedByName);
    if (!b.reason.empty()) line += ": " + b.reason;
    p.dim(line);
  }
  const int64_t towns = wholeOf(b.towns), units = wholeOf(b.units);
  // The counts are told for permanent bans alone, and not when both are zero.
  if (b.state == "permanent" && towns + units > 0)
    p.dim(fmt::format("{} town(s) became nature villages and {} unit(s) were deleted.", towns, units));
  // World and id together, as the list mixes the bans of many worlds. The same key names the
  // buttons and is compared with msgAt below.
  const std::string key = fmt::format("{}/{}", b.world, b.id);
  if (b.account > 0 && notedButton(p, "Open profile", "bans.open." + key)) {
    s.tab = tabUsers;  // directly: the list is not read again, the menus stay
    if (adminAreas.openAccount) adminAreas.openAccount(s, b.account);
  }
  // Only an undecided ban offers the two decisions; a decided one shows its outcome above.
  if (b.state == "waiting") {
    const std::string name = b.username.empty() ? "this player" : b.username;
    // The click is tested first, so mayDecide, which may write a refusal, runs only for a pressed
    // button and not on every frame.
    if (notedButton(p, "Undo the ban", "bans.undo." + key, true, "good") && mayDecide(s, key)) {
      ask("Undo the ban on " + name + " in " + where +
              "? They can play again and are told by email that it was undone.\n\nWhy? (staff only, required)",
          "Undo the ban", "good", true, "Reason",
          [&s, alive = std::weak_ptr<char>(s.life), b](bool ok, const std::string& typed) {
            if (!ok || alive.expired()) return;
            // Trims blanks, tabs and line ends from both sides. For two blanks, "spam" and a line
            // end, first is 2 and last is 5, so 4 characters from position 2 are kept. Text of
            // blanks alone finds no first character and gives an empty reason.
            const auto first = typed.find_first_not_of(" \t\r\n"), last = typed.find_last_not_of(" \t\r\n");
            const std::string reason = first == std::string::npos ? "" : typed.substr(first, last - first + 1);
            // Refused here without a request; the ban keeps waiting and the message appears under
            // it.
            if (reason.empty()) {
              if (s.bans) {
                s.bans->msg = "The reason is required.", s.bans->bad = true;
                s.bans->msgAt = fmt::format("{}/{}", b.world, b.id);
              }
              return;
            }
            decide(s, b, "undo", {{"reason", reason}}, "The ban was undone.");
          });
    }
    if (notedButton(p, "Permanently banned from world", "bans.perm." + key, true, "danger") && mayDecide(s, key)) {
      confirm("Ban " + name + " from " + where +
                  " for good?\n\nTheir villages become nature villages, their troops and development are erased, "
                  "their chat, mail and forum posts in that world are deleted, their empire passes to its "
                  "longest-standing member, and they can never join that world again. This cannot be undone.",
              "Permanently ban", "bad", [&s, alive = std::weak_ptr<char>(s.life), b] {
                // Checked before s is touched, as the scene may have gone while the question was
                // open.
                if (alive.expired()) return;
                decide(s, b, "permanent", json::object(), "The player is permanently banned from that world.");
              });
    }
  }
  p.nl();
  // False also when the message belongs to another ban, which tells draw that it has not been
  // shown yet.
  if (s.bans->msgAt != key || s.bans->msg.empty()) return false;
  p.status(s.bans->msg, s.bans->bad);
  return true;
}

}  // namespace

void adminBansTab::load(adminScene& s) {
  // Taken when asking, so the 30 seconds in tick run from the request and not from its reply.
  at = std::chrono::steady_clock::now();
  std::weak_ptr<adminBansTab> me = s.bans;
  // Every reply is taken as it comes, the last to arrive standing.
  s.callT(kBansTimeout, "GET", kListPath, std::nullopt, [me](adminReply r) {
    auto t = me.lock();
    if (!t) return;
    // Set for a failure as well, so tick keeps trying after an error. Until the first reply it
    // stays false and tick sends nothing.
    t->loaded = true;
    if (!r) {
      // The old list goes with the error, so no decision can be taken on bans that could not be
      // read again.
      t->data.reset();
      t->err = adminError(r.error());
      return;
    }
    t->data = jm(*r);
    t->err.clear();
  });
}

void adminBansTab::tick(adminScene& s) {
  if (loaded && std::chrono::steady_clock::now() - at > std::chrono::seconds(30)) load(s);
}

void adminBansTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "bans", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  // Ends the pane in its destructor, since draw has several early returns and each of them must
  // close what beginPane opened.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  p.h2("Bans");
  p.text(
      "Server bans of every world. A banned player can do nothing in that world; their villages and troops stay "
      "until you decide. If nobody decides, the world treats them like an inactive player.",
      14, colText);
  p.nl();
  if (!err.empty()) return (void)p.textBlock(err, 14, colBad);
  if (!loaded || !data) return p.dim("Loading...");
  const json d = *data;  // a copy: a reply may replace it while it is drawn
  for (const json& w : ja(d.value("unreachable", json())))
    p.textBlock("The world " + js(w) + " did not answer: its bans are not shown.", 14, colBad);
  const json list = ja(d.value("bans", json()));
  p.dim(fmt::format("{} waiting for a decision  -  {} in all", wholeOf(jn(d.value("waiting", json()))), list.size()));
  if (list.empty()) p.textBlock("No bans.", 14, colText);
  // Read once, so that all bans of a frame are dated against the same moment.
  const int64_t now = nowMs();
  bool said = false;
  // drawBan stands left of the || on purpose: the other way round, the first ban that showed the
  // message would stop all later ones from being drawn.
  for (const json& raw : list) said = drawBan(s, p, readWorldBan(raw), now) || said;
  p.nl();
  // Catches a message whose ban is no longer in the list, or one tied to no ban; otherwise it
  // would never be seen.
  if (!said) p.status(msg, bad);
}

std::string banWaitTag(const json& row) {
  // A count of 1 gives "1 ban waits" and 3 gives "3 bans wait". Zero gives an empty string, which
  // banMark takes as nothing to draw.
  const int64_t n = wholeOf(jn(inv::key(row, "bans_waiting")));
  return n > 0 ? fmt::format("{} {}", n, n == 1 ? "ban waits" : "bans wait") : std::string();
}

std::string staffUnseenTag(const json& row) {
  const int64_t n = wholeOf(jn(inv::key(row, "staff_alerts")));
  return n >= 1 ? fmt::format("{} staff action(s) unseen", n) : std::string();
}

void banMark(pane& p, const json& row) {
  if (const std::string bans = banWaitTag(row); !bans.empty()) {
    // The 18-pixel icon sits in the middle of a 22-pixel square, with 2 pixels free on each side.
    const rect r = p.place(22, 22);
    if (paneShowAll || p.vis(r)) drawBanIcon(p.dst, colBad, {r.x + 2, r.y + 2, 18, 18});
    p.tag(bans, colBad);
  }
  if (const std::string staff = staffUnseenTag(row); !staff.empty()) p.tag(staff, colGold);
}

std::string staffActor(const json& a, const char* who) {
  // who is the prefix of the keys: "actor" reads "actor_name" and "actor_role", and falls back to
  // "#" and the value of "actor" itself when the name is empty. A role "server_admin" is shown as
  // "server admin".
  const std::string w = who;
  std::string name = js(jm(a).value(w + "_name", json()));
  if (name.empty()) name = "#" + js(jm(a).value(w, json()));
  std::string role = js(jm(a).value(w + "_role", json()));
  for (char& c : role)
    if (c == '_') c = ' ';
  return fmt::format("{} ({})", name, role);
}

void loadStaffActions(adminScene& s, staffActionsRec& rec, const std::string& world,
                      std::function<std::string()> sel) {
  // For a world id that fits no path nothing is sent and rec keeps what it had.
  auto path = worldPath(world, "staff-actions");
  if (!path) return;
  s.callT(kBansTimeout, "GET", *path, std::nullopt,
          [&rec, alive = std::weak_ptr<char>(s.life), world, sel = std::move(sel)](adminReply r) {
            // sel is asked when the reply arrives, not when the request leaves, so a slow reply
            // for a world left meanwhile cannot overwrite the one now shown. An empty sel drops
            // every reply. rec is held by reference and must live as long as s.life.
            if (alive.expired() || !sel || sel() != world) return;  // another world is shown now
            if (!r) {
              rec.data.reset();
              rec.err = adminError(r.error());
              return;
            }
            rec.data = jm(*r);
            rec.err.clear();
          });
}

void drawStaffActions(adminScene& s, pane& p, staffActionsRec& rec, const std::string& world,
                      std::function<std::string()> sel, std::function<void()> reloaded,
                      std::function<void(const std::string&)> failed) {
  p.h3("Staff actions");
  p.dim(
      "What a staff member did to another staff member in this world, with the private reason. What a Server Admin "
      "does to a Moderator also raises an alert.");
  if (!rec.err.empty()) return p.dim(rec.err);
  if (!rec.data) return p.dim("Loading...");
  // Drawn from a copy, so the rows do not depend on rec keeping its data while the button below is
  // handled.
  const json d = *rec.data;
  if (const int64_t unseen = wholeOf(jn(d.value("unseen", json()))); unseen > 0) {
    p.textBlock(fmt::format("{} action(s) of a Server Admin on a Moderator have not been seen.", unseen), 14, colBad);
    if (notedButton(p, "Mark as seen", "staffacts.ack", true, "good")) {
      std::string refused;
      bool no = false;
      // This section has no message line of its own, so the refusal goes into a local string and
      // is passed to the caller through failed.
      if (!mayChange(s, refused, no)) {
        if (failed) failed(refused);
      } else if (auto path = worldPath(world, "staff-actions/ack"))
        s.callT(kBansTimeout, "POST", *path, json::object(),
                [&s, &rec, alive = std::weak_ptr<char>(s.life), world, sel, reloaded, failed](adminReply r) {
                  if (alive.expired()) return;
                  if (!r) {
                    if (failed) failed(adminError(r.error()));
                    return;
                  }
                  // The list and the alerts are only requested here; reloaded is called right
                  // after, without waiting for the new list.
                  loadStaffActions(s, rec, world, sel);
                  s.loadAlerts();
                  if (reloaded) reloaded();
                });
    }
    p.nl();
  }
  const json acts = ja(d.value("actions", json()));
  if (acts.empty()) return p.dim("None.");
  std::vector<trow> rows;
  for (const json& raw : acts) {
    const json a = jm(raw);
    // Compared with a JSON true, so a missing value, a 1 or the string "true" does not count. An
    // action with "notify" true and no "acked" is therefore marked in the bad colour until it has
    // been seen.
    const bool alarm = a.value("notify", json()) == json(true) && a.value("acked", json()) != json(true);
    trow r;
    r.cells = {{.t = fmtMs(jn(a.value("at", json())))},
               {.t = staffActor(a, "actor")},
               {.t = staffActor(a, "target")},
               {.t = js(a.value("action", json())), .c = alarm ? colBad : colGold},
               {.t = js(a.value("reason", json()))}};
    rows.push_back(std::move(r));
  }
  p.table({"When", "By", "On", "Action", "Private reason"}, {0.15, 0.2, 0.2, 0.2, 0.25}, rows);
}

void installConsoleBans() {
  // Gives the scene its tab record. The hooks below still test s.bans, so they do nothing for a
  // scene without one.
  addAreaRecords([](adminScene& s) { s.bans = std::make_shared<adminBansTab>(); });
  adminTabs[tabBans].open = [](adminScene& s) {
    if (s.bans) s.bans->load(s);
  };
  adminTabs[tabBans].tick = [](adminScene& s) {
    if (s.bans) s.bans->tick(s);
  };
  adminTabs[tabBans].draw = [](adminScene& s, Image& dst, rect area) {
    if (s.bans) s.bans->draw(s, dst, area);
  };
}

}  // namespace qm::desk
