// The notification settings of the Options scene and of the play scene's
// options window: loading, the grid of kinds by channel, the autosave and
// the test push.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/auth/client.h"
#include "core/game/request.h"
#include "internal/desk/account/options.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/options_audio.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/tutorial/hints.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr auto notifyTimeout = std::chrono::seconds(20);
constexpr auto pushTestTimeout = std::chrono::seconds(30);
// Measured from the first unsaved change, not the last: changes at 0 and 1000 ms are saved
// together at about 1200 ms.
constexpr auto autoSaveAfter = std::chrono::milliseconds(1200);
// Three tick cells of 40 each: e-mail, in the game, push.
constexpr double colW = 120;

bool anyPush(const auth::NotifyPrefs& p) {
  // Both the account-wide kinds and the exceptions of single worlds count, since a push may be on
  // for one world alone.
  for (const auto& [k, c] : p.Types)
    if (c.Push) return true;
  for (const auto& [w, m] : p.Worlds)
    for (const auto& [k, c] : m)
      if (c.Push) return true;
  return false;
}

std::string chosenAddress(const auth::NotifyView& v) {
  for (const auto& a : v.Addresses)
    if (a.Chosen) return a.Key;
  return "";
}

std::string decimal(int n) { return std::to_string(n); }

}  // namespace

const std::vector<std::string>& notifyKinds() {
  // Stands in when the loaded view names no kinds of its own; drawNotifyGrid prefers the view's
  // list.
  static const std::vector<std::string> kinds = {"mail",    "chat",         "attack", "castle_attack", "castle_siege",
                                                 "landing", "hunger",       "storage_full", "work", "events",
                                                 "empire",  "kobold_full", "kobold_spawn"};
  return kinds;
}

// ---- the page's record ----

auth::NotifyChannels notifyPage::cellOf(const std::string& column, const std::string& kind) const {
  return prefs.Channels(column, kind);
}

void notifyPage::markChange() {
  // The time is kept from the first change of a batch, so a player who keeps clicking cannot put
  // the save off forever. The revision rises with each change, which lets saveNotify notice edits
  // made while it waits, and a new edit lifts the hold that a failed save left.
  if (!dirty) changedAt = clock();
  dirty = true;
  ++rev;
  heldAfterFailure = false;
}

// Flips one channel of one kind. An empty column stands for all worlds, a world's ID for that
// world alone; any channel name other than "push" and "email" flips the in-game one.
void notifyPage::setCell(const std::string& column, const std::string& kind, std::string_view channel) {
  auth::NotifyChannels v = cellOf(column, kind);
  if (channel == "push") {
    v.Push = !v.Push;
  } else if (channel == "email") {
    v.Email = !v.Email;
  } else {
    v.InGame = !v.InGame;
  }
  if (column.empty()) {
    prefs.Types[kind] = v;
  } else {
    // A world's entry is kept only while it differs from the setting for all worlds. Switching
    // e-mail off for one world and on again removes the entry, and the world's map goes too once
    // it is empty.
    const auth::NotifyChannels all = prefs.Channels("", kind);
    if (v.Email == all.Email && v.InGame == all.InGame && v.Push == all.Push) {
      if (auto w = prefs.Worlds.find(column); w != prefs.Worlds.end()) {
        w->second.erase(kind);
        if (w->second.empty()) prefs.Worlds.erase(w);
      }
    } else {
      prefs.Worlds[column][kind] = v;
    }
  }
  markChange();
}

// ---- texts ----

std::string gapText(int minutes) {
  // Days are tried first because 1440 also divides by 60: 1440 gives 1 day, 120 gives 2 hours, and
  // 90 stays 90 minutes. Zero would come out as 0 days, so drawNotifyWorld asks for a text only
  // above zero.
  if (minutes % 1440 == 0) return lang::N("time.day", minutes / 1440, minutes / 1440);
  if (minutes % 60 == 0) return lang::N("time.hour", minutes / 60, minutes / 60);
  return lang::N("time.minute", minutes, minutes);
}

std::string emailWhyText(std::string_view reason) {
  // Only listed reasons become a text key; an unknown one gets the general text instead of a key
  // that may not exist.
  for (const char* r : {"hold", "no_email", "suppressed", "unverified"})
    if (reason == r) return lang::T(std::string("notify.why.") + r);
  return lang::T("notify.why.other");
}

// ---- the tick boxes ----

bool tick(pane& p, bool on, bool enabled, bool dim, rect r) {
  if (!p.vis(r)) return false;
  // The dim flag changes the colours alone. A dimmed box still takes clicks; a disabled one does
  // not.
  const RGBA edge = !enabled || dim ? colDim : colLine;
  // Centres the box of 20 in its cell: in a cell 40 wide and 46 high it starts 10 to the right and
  // 13 down.
  const double bx = std::floor(r.x + (r.w - 20) / 2), by = std::floor(r.y + (r.h - 20) / 2);
  fillRect(p.dst, bx, by, 20, 20, colBG);
  strokeRect(p.dst, bx, by, 20, 20, 1, edge);
  if (on) fillRect(p.dst, bx + 4, by + 4, 12, 12, !enabled || dim ? colDim : colGold);
  return enabled && p.hit(r);
}

// Returns the new value, not whether there was a click, so callers compare it with the old one.
// Out of view it returns the value unchanged.
bool tickLabel(pane& p, std::string_view label, bool on, bool enabled) {
  const rect cell = p.place(textWidth(label, 14) + 34, 26);
  if (!p.vis(cell)) return on;
  drawText(p.dst, label, cell.x + 28, cell.y + 4, 14, enabled ? colText : colDim);
  const bool box = tick(p, on, enabled, false, {cell.x, cell.y, 24, cell.h});
  // The label part of the cell answers too, but only while enabled.
  if (box || (enabled && p.hit(cell))) return !on;
  return on;
}

// ---- loading and saving ----

void optionsScene::loadNotify(Game& g) {
  // Set before the worker starts, which keeps autoSaveNotify from sending the old settings while
  // new ones are on their way.
  notify.loading = true;
  struct answer {
    std::expected<auth::NotifyView, auth::Error> view;
    std::vector<game::World> worlds;
  };
  whileAlive(
      g, life,
      [login = g.sess.LoginURL, token = g.sess.Token, only = notify.only](std::stop_token stop) {
        const auto ctx = auth::Ctx::withTimeout(notifyTimeout, stop);
        answer a{auth::Client{login, clientVersion}.GetNotifications(ctx, token), {}};
        // The list of worlds feeds the picker of the account-wide page, so a page bound to one
        // world skips it. If the list fails, the settings still load and the picker is left out.
        // Both requests share one deadline of 20 seconds.
        if (a.view && only.empty()) {
          if (auto l = game::WorldsAt(game::Ctx{ctx.deadline, ctx.stop}, login, token))
            for (auto& w : l->Worlds)
              if (w.Joined) a.worlds.push_back(std::move(w));
        }
        return a;
      },
      [this, token = g.sess.Token](Game& g, answer a) {
        // Cleared before the session check, or an answer for an old session would leave the page
        // loading for good.
        notify.loading = false;
        if (g.sess.Token != token) return;  // signed in again meanwhile: not this player's
        if (!a.view) {
          notify.status = lang::T("notify.load_failed", friendly(a.view.error()));
          notify.bad = true;
          return;
        }
        notify.view = std::move(*a.view);
        // The page edits this copy and the view keeps what the server sent. Edits not yet saved
        // are replaced here, hence the cleared dirty mark.
        notify.prefs = notify.view->Prefs;
        notify.worlds = std::move(a.worlds);
        notify.dirty = false;
        notify.heldAfterFailure = false;
        notify.prefs.MailTo = chosenAddress(*notify.view);
        notify.status.clear();
        notify.bad = false;
        // Push is registered again after a load if any kind uses it. The outcome is ignored, so
        // the status line stays empty.
        if (anyPush(notify.prefs)) registerPush(g, false, [](pushOutcome, const auth::Error*) {});
      });
}

void optionsScene::autoSaveNotify(Game& g) {
  notifyPage& n = notify;
  // Called on each drawing of the page, so it has to be cheap and hold back while a save or load
  // runs, before the first load and after a failure.
  if (!n.dirty || n.busy || n.loading || !n.view || n.heldAfterFailure) return;
  if (n.changedAt == std::chrono::steady_clock::time_point{}) return;
  if (n.clock() - n.changedAt < autoSaveAfter) return;
  saveNotify(g);
}

void optionsScene::saveNotify(Game& g) {
  notify.busy = true;
  notify.status = lang::T("notify.saving");
  notify.bad = false;
  // A copy: edits made while the save is under way do not reach it.
  const auth::NotifyPrefs snap = notify.prefs;
  // The revision that belongs to the copy; comparing it later shows whether the player has edited
  // since.
  const int64_t snapRev = notify.rev;
  whileAlive(
      g, life,
      [login = g.sess.LoginURL, token = g.sess.Token, snap](std::stop_token stop) {
        return auth::Client{login, clientVersion}.SetNotifications(auth::Ctx::withTimeout(notifyTimeout, stop), token,
                                                                   snap);
      },
      [this, snapRev, token = g.sess.Token](Game& g, std::expected<auth::NotifyView, auth::Error> r) {
        notifyPage& n = notify;
        // Comes before the session check for the same reason as in loadNotify: a stuck busy mark
        // would block later saves.
        n.busy = false;
        if (g.sess.Token != token) return;
        if (!r) {
          n.status = lang::T("notify.save_failed", friendly(r.error()));
          n.bad = true;
          // The changes are still dirty and their time has long passed, so without this hold the
          // next drawing would send the failed save again, and so on. A new edit or the save
          // button gets past it.
          n.heldAfterFailure = true;
          return;
        }
        n.view = std::move(*r);
        // With no edit in between, the server's answer becomes the page's settings. For instance,
        // a save sent at revision 4 that finds revision 5 on return keeps the player's settings
        // and starts a new wait of 1200 ms.
        if (n.rev == snapRev) {
          n.prefs = n.view->Prefs;
          n.dirty = false;
          n.prefs.MailTo = chosenAddress(*n.view);
        } else {
          // Edited while saving: those edits go out in a save of their own.
          n.dirty = true;
          n.changedAt = n.clock();
        }
        n.status = lang::T("notify.saved");
        n.bad = false;
      });
}

void optionsScene::pushTest(Game& g) {
  // Stays set through registration and the request after it, which keeps the test button disabled
  // until the outcome is known.
  notify.testing = true;
  notify.status = lang::T("notify.push_testing");
  notify.bad = false;
  // The outcome comes on the UI thread of this same Game (at once on the desktop).
  registerPush(g, true, [this, gp = &g, alive = std::weak_ptr<char>(life)](pushOutcome o, const auth::Error* err) {
    // The page may have been closed while the player was being asked; the weak pointer is checked
    // before the page is touched.
    if (!alive.lock()) return;
    // Only these two outcomes end the test here; with any other the server is asked to send the
    // push.
    if (o == pushOutcome::refused || o == pushOutcome::failed) {
      notify.testing = false;
      std::tie(notify.status, notify.bad) = pushStatus(o, err);
      return;
    }
    sendPushTest(*gp);
  });
}

void optionsScene::sendPushTest(Game& g) {
  // A phone gets time to leave the app and see the push arrive; the desktop
  // has no app to leave.
  const int delay = pushRegistrar ? 10 : 0;
  whileAlive(
      g, life,
      [login = g.sess.LoginURL, token = g.sess.Token, delay](std::stop_token stop) {
        return auth::Client{login, clientVersion}.PushTest(auth::Ctx::withTimeout(pushTestTimeout, stop), token,
                                                           delay);
      },
      [this, token = g.sess.Token](Game& g, std::expected<auth::PushTestResult, auth::Error> r) {
        notify.testing = false;
        if (g.sess.Token != token) return;
        if (!r) {
          notify.status = friendly(r.error());
          notify.bad = true;
        } else if (r->Scheduled > 0) {
          notify.status = lang::T("notify.push_test_later", r->Scheduled);
          notify.bad = false;
        } else if (r->Sent > 0) {
          notify.status = lang::T("notify.push_test_sent");
          notify.bad = false;
        } else {
          notify.status = lang::T("notify.push_test_none");
          notify.bad = true;
        }
      });
}

void optionsScene::pushAsk(Game& g) {
  // Without a registrar there is nobody to ask, and the status line is left as it was.
  if (!pushRegistrar) return;
  notify.status = lang::T("notify.push_asking");
  notify.bad = false;
  registerPush(g, true, [this, alive = std::weak_ptr<char>(life)](pushOutcome o, const auth::Error* err) {
    if (!alive.lock()) return;
    std::tie(notify.status, notify.bad) = pushStatus(o, err);
  });
}

// ---- drawing ----

void optionsScene::drawNotifyGrid(Game& g, pane& p, const std::vector<notifyColumn>& columns, bool testButton) {
  notifyPage& n = notify;
  const double C = colW * double(columns.size());
  // The text part takes what the columns leave, between 160 and 460. With one column, a pane of
  // 700 gives 460 and a pane of 400 gives 280; a pane of 250 still gets 160, so the row is wider
  // than the pane.
  const double L = std::max(160.0, std::min(p.w - C, 460.0));
  p.nl();
  const rect head = p.place(L + C, 38);
  if (p.vis(head)) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const double cx = head.x + L + colW * double(i);
      const std::string name = fit(columns[i].name, 13, 112);
      drawText(p.dst, name, cx + (colW - textWidth(name, 13)) / 2, head.y, 13, colGold);
      int k = 0;
      for (const char* key : {"notify.col_email", "notify.col_game", "notify.col_push"}) {
        const std::string t = lang::T(key);
        // Centres the captions at 20, 60 and 100 from the column's left edge, the middles of the
        // three tick cells below.
        drawText(p.dst, t, cx + 20 + 40 * k - textWidth(t, 10) / 2, head.y + 21, 10, colDim);
        ++k;
      }
    }
  }
  p.nl();
  const std::vector<std::string>& kinds = n.view && !n.view->Types.empty() ? n.view->Types : notifyKinds();
  for (const std::string& kind : kinds) {
    const std::string desc = lang::T("notify.type." + kind + ".desc");
    // Both branches yield a temporary list, which the reference keeps alive for the rest of this
    // turn of the loop.
    const std::vector<std::string>& lines =
        desc.empty() ? std::vector<std::string>{} : wrapCached(desc, 11, L - 10);
    // Grows with the wrapped description but not below 46: one line needs 39 and gets 46, two
    // lines need 52.
    const double rowH = std::max(46.0, 26 + 13 * double(lines.size()));
    const rect row = p.place(L + C, rowH);
    if (p.vis(row)) {
      const std::string name = fit(lang::T("notify.type." + kind + ".name"), 14, L - 10);
      if (lines.empty()) {
        drawText(p.dst, name, row.x, row.y + std::floor((rowH - 17) / 2), 14, colText);
      } else {
        drawText(p.dst, name, row.x, row.y + 4, 14, colText);
        for (std::size_t i = 0; i < lines.size(); ++i)
          drawText(p.dst, lines[i], row.x, row.y + 22 + 13 * double(i), 11, colDim);
      }
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string& col = columns[i].id;
      const double x = row.x + L + colW * double(i);
      const auth::NotifyChannels v = n.cellOf(col, kind);
      // With e-mail off as a whole, this column is dimmed but can still be set, so the choices are
      // ready when it is switched on again.
      if (tick(p, v.Email, true, !n.prefs.Email, {x, row.y, 40, rowH})) n.setCell(col, kind, "email");
      if (tick(p, v.InGame, true, false, {x + 40, row.y, 40, rowH})) n.setCell(col, kind, "game");
      if (tick(p, v.Push, true, false, {x + 80, row.y, 40, rowH})) {
        n.setCell(col, kind, "push");
        // Read again after the flip, so permission is asked for when push goes on and not when it
        // goes off.
        if (n.cellOf(col, kind).Push) pushAsk(g);
      }
    }
    p.nl();
  }
  if (testButton) {
    p.gap(8);
    if (p.button(lang::T("notify.push_test"), !n.busy && !n.testing)) pushTest(g);
  }
}

bool optionsScene::notifyShown(Game& g, pane& p) {
  const notifyPage& n = notify;
  // A view loaded earlier is enough, even if a later load failed. Without one the page shows the
  // wait, or the error with a button to try again.
  if (n.view) return true;
  if (n.loading) {
    p.dim(lang::T("notify.loading"));
  } else {
    p.status(n.status, true);
    if (p.button(lang::T("notify.try_again"))) loadNotify(g);
  }
  return false;
}

void optionsScene::drawNotify(Game& g, pane& p) {
  notifyPage& n = notify;
  // Drawing is what drives the autosave; there is no timer, so a page that is not drawn does not
  // save by itself.
  autoSaveNotify(g);
  drawHintsOptions(g, p);
  if (!notifyShown(g, p)) return;
  const auth::NotifyView& v = *n.view;
  p.h3(lang::T("notify.email_heading"));
  // An address that cannot receive mail blocks switching e-mail on, but a setting that is already
  // on can still be switched off.
  const bool email = tickLabel(p, lang::T("notify.email_label"), n.prefs.Email, v.EmailOK || n.prefs.Email);
  if (email != n.prefs.Email) {
    n.prefs.Email = email;
    n.markChange();
  }
  if (!v.EmailOK) p.textBlock(emailWhyText(v.EmailWhy), 13, colBad);
  p.dim(lang::T("notify.email_help"));

  if (v.Addresses.size() > 1) {
    p.gap(6);
    p.text(lang::T("notify.mail_to_label"), 14, colText);
    std::vector<opt> addrs;
    for (const auto& a : v.Addresses) addrs.push_back({a.Key, lang::T("notify.mail_to_option_s_s", a.Label, a.Email)});
    const dropResult r = syncDrop(p, "notify.mailto", "", addrs, n.prefs.MailTo);
    if (r.changed) {
      n.prefs.MailTo = r.value;
      n.markChange();
    }
    p.dim(lang::T("notify.mail_to_help"));
  }

  p.gap(6);
  p.text(lang::T("notify.gap_label"), 14, colText);
  std::vector<opt> gaps;
  // The values travel through the list as decimal text. The three fallback gaps serve when the
  // view offers none.
  for (int m : v.Gaps.empty() ? std::vector<int>{15, 60, 1440} : v.Gaps) gaps.push_back({decimal(m), gapText(m)});
  const dropResult gr = syncDrop(p, "notify.gap", "", gaps, decimal(n.prefs.GapMinutes));
  if (gr.changed) {
    int m = 0;
    // A value that is not a number leaves the gap and the dirty mark as they were.
    if (std::from_chars(gr.value.data(), gr.value.data() + gr.value.size(), m).ec == std::errc{}) {
      n.prefs.GapMinutes = m;
      n.markChange();
    }
  }
  p.dim(lang::T("notify.gap_help"));

  p.gap(10);
  p.h3(lang::T("notify.new_worlds_heading"));
  const bool nw = tickLabel(p, lang::T("notify.new_worlds_label"), n.prefs.NewWorlds, true);
  if (nw != n.prefs.NewWorlds) {
    n.prefs.NewWorlds = nw;
    n.markChange();
  }
  p.dim(lang::T("notify.new_worlds_help"));

  p.gap(10);
  p.h3(lang::T("notify.grid_heading"));
  p.dim(lang::T("notify.grid_help"));
  p.dim(lang::T("notify.push_help"));
  if (!n.prefs.Email) p.textBlock(lang::T("notify.email_off_note"), 13, colDim);

  p.gap(4);
  // The column for all worlds is the starting point. It stays if nothing is picked or if the
  // picked world is no longer in the list, so the grid always has a column to edit.
  notifyColumn col{"", lang::T("notify.all_worlds")};
  if (!n.worlds.empty()) {
    std::vector<opt> worlds = {{"", lang::T("notify.all_worlds")}};
    for (const auto& w : n.worlds) worlds.push_back({w.ID, w.Name});
    const dropResult r = syncDrop(p, "notify.world", lang::T("notify.world_pick"), worlds, n.pick);
    if (r.changed) n.pick = r.value;
    for (const auto& w : n.worlds)
      if (w.ID == n.pick && !n.pick.empty()) col = {w.ID, w.Name};
  } else {
    p.dim(lang::T("notify.no_worlds"));
  }
  drawNotifyGrid(g, p, {col}, true);
}

void optionsScene::drawNotifyWorld(Game& g, pane& p) {
  notifyPage& n = notify;
  autoSaveNotify(g);
  if (!notifyShown(g, p)) return;
  const auth::NotifyView& v = *n.view;
  p.h3(lang::T("notify.world_heading", n.onlyName));
  const std::string state = lang::T(n.prefs.Email ? "notify.world_on" : "notify.world_off");
  std::string to;
  // The address is named only while e-mail is on and the chosen one is known; otherwise the
  // shorter line is used.
  if (n.prefs.Email)
    for (const auto& a : v.Addresses)
      if (a.Key == n.prefs.MailTo && !a.Email.empty()) to = a.Email;
  p.text(to.empty() ? lang::T("notify.world_email_line", state) : lang::T("notify.world_email_line_to", state, to), 14,
         colText);
  if (n.prefs.Email && !v.EmailOK) p.textBlock(emailWhyText(v.EmailWhy), 13, colBad);
  if (n.prefs.GapMinutes > 0) p.text(lang::T("notify.world_gap_line", gapText(n.prefs.GapMinutes)), 14, colText);
  p.dim(lang::T("notify.world_account_note"));
  p.gap(10);
  p.h3(lang::T("notify.world_grid_heading"));
  p.dim(lang::T("notify.world_grid_help"));
  p.dim(lang::T("notify.push_help"));
  if (!n.prefs.Email) p.textBlock(lang::T("notify.email_off_note"), 13, colDim);
  p.gap(4);
  drawNotifyGrid(g, p, {{n.only, n.onlyName}}, false);
  p.gap(8);
  p.status(n.status, n.bad);
  // Saves at once, without the delay of the autosave, and also after a failed save, when the
  // autosave holds back.
  if (p.button(lang::T("common.save"), !n.busy && n.dirty, "good")) saveNotify(g);
}

// ---- the play scene's options window ----

namespace {

// The in-world page's own options state, one per opening of the window:
// held here beside the window's record, and dropped with it.
struct worldOptions {
  // Weak, so this table does not keep a closed window's record alive; its expiry is the sign to
  // drop the entry.
  std::weak_ptr<gearOptions> owner;
  std::shared_ptr<optionsScene> o;
};
std::vector<worldOptions>& worldTable() {
  static std::vector<worldOptions> t;
  return t;
}

optionsScene* worldOptionsOf(playScene& s) {
  auto& t = worldTable();
  // Entries of closed windows go first, on every call, so the table does not grow with each
  // opening.
  std::erase_if(t, [](const worldOptions& w) { return w.owner.expired(); });
  const std::shared_ptr<gearOptions>& go = panelOf(s).gearOpts;
  if (!go) return nullptr;
  // Matched by the record's identity, not by the world: opening the window again makes a new
  // record and so starts with fresh options.
  for (auto& w : t)
    if (w.owner.lock() == go) return w.o.get();
  auto o = std::make_shared<optionsScene>();
  // A world set on the window wins; otherwise the page is bound to the world being played.
  o->notify.only = go->notify.only.empty() ? s.w.ID : go->notify.only;
  o->notify.onlyName = go->notify.onlyName.empty() ? s.w.Name : go->notify.onlyName;
  t.push_back({go, o});
  return o.get();
}

// The window's own marks follow the page's load.
void syncWindowMarks(playScene& s, const optionsScene& o) {
  // Copies the state outward only. The marks are as fresh as the last call, which is why both
  // loading and drawing end with it.
  if (const auto& go = panelOf(s).gearOpts) {
    go->notify.loading = o.notify.loading;
    go->notify.view = o.notify.view.has_value();
  }
}

}  // namespace

void installOptionsHooks() {
  playHook.loadNotify = [](playScene& s) {
    optionsScene* o = worldOptionsOf(s);
    // Nothing to load when the window is closed or the scene has no game attached.
    if (!o || !s.g) return;
    o->loadNotify(*s.g);
    syncWindowMarks(s, *o);
  };
  playHook.drawNotifyWorld = [](playScene& s, Game& g, pane& p) {
    optionsScene* o = worldOptionsOf(s);
    if (!o) return;
    o->drawNotifyWorld(g, p);
    syncWindowMarks(s, *o);
  };
  playHook.drawAudio = [](playScene& s, Game& g, pane& p) {
    // Uses the same options state as the notification page, so the audio page's unsaved mark lasts
    // as long as the window's record.
    if (optionsScene* o = worldOptionsOf(s)) drawAudio(g, p, o->audioDirty);
  };
}

}  // namespace qm::desk
