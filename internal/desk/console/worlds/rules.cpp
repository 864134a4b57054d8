// A world's rule book page and its upgrades, and the rule book's texts and
// marks that the world list and page show.
#include "internal/desk/console/worlds/rules.h"

#include <cmath>
#include <memory>
#include <optional>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/worlds/about.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Loads, compares and upgrades the rule books of the worlds and draws the rules pop-up. Replies
// are kept for each world in views of the shared ruleBookState: loading and upgrading store them
// there, and drawRules reads them, showing "Loading..." while there is none. A single upgrade
// asks, posts and stores the reply, while the run over all worlds passes from reply to reply
// through rulesUpgradeNext and gathers one line for each world. Callbacks test the scene's life
// token before they use the scene.
constexpr std::chrono::seconds kRulesTimeout{45};
// The two belong together: 45 bytes and the three dots make 48, so a shortened text is no longer
// than the longest one shown whole.
constexpr std::size_t kRuleShown = 48, kRuleCut = 45;
constexpr std::size_t kRuleDiffRows = 60;

// One text in JSON with the three characters that would be markup escaped.
bool ruleEncodeText(const std::string& s, std::string& out) {
  std::string q;
  try {
    // dump throws on bytes that are not UTF-8. The false goes up through ruleEncode, and ruleJSON
    // turns it into an empty text.
    q = json(s).dump();
  } catch (const json::exception&) {
    return false;  // not UTF-8
  }
  // Works on the finished JSON text, where these three characters can stand only as themselves
  // inside the quotes. The escapes read back as the same characters, so the value is unchanged.
  for (char c : q) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return true;
}

// Appends v to out without spaces, calling itself for members and elements. On false out may hold
// half a value, so the caller has to throw it away, as ruleJSON does.
bool ruleEncode(const json& v, std::string& out) {
  switch (v.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto& [k, x] : v.items()) {  // nlohmann keeps an object's members in key order
        if (!first) out += ',';
        first = false;
        if (!ruleEncodeText(k, out)) return false;
        out += ':';
        if (!ruleEncode(x, out)) return false;
      }
      out += '}';
      return true;
    }
    case json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        if (!ruleEncode(v[i], out)) return false;
      }
      out += ']';
      return true;
    }
    case json::value_t::string:
      return ruleEncodeText(v.get_ref<const std::string&>(), out);
    case json::value_t::number_float: {
      const double d = v.get<double>();
      // JSON has no form for infinity or NaN and dump would write null for them, so the whole
      // value is refused instead of changed.
      if (!std::isfinite(d)) return false;
      // A whole float in the exact range reads as the number it is: 40, not 40.0.
      if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        // The limit is 2 to the power of 53: below it a whole double is exact and fits in 64 bits,
        // so the cast loses nothing. Larger ones are left to dump.
        out += fmt::format("{}", static_cast<std::int64_t>(d));
        return true;
      }
      out += v.dump();
      return true;
    }
    case json::value_t::discarded:
    case json::value_t::binary:
      return false;
    // What remains is null, true or false and the integers, whose dump is already the form wanted.
    default:
      out += v.dump();
      return true;
  }
}

// Looks up without inserting, so asking about a world leaves no empty entry behind. A world with
// no view gives one shared null, which callers can test with is_null or read as if its fields were
// absent.
const json& storedRules(ruleBookState& rb, const std::string& world) {
  static const json none;
  auto it = rb.views.find(world);
  return it == rb.views.end() ? none : it->second;
}

// The red or green line under the button that asked: at when given, else
// the one the line answers already (the upgrade's button on the world page
// or in the rules pop-up).
void rulesSay(adminScene& s, std::string text, bool bad, std::optional<std::string> at = std::nullopt) {
  worldsTab& t = *s.worlds;
  t.tell(std::move(text), bad, at ? std::move(*at) : t.msgLine.at);
}

// The world's rules with the part open for it, if any.
std::optional<std::string> rulesPath(ruleBookState& rb, const std::string& world) {
  // An entry with an empty name counts as no open part: closing a part clears the name and leaves
  // the entry.
  auto part = rb.section.find(world);
  return worldCallPath(world, part == rb.section.end() || part->second.empty()
                                  ? std::string("/rules")
                                  : "/rules" + formQuery({{"section", {part->second}}}));
}

// POST "rules/upgrade" of one world; done gets the outcome.
void postRulesUpgrade(adminScene& s, const std::string& world, std::function<void(adminReply)> done) {
  auto path = worldCallPath(world, "/rules/upgrade");
  // The failure goes through done like one from the request, so callers need a single error path.
  // In a run over all worlds such a world counts as failed and the run goes on.
  if (!path) return done(std::unexpected(auth::Error{"console: this world's id cannot be asked for"}));
  s.callT(kRulesTimeout, "POST", *path, std::nullopt, std::move(done));
}

// The next world of an all-worlds run: one request in flight, the next sent
// when it completes. The world at each position is the one the list holds
// when its turn comes, so a list that reloads meanwhile is followed.
struct rulesUpgradeRun {
  // One line is added for each world that has answered, so the size is also the total in "1 of 3
  // failed".
  std::vector<std::string> lines;
  std::size_t at = 0;
  int failed = 0;
};
// Each reply calls this again with the same run, which the callback's shared pointer keeps alive
// between requests.
void rulesUpgradeNext(adminScene& s, std::shared_ptr<rulesUpgradeRun> run) {
  worldsTab& t = *s.worlds;
  // The list's size is read anew at each turn. It may have shrunk below the position meanwhile,
  // hence the test for greater as well as equal.
  if (run->at >= t.list.size()) {
    std::string all;
    for (std::size_t i = 0; i < run->lines.size(); ++i) all += (i ? "  |  " : "") + run->lines[i];
    // One failed world makes the whole line red, but the lines of the others are still in it.
    if (run->failed)
      rulesSay(s, fmt::format("Rules upgrade done, {} of {} failed:  {}", run->failed, run->lines.size(), all), true,
               "w.rulesall");
    else
      rulesSay(s, "Rules upgrade done:  " + all, false, "w.rulesall");
    // The flag is released here, at the end of the run; until then upgradeAllRulesAsk starts no
    // second one.
    ruleBookOf(t).allBusy = false;
    t.loadList(s);
    return;
  }
  const json& m = t.list[run->at];
  // Copied out of the list, because a reload during the request would leave m pointing at an entry
  // that is gone.
  const std::string id = js(inv::key(m, "id")), name = js(inv::key(m, "name"));
  postRulesUpgrade(s, id, [&s, run, name, alive = std::weak_ptr<char>(s.life)](adminReply r) {
    if (alive.expired()) return;
    if (!r) {
      // A world that fails adds its error to the lines and does not stop the run.
      run->lines.push_back(name + ": " + adminError(r.error()));
      ++run->failed;
    } else {
      const json up = jm(inv::key(*r, "upgraded"));
      run->lines.push_back(loose::flag(up, "already") ? name + ": already the standard"
                                                     : fmt::format("{}: {} changed", name, loose::whole(up, "changed")));
    }
    // The step has to come before the call, or the same world would be asked again without end.
    ++run->at;
    rulesUpgradeNext(s, run);
  });
}

void ruleDiffTable(worldsTab& t, pane& p, const std::string& id, const json& diffs) {
  std::vector<trow> rows;
  for (std::size_t i = 0; i < diffs.size() && i < kRuleDiffRows; ++i) {
    const json& d = diffs[i];
    rows.push_back({{{ruleName(d) + ruleSpeedTag(t, id, d)},
                     {ruleText(inv::key(d, "standard"))},
                     {ruleText(inv::key(d, "world")), colGold}}});
  }
  // With 75 differences the table has 60 rows and a last one saying "... and 15 more".
  if (diffs.size() > kRuleDiffRows)
    rows.push_back({{{fmt::format("... and {} more", diffs.size() - kRuleDiffRows)}, {}, {}}});
  p.table({"Rule", "Standard", "This world"}, {0.50, 0.24, 0.26}, rows);
}

}  // namespace

// Made on first use, so callers need no test for null. They all get the same object, and changes
// made through one reference are seen by the others.
ruleBookState& ruleBookOf(worldsTab& t) {
  if (!t.rules) t.rules = std::make_shared<ruleBookState>();
  return *t.rules;
}

// An empty result means the value could not be written. It cannot be confused with an empty JSON
// string, which comes out as two quotes.
std::string ruleJSON(const json& v) {
  std::string out;
  return ruleEncode(v, out) ? out : std::string();
}

std::string ruleText(const json& v) {
  std::string s = ruleJSON(v);
  if (s.size() <= kRuleShown) return s;
  // The cut starts at byte 45 and steps back while that byte continues a UTF-8 character: with a
  // character of two bytes at 44 and 45 it moves to 44 and leaves the whole character out.
  std::size_t n = kRuleCut;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // back to a character's start
  return s.substr(0, n) + "...";
}

std::string ruleName(const json& row) { return ruleWords(js(inv::key(row, "label")), js(inv::key(row, "path"))); }

// The first value says whether a standard was reported, the second whether the world has reached
// it. Version 5 with base 7 gives true and false; a missing or zero base gives false twice, so the
// second means nothing without the first.
std::pair<bool, bool> rulesUpToDate(const json& summary) {
  if (!summary.is_object() || summary.empty()) return {false, false};
  const std::int64_t base = loose::whole(summary, "base_version");
  if (base == 0) return {false, false};
  return {true, loose::whole(summary, "version") >= base};
}

void rulesDateTag(pane& p, const json& summary) {
  auto [reported, fresh] = rulesUpToDate(summary);
  // A world that reports no standard gets no tag, since a red one would claim more than is known.
  if (!reported) return;
  p.tag(fresh ? "rules up to date" : "rules out of date", fresh ? colGood : colBad);
}

std::string standardLine(const json& info) {
  const std::int64_t base = loose::whole(info, "base_version");
  if (base == 0) return "Current standard: not reported by this world's program.";
  return fmt::format("Current standard: version {}, revision 0.", base);
}

std::string rulesCompare(const json& info) {
  return fmt::format("This world: standard version {}, revision {}.\n", loose::whole(info, "version"),
                     loose::whole(info, "revision")) +
         standardLine(info);
}

// Collects each reason that holds, so several can stand together; an empty list means nothing
// waits, which is what waitingTag tests.
std::vector<std::string> waitingForUpdate(const json& m, const json& update) {
  std::vector<std::string> out;
  if (loose::flag(m, "rules_pending")) out.push_back("Changes to the rules are saved but wait for the world's next start.");
  if (loose::flag(update, "update_available"))
    out.push_back(
        "A newer program is available: this world runs an older one, so whatever the newer program adds is not in "
        "effect.");
  // A field that is absent and one that is an empty object count the same, as not reported.
  auto filled = [&](const char* k) {
    const json& o = inv::key(m, k);
    return o.is_object() && !o.empty();
  };
  // Missing fields are read as the sign of an old program just for a world that is online; one of
  // the three is enough.
  if (loose::flag(m, "online") && (!present(m, "max_castles") || !filled("queue_slots") || !filled("hunger")))
    out.push_back(
        "The world's program is too old to report or accept some settings (max castles, queue sizes, hunger): they "
        "cannot take effect until it is updated.");
  return out;
}

void waitingTag(pane& p, const json& m, const json& update) {
  if (!waitingForUpdate(m, update).empty()) p.tag("! waiting for an update", colGold);
}

std::string upgradeSentence(const std::string& name, const json& up) {
  if (loose::flag(up, "already")) return "The rules of " + name + " already are the current standard.";
  // The reply gives changed as a number but kept as a list, whose length is the count shown.
  return fmt::format(
      "The rules of {} were brought up to the current standard: {} rule(s) changed, {} edited on purpose kept. The "
      "world plays by them after its next start.",
      name, loose::whole(up, "changed"), loose::list(up, "kept").size());
}

// Reads the speed from the stored view, so a world whose rules have not been loaded counts as 1.
// Lower values become 1 as well, and callers can take 2 or more to mean a faster world.
std::int64_t ruleSpeed(worldsTab& t, const std::string& world) {
  const std::int64_t sp = wholeOf(jn(inv::key(jm(inv::key(storedRules(ruleBookOf(t), world), "info")), "speed")));
  return sp < 2 ? 1 : sp;
}

std::string ruleSpeedTag(worldsTab& t, const std::string& world, const json& row) {
  const std::int64_t sp = ruleSpeed(t, world);
  // Marks a rule just when it is scaled and the world is faster: at 3x the name ends in "[/3
  // speed]".
  return loose::flag(row, "scaled") && sp >= 2 ? fmt::format("  [/{} speed]", sp) : std::string();
}

std::string ruleSpeedNote(worldsTab& t, const std::string& world, const json& row) {
  const std::int64_t sp = ruleSpeed(t, world);
  if (!loose::flag(row, "scaled") || sp < 2) return "";
  // At 3x the text says the world plays 1/3 of the value, and that 12 hours need 36 hours' worth,
  // from 12 * sp.
  return fmt::format(
      "This is a time, and this world runs at {0}x: the world plays it at 1/{0} of the value written here. Multiply "
      "the time you want by {0} (to have 12 hours, write {1} hours' worth).",
      sp, 12 * sp);
}

// ---- loading and upgrading ----

void loadRules(adminScene& s, const std::string& world) {
  ruleBookState& rb = ruleBookOf(*s.worlds);
  auto path = rulesPath(rb, world);
  if (!path) {
    // The error is stored as if it were the view, because drawRules shows an error field in place
    // of the rules and would otherwise stay at "Loading...".
    rb.views[world] = {{"error", "This world's id cannot be asked for."}};
    return;
  }
  s.callT(kRulesTimeout, "GET", *path, std::nullopt, [&s, world, alive = std::weak_ptr<char>(s.life)](adminReply r) {
    if (alive.expired()) return;
    // Whatever was stored before stays on the screen until this replaces it, be it by rules or by
    // an error.
    ruleBookOf(*s.worlds).views[world] = r ? jm(*r) : json{{"error", adminError(r.error())}};
  });
}

void rulesButton(pane& p, adminScene& s, const std::string& world, bool enabled) {
  if (!notedButton(p, "View rules...", "w.rules", enabled)) return;
  s.worlds->togglePanel("rules");
  // The button also closes the panel, so the rules are asked for only when the toggle has left it
  // open.
  if (s.worlds->panel == "rules") loadRules(s, world);
}

// Loads the rules before asking, for a caller whose stored view may be old or absent, so that the
// question quotes current versions.
void upgradeRulesFresh(adminScene& s, const std::string& world, const std::string& name) {
  ruleBookState& rb = ruleBookOf(*s.worlds);
  auto path = rulesPath(rb, world);
  if (!path) return rulesSay(s, "This world's id cannot be asked for.", true);
  s.callT(kRulesTimeout, "GET", *path, std::nullopt,
          [&s, world, name, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            if (alive.expired()) return;
            // After a failed load no question is put, and the view stored before is left as it
            // was.
            if (!r) return rulesSay(s, adminError(r.error()), true);
            // Has to come before upgradeRulesAsk, which takes the versions for its question from
            // the stored view.
            ruleBookOf(*s.worlds).views[world] = jm(*r);
            upgradeRulesAsk(s, world, name);
          });
}

void upgradeRulesAsk(adminScene& s, const std::string& world, const std::string& name) {
  const json info = jm(inv::key(storedRules(ruleBookOf(*s.worlds), world), "info"));
  confirm("Bring the rules of \"" + name + "\" up to the current standard?\n\n" + rulesCompare(info) +
              "\n\nEvery rule takes the standard's value, except the ones an admin edited on purpose (they keep "
              "theirs). The old rules file is kept. The world plays by the new rules after its next start.",
          "Upgrade the rules", "danger", [&s, world, name, alive = std::weak_ptr<char>(s.life)] {
            if (alive.expired()) return;
            postRulesUpgrade(s, world, [&s, world, name, alive](adminReply r) {
              if (alive.expired()) return;
              if (!r) return rulesSay(s, adminError(r.error()), true);
              ruleBookState& rb = ruleBookOf(*s.worlds);
              rb.views[world] = jm(*r);
              rulesSay(s, upgradeSentence(name, jm(inv::key(*r, "upgraded"))), false);
              // The upgrade request names no part, unlike loadRules, so an open part is asked for
              // again to have its rules shown with their new values.
              if (auto part = rb.section.find(world); part != rb.section.end() && !part->second.empty()) loadRules(s, world);
            });
          });
}

void upgradeAllRulesAsk(adminScene& s) {
  worldsTab& t = *s.worlds;
  // With no worlds, or while a run is under way, the click does nothing.
  if (t.list.empty() || ruleBookOf(t).allBusy) return;
  auto run = std::make_shared<rulesUpgradeRun>();
  std::string names;
  for (const json& m : t.list) names += js(inv::key(m, "name")) + " (" + js(inv::key(m, "id")) + ")\n";
  confirm("Bring the rules of EVERY world up to the current standard?\n\n" + names +
              "\nEvery rule takes the standard's value, except the ones an admin edited on purpose. Each world's old "
              "rules file is kept, and each world plays by the new rules after its next start. A world that is "
              "offline, or an older program that does not know this, is reported and left as it is.",
          "Upgrade all", "danger", [&s, run, alive = std::weak_ptr<char>(s.life)] {
            // The flag is tested again and set at the answer, not when the question opens, so a
            // question that is dismissed does not leave it set.
            if (alive.expired() || ruleBookOf(*s.worlds).allBusy) return;
            ruleBookOf(*s.worlds).allBusy = true;
            rulesUpgradeNext(s, run);
          });
}

// ---- the pop-up ----

void drawRules(adminScene& s, pane& p, const json& m) {
  worldsTab& t = *s.worlds;
  const std::string id = js(inv::key(m, "id"));
  const std::string name = js(inv::key(m, "name"));
  p.h3("Rules of " + name);
  // A reference into the stored views, not a copy, so what the browser removes from the view
  // further down is gone from r as well.
  const json& r = storedRules(ruleBookOf(t), id);
  // Null means that no reply has been stored for this world yet, neither rules nor an error.
  if (r.is_null()) return p.dim("Loading...");
  // The error that loadRules stored ends the page here, since such a view has none of the fields
  // read below.
  if (std::string e = js(inv::key(r, "error")); !e.empty()) {
    p.textBlock(e, 14, colBad);
    return;
  }
  const json info = jm(inv::key(r, "info"));
  p.dim(fmt::format("Playing by {}, made from standard version {}, revision {}.", quoteText(js(inv::key(info, "name"))),
                    loose::whole(info, "version"), loose::whole(info, "revision")));
  if (const std::int64_t sp = loose::whole(info, "speed"); sp < 2)
    p.dim("Speed: the standard speed.");
  else
    p.textBlock(fmt::format("Speed: this world runs {} times faster than the standard (build, training and research "
                            "times, and production, follow it).",
                            sp),
                14, colGood);
  p.dim(standardLine(info));
  if (auto [reported, fresh] = rulesUpToDate(info); reported) {
    if (fresh)
      p.textBlock("This world's rules are made from the current standard.", 14, colGood);
    else {
      // Reached only when the version is below the base, so the difference is at least 1: version
      // 5 with base 7 is "2 version(s) behind".
      const std::int64_t v = loose::whole(info, "version"), base = loose::whole(info, "base_version");
      p.textBlock(fmt::format("This world's rules are made from version {}: {} version(s) behind the current standard "
                              "(version {}).",
                              v, base - v, base),
                  14, colBad);
    }
  }
  if (loose::flag(r, "pending_restart")) {
    p.tag("CHANGES WAIT FOR THE NEXT START", colGold);
    p.nl();
    p.dim("The rules file has changes the running world has not loaded yet: the world plays by them after its next "
          "start.");
  }
  // Signed in without two-factor the rule book is read only: its changes
  // are greyed, why said here above the browser.
  const std::string refused = s.changeRefusal();
  // A world marked as scheduled gets no upgrade button.
  if (!loose::flag(m, "scheduled") &&
      notedButton(p, "Bring these rules up to the current standard...", "w.rule.upgrade", refused.empty())) {
    // Set before the question because rulesSay, when given no place, answers under the button
    // recorded here.
    t.msgLine.from("w.rule.upgrade");
    upgradeRulesAsk(s, id, name);
  }
  p.nl();
  if (!refused.empty()) p.dim(refused);
  // The upgrade's answer stands here, above the long rule browser.
  t.drawStatusAt(p, "w.rule.upgrade");
  // The entry exists at this point, as a missing one returned at "Loading..." above, so the
  // brackets add nothing to the map.
  drawRuleBrowser(s, p, id, ruleBookOf(t).views[id]);
  // The browser may have asked for another part: the reply stays in place until it comes.
  const json& diffs = inv::key(r, "saved_differences");
  if (diffs.is_array() && !diffs.empty()) {
    p.body(fmt::format("{} rule(s) differ from the standard:", diffs.size()));
    ruleDiffTable(t, p, id, diffs);
  } else {
    p.textBlock("The saved rules are the standard's.", 14, colGood);
  }
  if (const json& over = inv::key(r, "overrides"); over.is_array() && !over.empty()) {
    std::string all;
    for (const json& o : over) all += (all.empty() ? "" : ", ") + js(o);
    p.dim("Edited on purpose (kept when the world is brought up to a newer standard): " + all);
  }
  if (loose::flag(r, "can_edit")) {
    p.h3("Change a rule");
    p.dim("Click a rule in the list above to change it in a window, or name one by its path.");
    if (notedButton(p, "Change a rule by its path...", "w.rule.bypath", refused.empty())) {
      // The note belongs to the rule clicked last and would be out of place in a window opened for
      // a path yet to be typed.
      ruleBookOf(t).editNote.clear();
      // Passing false for fixed makes the window draw an empty path field, and there is no
      // standard to offer because no rule has been named.
      openRuleEdit(s, id, "", "", false, std::nullopt);
    }
  } else {
    p.dim("This world keeps no rules file, so its rules cannot be edited from here.");
  }
}

}  // namespace qm::desk
