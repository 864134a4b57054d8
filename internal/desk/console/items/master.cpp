#include "internal/desk/console/items/master.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr const char* kDlmMasterPath = "/api/admin/daily/defaults";
constexpr const char* kDlmApplyPath = "/api/admin/daily/defaults/apply";

// The scene's world editor when it is still ed: a completion clears its
// busy and shows its failure whatever world it shows by now.
dailyEditor* dlmEditor(adminScene& s, const dailyEditor* ed) {
  if (!s.worlds || s.worlds->dl.get() != ed) return nullptr;
  return s.worlds->dl.get();
}

// The scene's world editor when it is still ed holding world as it did at
// era (its loads' count).
dailyEditor* dlmEditorOf(adminScene& s, const dailyEditor* ed, const std::string& world, std::uint64_t era) {
  dailyEditor* e = dlmEditor(s, ed);
  return e && e->world == world && e->loads.seq == era ? e : nullptr;
}

// Whether the Worlds page still shows world: an answer for another one is
// dropped (the editor keeps the old world until its request ends).
bool dlmShown(adminScene& s, const std::string& world) { return s.worlds && s.worlds->sel == world; }

// The chain's name as the editor shows it, "(unnamed)" for a blank one.
std::string dlmChainName(const dailyEditor& ed, const dlChain& c) { return ed.nameOf(c.ID); }

}  // namespace

std::string dlWorldTick(std::string_view world) { return "dlm.w." + std::string(world); }

std::vector<dlmWorld> dlmWorlds(const json& worlds) {
  std::vector<dlmWorld> out;
  if (!worlds.is_array()) return out;
  for (const json& w : worlds) {
    if (!w.is_object()) continue;
    out.push_back({loose::text(w, "id"), loose::text(w, "name"), loose::flag(w, "online"), loose::flag(w, "known"),
                   loose::flag(w, "on"), loose::flag(w, "same")});
  }
  return out;
}

std::string dlmLabel(const dlmWorld& w) { return w.name.empty() ? w.id : w.name; }

std::vector<std::string> dlmTicked(const std::vector<dlmWorld>& list) {
  std::vector<std::string> out;
  for (const dlmWorld& w : list)
    if (auto it = kit.checks.find(dlWorldTick(w.id)); it != kit.checks.end() && it->second) out.push_back(w.id);
  return out;
}

std::string dlmCopyQuestion(std::size_t n) {
  return fmt::format(
      "Copy the saved master into {} world(s)?\n\nThe chains, the returning chain and the away days of those worlds "
      "are REPLACED by the master's (a chain the master does not have is removed, and the players on it are taken off "
      "it). Each world keeps its own on/off switch, and players keep their places in the chains that exist in both.",
      n);
}

dlmResult dlmResultLine(const std::vector<dlmWorld>& list, const json& entry) {
  const std::string id = loose::text(entry, "id");
  std::string label = id;
  for (const dlmWorld& w : list)
    if (w.id == id) {
      label = dlmLabel(w);
      break;
    }
  if (loose::flag(entry, "ok")) return {label + ": copied", true};
  return {label + ": " + loose::text(entry, "error"), false};
}

dlLost dlLostPlayers(const json& worldSetup, const json& onChain, const json& masterSetup) {
  std::set<std::string> kept;
  if (const json& m = loose::at(masterSetup, "chains"); m.is_array())
    for (const json& c : m) kept.insert(loose::text(c, "id"));
  dlLost lost;
  const json& chains = loose::at(worldSetup, "chains");
  if (!chains.is_array()) return lost;
  for (const json& c : chains) {
    const std::string id = loose::text(c, "id");
    const std::int64_t n = loose::whole(onChain, id.c_str());
    if (n <= 0 || kept.contains(id)) continue;
    lost.players += n;
    lost.names.push_back(loose::text(c, "name"));
  }
  return lost;
}

std::string dlCopyNote(const dlLost& lost) {
  std::string note = "Copied from the master: not saved yet. Change what you need, then Save.";
  if (lost.players < 1) return note;
  std::string names;
  for (const std::string& n : lost.names) names += (names.empty() ? "" : ", ") + n;
  return note + fmt::format(
                    " {} players are on chains the master does not have ({}): they are taken off them when you Save.",
                    lost.players, names);
}

dlEligible dlEligibleOf(const json& reply) {
  const json& e = loose::at(reply, "eligible");
  auto n = [&](const char* k) { return loose::whole(e, k); };
  return {n("members"), n("cleared"), n("ready"), n("waiting"), n("on_it")};
}

std::string dlEligibleQuestion(std::string_view chain, const dlEligible& e) {
  return fmt::format(
      "Make the existing players eligible for \"{}\"?\n\n{} players are in this world.\n{} of them completed it or "
      "were taken off it: that is forgotten.\n{} are on no running chain: they start it at their next first visit of "
      "a game day.\n{} are on another running chain: not moved, they take it when theirs is over.\n{} are on it "
      "already.\n\nNothing is given at once and nothing that was claimed is touched.",
      chain, e.members, e.cleared, e.ready, e.waiting, e.onIt);
}

std::string dlEligibleDone(std::string_view chain, const dlEligible& e) {
  return fmt::format(
      "Done: the existing players are eligible for \"{}\" ({} forgot that they had completed it or been taken off it, "
      "{} start it at their next visit, {} take it after their running chain).",
      chain, e.cleared, e.ready, e.waiting);
}

// ---- the tab ----

void dailyMasterTab::load(adminScene& s) {
  ++opened;
  busy = false;
  results.clear();
  applyMsg.clear();
  applyBad = false;
  ed.reset("master", true);
  ed.load(s, "master");
}

void dailyMasterTab::draw(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "dailymaster.tab", {r.x + 1, r.y + 1, r.w - 2, r.h - 2});
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  p.h2("Daily rewards (master)");
  if (!ed.err.empty()) {
    p.textBlock(ed.err, 14, colBad);
    if (notedButton(p, "Try again", "dlm.retry", !ed.busy)) load(s);
    return;
  }
  if (ed.loaded) {
    ed.drawBody(s, p);
    drawWorlds(s, p);
    return;
  }
  p.dim("Loading...");
  // Only the first drawing starts the load when nothing else did: an answer
  // without a setup leaves the editor unloaded, and is not asked again each
  // frame.
  if (!ed.busy && !ed.loads.asked) load(s);
}

void dailyMasterTab::drawWorlds(adminScene& s, pane& p) {
  p.nl();
  p.h3("Copy the master into worlds");
  p.dim(
      "Tick the worlds and press the button: each ticked world gets the chains, the returning chain and the away days "
      "of the SAVED master. A world keeps its own on/off switch, and players keep their places in the chains that "
      "exist in both. Unsaved changes in the editor above are not what is copied.");
  const std::vector<dlmWorld> list = dlmWorlds(ed.kept("worlds"));
  if (list.empty()) p.dim("No world is listed.");
  if (notedButton(p, "Tick all", "Tick all", !list.empty()))
    for (const dlmWorld& w : list) kit.setCheck(dlWorldTick(w.id), true);
  if (notedButton(p, "Untick all", "Untick all", !list.empty()))
    for (const dlmWorld& w : list) kit.setCheck(dlWorldTick(w.id), false);
  p.nl();
  for (const dlmWorld& w : list) {
    // Each row starts a new line, so the box lands at the row's start; its
    // label files it for whoever finds widgets by their words.
    const rect at{p.r.x + 14 + p.ind, p.r.y + p.cy - p.sc->y + p.dy, textWidth(dlmLabel(w), 14) + 34, paneCheckH};
    p.checkbox(dlWorldTick(w.id), dlmLabel(w), false);
    kit.note(dlmLabel(w), at);
    p.tag(w.online ? "online" : "offline", w.online ? colGood : colDim);
    if (w.known) {
      p.tag(w.on ? "On" : "Off", w.on ? colGood : colDim);
      p.tag(w.same ? "same as master" : "own setup", w.same ? colGood : colDim);
    } else {
      p.tag("not answering", colBad);
    }
    p.nl();
  }
  std::vector<std::string> ticked = dlmTicked(list);
  if (ed.dirty) p.dim("The editor has unsaved changes. Save the master first: copying uses the saved master.");
  const std::string refused = fullRefusal(s);
  const bool can = !busy && !ed.busy && !ed.dirty && !ticked.empty() && refused.empty();
  if (notedButton(p, "Copy the master into the ticked worlds...", "dlm.copy", can, "danger")) {
    std::weak_ptr<dailyMasterTab> weak = s.dailyM;
    std::weak_ptr<char> alive = s.life;
    const std::uint64_t n = opened;
    // The question is made before the ids move into its answer.
    const std::string question = dlmCopyQuestion(ticked.size());
    confirm(question, "Copy", "danger", [&s, weak, alive, n, ids = std::move(ticked)] {
      auto t = weak.lock();
      // A tab opened again since the question was asked is not the one asked about.
      if (!t || alive.expired() || t->opened != n || t->busy) return;
      t->copy(s, ids);
    });
  }
  p.nl();
  if (!refused.empty()) p.dim(refused);
  p.status(applyMsg, applyBad);
  for (const json& e : results) {
    const dlmResult line = dlmResultLine(list, e);
    p.textBlock(line.text, 14, line.ok ? colGood : colBad);
  }
}

void dailyMasterTab::copy(adminScene& s, std::vector<std::string> ids) {
  busy = true;
  applyMsg.clear();
  applyBad = false;
  results.clear();
  json worlds = json::array();
  for (std::string& id : ids) worlds.push_back(std::move(id));
  std::weak_ptr<dailyMasterTab> weak = s.dailyM;
  const std::uint64_t n = opened;
  // A reply for an earlier opening of the window is dropped.
  s.call("POST", kDlmApplyPath, json{{"worlds", std::move(worlds)}},
         posted(weak,
                [n](dailyMasterTab& t) {
                  return t.opened != n ? postLine{} : postLine{&t.busy, &t.applyMsg, &t.applyBad};
                },
                "", [&s](dailyMasterTab& t, const json& r) {
                  if (const json& got = loose::at(r, "results"); got.is_array())
                    t.results.assign(got.begin(), got.end());
                  // The world list's tags show what the copy changed.
                  t.ed.load(s, "master");
                }));
}

// ---- a world's editor ----

void copyFromMaster(dailyEditor& ed, adminScene& s) {
  ed.busy = true;
  ed.msg.clear();
  s.call("GET", kDlmMasterPath, std::nullopt, [&s, edp = &ed, world = ed.world, era = ed.loads.seq](adminReply r) {
    dailyEditor* e = dlmEditor(s, edp);
    if (!e) return;
    e->busy = false;
    if (!r) {
      e->msg = adminError(r.error());
      e->bad = true;
      return;
    }
    // The master's setup is copied only into the world it was asked for.
    if (!dlmEditorOf(s, edp, world, era) || !dlmShown(s, world)) return;
    e->mrep = r->is_object() ? *r : json::object();
    e->recompare();
    // The switch is not copied: it stays as ticked, saved or not.
    if (dlOwner == e) e->read();
    const bool on = e->on;
    const json& m = loose::at(e->mrep, "setup");
    const json master = m.is_object() ? m : json::object();
    const dlLost lost = dlLostPlayers(e->kept("setup"), e->kept("on_chain"), master);
    e->take(master);
    e->on = on;
    // Until Save each chain is new in this world: its id may still change
    // and no player can be made eligible for it.
    for (dlChain& c : e->chains) c.saved = false;
    e->forceDirty = true;
    e->bad = false;
    e->copyNote = dlCopyNote(lost);
  });
}

void eligible(dailyEditor& ed, adminScene& s, const dlChain& c) {
  const std::string chain = c.ID, name = dlmChainName(ed, c), path = ed.path();
  if (path.empty()) return;
  ed.busy = true;
  std::weak_ptr<char> alive = s.life;
  // Both answers speak to the editor as it is when they land, also after
  // another world was opened: the counts and the question stay the chain's
  // of world, and its OK sends for that world.
  auto send = [&s, edp = &ed, chain, path](bool apply, std::function<void(dailyEditor&, const json&)> ok) {
    s.call("POST", path, json{{"action", "eligible"}, {"chain", chain}, {"apply", apply}},
           [&s, edp, ok = std::move(ok)](adminReply r) {
             dailyEditor* e = dlmEditor(s, edp);
             if (!e) return;
             e->busy = false;
             if (!r) {
               e->msg = adminError(r.error());
               e->bad = true;
               return;
             }
             ok(*e, r->is_object() ? *r : json::object());
           });
  };
  send(false, [&s, alive, edp = &ed, name, send](dailyEditor& asker, const json& dry) {
    asker.askAbout(dlEligibleQuestion(name, dlEligibleOf(dry)), "Make eligible", "good",
                   [&s, alive, edp, name, send] {
                     if (alive.expired()) return;
                     dailyEditor* e = dlmEditor(s, edp);
                     if (!e || e->busy) return;
                     e->busy = true;
                     send(true, [name](dailyEditor& e, const json& done) {
                       e.msg = dlEligibleDone(name, dlEligibleOf(done));
                       e.bad = false;
                     });
                   });
  });
}

void installDailyMaster() {
  addAreaRecords([](adminScene& s) { s.dailyM = std::make_shared<dailyMasterTab>(); });
  adminTabs[tabDailyMaster].open = [](adminScene& s) { s.dailyM->load(s); };
  adminTabs[tabDailyMaster].draw = [](adminScene& s, Image& dst, rect r) { s.dailyM->draw(s, dst, r); };
  // The master's editor owns the screen in its tab; other editors' rows follow.
  adminAreas.activeOverlay = [before = adminAreas.activeOverlay](adminScene& s) -> adminOverlay* {
    if (s.tab == tabDailyMaster && s.dailyM) return &s.dailyM->ed;
    return before ? before(s) : nullptr;
  };
  // A question of the world's editor closes when the page shows another world.
  adminTabs[tabWorlds].tick = [before = adminTabs[tabWorlds].tick](adminScene& s) {
    if (before) before(s);
    if (s.worlds && s.worlds->dl) s.worlds->dl->closeStaleQuestion(s);
  };
  dailyParts.copyFromMaster = copyFromMaster;
  dailyParts.eligible = eligible;
}

}  // namespace qm::desk
