/*
 * Runs the update and restart side of a world's page: it fetches the update records, words and
 * draws them as a box, and sends the orders given from that box. The shared state is the updateTab
 * held by the worlds tab, with one detailed record for the world shown and a map of listed records
 * for the others. Clicks lead to a dialog, the dialog to a POST, and the reply goes back into the
 * tab, where the next drawing picks it up. Replies can arrive after another world was chosen, so
 * the handlers compare the world they asked for with the one now shown. While an update or its
 * progress is under way, the tick asks again on a fixed rhythm. installUpdates has to run first,
 * since it hooks these functions in and arranges for the tab's state to exist.
 */
#include "internal/desk/console/ops/update.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/ops/progress.h"
#include "internal/desk/console/ops/words.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/duration.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kUpdTimeout{45};
constexpr std::chrono::milliseconds kUpdPoll{2000};
constexpr const char* kUpdListPath = "/api/admin/worlds/update";

// Wall-clock time, because it is compared with "start_at" and "began" from the records; the
// pollers use their own clock.
std::int64_t updNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Rounds down to the whole second for times before 1970 too: -1 ms gives second -1 (23:59:59),
// where plain division would give 0.
std::tm updUtcTm(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

bool updEndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Null until the worlds tab exists and its update state was made. Callers test the result, and
// reply handlers fetch it anew instead of keeping a pointer across a call.
updateTab* updTabOf(adminScene& s) { return s.worlds && s.worlds->upd ? s.worlds->upd.get() : nullptr; }

// The world's name for a line that cannot go on its page.
std::string updWorldLabel(adminScene& s, const std::string& world) {
  auto it = s.worldName.find(world);
  return it != s.worldName.end() && !it->second.empty() ? it->second : world;
}

// The page's status line when world is still shown, else the console's.
void updSay(adminScene& s, const std::string& world, std::string text, bool bad) {
  if (s.worlds && s.worlds->sel == world) return pageLine(s, std::move(text), bad);
  s.say(updWorldLabel(s, world) + ": " + text, bad);
}

// A plain dialog that only tells: either button closes it.
void updTell(std::string text) { confirm(text, "OK", "", {}); }

// Hands on a reference obtained from the record, so the record has to outlive its use.
const json& updateObj(const json& record) { return inv::key(record, "update"); }

// The reply of a cancel or an abandon: the box's record, only while the
// world it was for is still shown (a late reply leaves another box alone).
void takeRecord(adminScene& s, const std::string& world, const json& reply) {
  // Both the page's selection and the box's own world must match: the selection can move on before
  // loadUpdate has switched the box.
  updateTab* u = updTabOf(s);
  if (!u || !s.worlds || s.worlds->sel != world || u->world != world) return;
  u->info = jm(reply);
  u->err.clear();
}

// POST world's rest without a body; then: the reply in the box, and the
// list again for an abandon.
void orderChange(adminScene& s, const std::string& world, const char* rest, bool reloadList) {
  // No path comes back for an id that cannot be put into one; nothing is sent then and the user is
  // told.
  auto path = worldCallPath(world, rest);
  if (!path) return updSay(s, world, "This world's id cannot be asked for.", true);
  // world and reloadList are captured by value, as the reply comes long after this function has
  // returned.
  s.callT(kUpdTimeout, "POST", *path, std::nullopt, whileConsole(s, [world, reloadList](adminScene& s, adminReply r) {
            if (!r) return updSay(s, world, adminError(r.error()), true);
            takeRecord(s, world, *r);
            if (reloadList) loadUpdateList(s);
          }));
}

// Ends an order that is still in its warning time. The reply's record is enough to refresh the
// box, so the list is not asked for again.
void askCancel(adminScene& s, const std::string& world, const std::string& name) {
  confirm("Cancel the planned update of \"" + name + "\"?\n\nThe players are told that the world stays up.",
          "Cancel the update", "danger",
          whileConsole(s, [world](adminScene& s) { orderChange(s, world, "/update/cancel", false); }));
}

// Takes the same path as giving up, "/update/abandon", but is offered while the order merely waits
// and no update is running; just the wording differs.
void askTakeBack(adminScene& s, const std::string& world, const std::string& name) {
  confirm("Take back the order waiting for \"" + name +
              "\"'s machine?\n\nThe world keeps running as it is. After this a new update can be asked for.",
          "Take it back", "danger",
          whileConsole(s, [world](adminScene& s) { orderChange(s, world, "/update/abandon", true); }));
}

// For an update already shown as running. The text warns that the machine may carry on, since the
// order is withdrawn here and not on the machine.
void askGiveUp(adminScene& s, const std::string& world, const std::string& name) {
  confirm("Give up on the update of \"" + name +
              "\"?\n\nThe order is taken back and the update is shown as failed, so a new one can be asked for. The "
              "world keeps running as it is. If the machine is already in the middle of the update, it carries on "
              "to the end by itself.",
          "Give up", "danger", whileConsole(s, [world](adminScene& s) { orderChange(s, world, "/update/abandon", true); }));
}

void loadAgentLog(adminScene& s, const std::string& world) {
  auto path = worldCallPath(world, "/agent-log");
  // Says nothing here: loadUpdate has already put the message for such an id into the box.
  if (!path) return;
  s.callT(kUpdTimeout, "GET", *path, std::nullopt, whileConsole(s, [world](adminScene& s, adminReply r) {
            updateTab* u = updTabOf(s);
            if (!u || u->world != world) return;  // the box shows another world by now
            if (!r) {
              // The old log goes, so that the error does not stand beside lines from an earlier
              // answer.
              u->log.reset();
              u->logErr = adminError(r.error());
              return;
            }
            u->log = jm(*r);
            u->logErr.clear();
          }));
}

// The box while the state is "updating": phase and bar, the order's age, and a way to give up. pct
// is clamped to 0 to 100, so a stray value cannot push the bar past its ends.
void drawUpdating(adminScene& s, pane& p, const std::string& world, const std::string& name, const json& record,
                  const json& up) {
  const std::int64_t pct = std::clamp<std::int64_t>(loose::whole(up, "pct"), 0, 100);
  p.textBlock(updatingLine(up), 14, colGood);
  p.meter(double(pct) / 100.0, p.w - 10, colGood);
  p.nl();
  const std::int64_t began = wholeOf(jn(inv::key(up, "began")));
  // A missing start gives 0, and so does a start ahead of this computer's clock, which would
  // otherwise make a negative age.
  const std::int64_t since = began > 0 ? std::max<std::int64_t>(0, (updNowMs() - began) / 1000) : 0;
  p.dim("Ordered " + fmtDur(since) + " ago.   The machine's agent last asked for orders: " + agentAge(record) + ".");
  // Little progress after a minute is taken as an order not picked up: 3% after 90 s shows the
  // warning, 3% after 40 s or 6% after 90 s does not.
  if (pct <= 5 && since > 60)
    p.textBlock(
        "The machine has not picked the order up yet. If its agent is not asking for orders, it is stopped or too "
        "old to update; the world itself keeps running as it was.",
        14, colBad);
  if (notedButton(p, "Give up on this update...", "up.giveup", s.changeRefusal().empty(), "danger"))
    askGiveUp(s, world, name);
  p.nl();
}

// A link whose rectangle the kit notes while it records (links report none
// of their own); drawn at the start of a row.
bool updNotedLink(pane& p, const std::string& label, const char* note) {
  // The position is read before the link is drawn, because drawing can move the cursor and the
  // note needs the place where the link began.
  const double x = p.cx, y = p.cy;
  const bool hit = p.link(label);
  if (kit.recording) kit.note(note, p.abs(x, y - p.cy, textWidth(label, 14) + 4, paneLinkH));
  return hit;
}

// Draws the machine's line, the trail and the log below the state. The tab is dereferenced without
// a test, so the caller must have checked it, as drawUpdate does.
void drawUpdateDetails(adminScene& s, pane& p, const std::string& world, const json& record, const json& up) {
  updateTab& u = *updTabOf(s);
  if (std::string m = machineLine(record); !m.empty()) p.dim(m);
  const json& trail = inv::key(up, "trail");
  if (trail.is_array() && !trail.empty()) {
    const std::string label =
        u.showTrail ? std::string("Hide what happened") : fmt::format("Show what happened ({} lines)", trail.size());
    // The label was chosen before the click, so it changes with the next frame, while the lines
    // below it open or close in this one.
    if (updNotedLink(p, label, "up.trail")) u.showTrail = !u.showTrail;
    p.nl();
    if (u.showTrail) {
      p.dim("Newest first.");
      for (const std::string& l : trailLines(up)) p.dim(l);
    }
  }
  const std::int64_t logAt = wholeOf(jn(inv::key(record, "agent_log_at")));
  // Without a time of sending there is no log to offer, so the link is left out.
  if (logAt <= 0) return;
  const std::string label = u.showLog ? std::string("Hide the machine's log")
                                      : "Show the machine's own log (sent " + utcSeconds(logAt) + " UTC)";
  if (updNotedLink(p, label, "up.log")) {
    u.showLog = !u.showLog;
    // Asks again at each opening, so a log read earlier is renewed. Until the answer comes the
    // earlier one is drawn, or nothing if there was none.
    if (u.showLog) loadAgentLog(s, world);
  }
  p.nl();
  if (!u.showLog) return;
  if (!u.logErr.empty()) {
    p.textBlock(u.logErr, 14, colBad);
    return;
  }
  if (!u.log) return;
  p.dim("Sent " + utcDateSeconds(wholeOf(jn(inv::key(*u.log, "at")))) + " UTC: " + js(inv::key(*u.log, "why")));
  for (const std::string& l : logLines(*u.log)) p.dim(l);
}

}  // namespace

// Without a worlds tab the line is dropped silently; updSay picks the console's line in that case.
void pageLine(adminScene& s, std::string text, bool bad, std::string at) {
  if (s.worlds) s.worlds->tell(std::move(text), bad, std::move(at));
}

updateTab::updateTab() {
  // Both ask again 2 s after the last ask, after a failure as well.
  rec.period = rec.longest = kUpdPoll;
  lst.period = lst.longest = kUpdPoll;
}

// Busy covers the warning time as well as the update itself. The record is polled in both, and the
// reason why no update is possible stays hidden.
bool updateBusy(const json& record) {
  const std::string st = js(inv::key(updateObj(record), "state"));
  return st == "warning" || st == "updating";
}

bool updateBusy(const std::optional<json>& record) { return record && updateBusy(*record); }

bool hasProgress(const json& record) { return !inv::key(record, "progress").is_null(); }

// Decides whether tickUpdate keeps asking for the list: either the run over all worlds is going,
// or at least one listed world is busy or has progress to show.
bool updateTab::listBusy() const {
  if (loose::flag(all, "running")) return true;
  for (const auto& [id, r] : byWorld)
    if (updateBusy(r) || hasProgress(r)) return true;
  return false;
}

// ---- texts ----

std::string utcSeconds(std::int64_t ms) {
  const std::tm tm = updUtcTm(ms);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string utcDateSeconds(std::int64_t ms) {
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  const std::tm tm = updUtcTm(ms);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// An empty version reads "unknown". For an offline world the offline remark replaces the verdict
// on updates, though the colour still follows "update_available".
lineLook versionLine(const json& record) {
  auto orUnknown = [&](const char* k) {
    std::string v = js(inv::key(record, k));
    return v.empty() ? std::string("unknown") : v;
  };
  const bool available = loose::flag(record, "update_available");
  std::string t = "Running: " + orUnknown("running") + "     Available: " + orUnknown("available");
  if (loose::flag(record, "online"))
    t += available ? "     UPDATE AVAILABLE" : "     up to date";
  else
    t += "     (the world is offline: what it runs is not known)";
  return {t, available ? colGold : colDim};
}

// The sentence for the states that have one. "updating" and unknown states give an empty text,
// which drawUpdate takes as nothing to draw; it handles "updating" before asking here. Any kind
// but "restart" is worded as an update.
lineLook stateLine(const json& up, std::int64_t now) {
  const std::string st = js(inv::key(up, "state"));
  const std::string kind = js(inv::key(up, "kind")) == "restart" ? "restart" : "update";
  const std::string ended = stampOf(inv::key(up, "ended"));
  const std::string note = js(inv::key(up, "note"));
  if (st == "done") return {"The last " + kind + " finished " + ended + ": " + note, colDim};
  if (st == "failed") return {"The last " + kind + " FAILED " + ended + ": " + note, colBad};
  if (st == "rolled_back") return {"The last " + kind + " was ROLLED BACK " + ended + ": " + note, colBad};
  if (st == "cancelled") return {"The last planned update was cancelled.", colDim};
  if (st == "warning") {
    const std::int64_t start = wholeOf(jn(inv::key(up, "start_at")));
    // Whole seconds, never below 0: once the start has passed but the record still says "warning",
    // the line reads as starting now.
    const std::int64_t left = std::max<std::int64_t>(0, (start - now) / 1000);
    return {fmt::format("A {} is planned: the players were warned, and the {} starts at {} UTC (in {}).", kind, kind,
                        utcSeconds(start), fmtDur(left)),
            colGood};
  }
  return {"", colDim};
}

// The part of the warning time already used, for the meter. With 10 minutes of warning and 150 s
// left it is 1 - 150/600 = 0.75. The clamp covers a clock that makes the time left longer than the
// whole warning.
std::optional<double> warningShare(const json& up, std::int64_t now) {
  const double whole = jn(inv::key(up, "minutes")) * 60;
  // Written as a negation so that a NaN is refused along with 0 and negative values; this also
  // keeps the division below from dividing by zero.
  if (!(whole > 0)) return std::nullopt;
  const std::int64_t start = wholeOf(jn(inv::key(up, "start_at")));
  const double left = double(std::max<std::int64_t>(0, (start - now) / 1000));
  return std::clamp(1 - left / whole, 0.0, 1.0);
}

std::string agentAge(const json& record) {
  const double secs = jn(inv::key(record, "agent_seen_secs"));
  // A negative count stands for an agent that has not asked at all, so it must not reach fmtDur.
  if (secs < 0) return "not since this server started";
  return fmtDur(wholeOf(secs)) + " ago";
}

// Sums up what the agent reported about its machine, leaving out what it did not send. Without a
// report, versions 1 to 4 get an explanation instead, and in other cases the text is empty and no
// line is drawn.
std::string machineLine(const json& record) {
  const json& info = inv::key(record, "agent_info");
  const std::int64_t version = loose::whole(record, "agent_version");
  if (!info.is_object() || info.empty()) {
    if (version >= 1 && version <= 4)
      return fmt::format(
          "The machine's agent is version {}: it does not report its machine's health or its log. The next update "
          "that reaches it brings the newer agent.",
          version);
    return "";
  }
  std::vector<std::string> parts;
  if (version > 0) parts.push_back(fmt::format("agent version {}", version));
  // contains has to come first: reading a missing key of a const json object with [] is undefined.
  // A null counts as not reported.
  auto has = [&](const char* k) { return info.contains(k) && !info[k].is_null(); };
  // The number must also be made of digits alone, so a text with a sign, blanks or a unit is left
  // out instead of being shown as a wrong duration.
  if (has("up"))
    if (auto up = atoiTrim(js(info["up"])); up && js(info["up"]).find_first_not_of("0123456789") == std::string::npos)
      parts.push_back("machine up " + fmtDur(*up));
  if (has("load")) parts.push_back("load " + js(info["load"]));
  if (has("disk_mb")) parts.push_back("disk free " + js(info["disk_mb"]) + " MB");
  if (has("mem_mb")) parts.push_back("memory free " + js(info["mem_mb"]) + " MB");
  if (has("done")) parts.push_back("last order done " + js(info["done"]));
  std::string t = "The machine: ";
  for (std::size_t i = 0; i < parts.size(); ++i) t += (i ? ", " : "") + parts[i];
  return t + ".";
}

std::string updatingLine(const json& up) {
  const std::int64_t pct = std::clamp<std::int64_t>(loose::whole(up, "pct"), 0, 100);
  std::string phase = js(inv::key(up, "phase"));
  if (phase.empty()) phase = "Working";
  return fmt::format("{}: {}%  -  {}", js(inv::key(up, "kind")) == "restart" ? "Restarting" : "Updating", pct, phase);
}

// Up to 30 entries from the end of the trail, newest first. Of 35 entries those at index 34 down
// to 5 are returned.
std::vector<std::string> trailLines(const json& up) {
  std::vector<std::string> out;
  const json& trail = inv::key(up, "trail");
  if (!trail.is_array()) return out;
  // i stands one past the entry it reads; an unsigned index counted down to 0 itself would wrap
  // around and never end the loop.
  for (std::size_t i = trail.size(); i > 0 && out.size() < 30; --i) {
    const json& e = trail[i - 1];
    out.push_back(utcSeconds(wholeOf(jn(inv::key(e, "at")))) + "  " + js(inv::key(e, "text")));
  }
  return out;
}

// The last 40 lines, newest first: "a\nb\n" becomes "b", "a". Newlines at the end are removed
// beforehand, as they would turn into blank lines at the top; blank lines inside the log stay.
std::vector<std::string> logLines(const json& log) {
  std::string text = js(inv::key(log, "text"));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t from = 0;
  for (;;) {
    std::size_t nl = text.find('\n', from);
    // The last line has no newline after it and runs to the end of the text.
    lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  std::vector<std::string> out;
  for (std::size_t i = lines.size(); i > 0 && out.size() < 40; --i) out.push_back(lines[i - 1]);
  return out;
}

// Accepts 0 to 1440, where 0 means right away. The range is tested before the cast, so a huge
// number cannot be cut down to a valid one.
std::optional<int> readMinutes(std::string_view text) {
  auto n = atoiTrim(text);
  if (!n || *n < 0 || *n > 1440) return std::nullopt;
  return int(*n);
}

// Updating to the same program is allowed, but the extra paragraph says that it amounts to a
// restart.
std::string updateAskText(std::string_view name, bool available) {
  std::string t = "Update the server of \"" + std::string(name) +
                  "\"?\n\nThe players are warned in the Help chat, then the world restarts with the new program (it "
                  "is back in a few minutes). If the new program does not come up, the machine puts the old one and "
                  "the world's data back by itself.\n\nHow many minutes of warning? Type 0 to update right away (1 to "
                  "1440 minutes).";
  if (!available)
    t += "\n\nThe world already runs the program this server has: updating it again restarts it with the same program.";
  return t;
}

std::string restartAskText(std::string_view name) {
  return "Restart the world \"" + std::string(name) +
         "\"?\n\nThe players are warned in the Help chat, then the world stops (it saves), starts again and is back "
         "in a minute or two. No program is changed: this is how a changed rule takes effect.\n\nHow many minutes of "
         "warning? Type 0 to restart right away (1 to 1440 minutes).";
}

// The wording follows the end of the path, so any path not ending in "/restart" reads as an
// update. With 5 minutes the text says "planned", with 0 it says "ordered".
std::string orderDoneText(std::string_view path, std::string_view label, int minutes) {
  const char* word = updEndsWith(path, "/restart") ? "Restart" : "Update";
  if (minutes > 0)
    return fmt::format("{} of {} planned: the players were warned, it starts in {} minute(s).", word, label, minutes);
  return fmt::format("{} of {} ordered: the world restarts now.", word, label);
}


// ---- orders ----

namespace {

// Common road of both orders: ask for the minutes, check them, post. rest is kept as a bare
// pointer until the dialog is answered, so it must be a string literal or live as long.
void askOrder(adminScene& s, const std::string& world, const std::string& name, const std::string& text,
              const char* ok, const char* kind, const char* rest) {
  askMinutes(text, ok, kind, whileConsole(s, [world, name, rest](adminScene& s, bool yes, const std::string& typed) {
               if (!yes) return;
               auto n = readMinutes(typed);
               if (!n) return updSay(s, world, kBadMinutes, true);
               // The minutes go along twice: in the body for the server, and as a number for the
               // sentence shown on success.
               postUpdateBody(s, world, rest, {{"minutes", *n}}, *n, name);
             }));
}

}  // namespace

void updateAsk(adminScene& s, const std::string& world, const std::string& name, bool available) {
  askOrder(s, world, name, updateAskText(name, available), "Update", "good", "/update");
}

void restartAsk(adminScene& s, const std::string& world, const std::string& name) {
  askOrder(s, world, name, restartAskText(name), "Restart", "danger", "/restart");
}

// Sends an order and reports the outcome. The label is captured with the world, so the message
// names what the user confirmed even if another page is open when the reply comes.
void postUpdateBody(adminScene& s, const std::string& world, const std::string& rest, json body, int minutes,
                    const std::string& label) {
  auto path = worldCallPath(world, rest);
  if (!path) return updSay(s, world, "This world's id cannot be asked for.", true);
  s.callT(kUpdTimeout, "POST", *path, std::move(body),
          whileConsole(s, [world, rest, minutes, label](adminScene& s, adminReply r) {
            if (!r) {
              // Told twice on purpose: the status line is easily overlooked, while the dialog has
              // to be closed and says that the order did not start.
              const std::string why = adminError(r.error());
              updSay(s, world, why, true);
              return updTell(std::string(kOrderNotStarted) + "\n\n" + why);
            }
            // Replies to other paths are not taken as a world's record, so they leave the box
            // alone.
            if (updEndsWith(rest, "/update") || updEndsWith(rest, "/restart")) takeRecord(s, world, *r);
            updSay(s, world, orderDoneText(rest, label, minutes), false);
            if (s.worlds) s.worlds->loadList(s);
          }));
}

// ---- loading ----

void loadUpdateList(adminScene& s) {
  updateTab* u = updTabOf(s);
  if (!u) return;
  // The number from begin travels with the call and is handed to accept, which decides whether
  // this answer still counts.
  const std::uint64_t n = u->lst.begin(poller::clock::now(), kUpdListPath);
  s.callT(kUpdTimeout, "GET", kUpdListPath, std::nullopt, whileConsole(s, [n](adminScene& s, adminReply r) {
            updateTab* u = updTabOf(s);
            // accept comes before the test of the reply, so that the poller hears of failures as
            // well.
            if (!u || !u->lst.accept(n, r.has_value()) || !r) return;  // a failure keeps the old list
            // Built aside and then swapped in whole, so worlds missing from the new answer
            // disappear. If an id occurs twice the later entry wins.
            std::map<std::string, json> by;
            for (const json& w : ja(inv::key(*r, "worlds"))) {
              const std::string id = js(inv::key(w, "world"));
              by[id] = w.is_object() ? w : json::object();
            }
            u->byWorld = std::move(by);
            u->all = jm(inv::key(*r, "all"));
          }));
}

// Points the box at a world and asks for its record. For the same world the old record stays on
// view until the answer comes, and the opened trail or log stays open.
void loadUpdate(adminScene& s, const std::string& world) {
  updateTab* u = updTabOf(s);
  if (!u) return;
  if (world != u->world) {
    u->showTrail = false;
    u->showLog = false;
    u->log.reset();
    u->logErr.clear();
    // The last world's record must not stand for this one until its own
    // arrives: a restart asked from it would name one world and go to another.
    u->info.reset();
    u->err.clear();
  }
  // Set before the path is checked: drawUpdate shows an error just for the world it belongs to, so
  // the message below would otherwise stay hidden.
  u->world = world;
  auto path = worldCallPath(world, "/update");
  if (!path) {
    u->info.reset();
    u->err = "This world's id cannot be asked for.";
    return;
  }
  const std::uint64_t n = u->rec.begin(poller::clock::now(), *path);
  s.callT(kUpdTimeout, "GET", *path, std::nullopt, whileConsole(s, [world, n](adminScene& s, adminReply r) {
            updateTab* u = updTabOf(s);
            if (!u || !u->rec.accept(n, r.has_value())) return;
            // A record for a world that is no longer shown goes nowhere.
            if (!s.worlds || s.worlds->sel != world || u->world != world) return;
            if (!r) {
              // Unlike the list, a failed record is removed, and the box shows the error in its
              // place.
              u->info.reset();
              u->err = adminError(r.error());
              return;
            }
            u->info = jm(*r);
            u->err.clear();
          }));
}

// Asks for more while something is moving, and stays quiet otherwise. The record and the list are
// judged separately, so another world's update keeps the list fresh whichever page is open.
void tickUpdate(adminScene& s) {
  updateTab* u = updTabOf(s);
  if (!u) return;
  const auto now = poller::clock::now();
  // s.worlds needs no test of its own: updTabOf returns null without it.
  const std::string& sel = s.worlds->sel;
  if (!sel.empty() && u->world == sel && u->info && (updateBusy(*u->info) || hasProgress(*u->info)))
    if (auto path = worldCallPath(sel, "/update"); path && u->rec.due(now, *path)) loadUpdate(s, sel);
  if (u->listBusy() && u->lst.due(now, kUpdListPath)) loadUpdateList(s);
}

// Prefers the box's detailed record and falls back on the list, then on an empty object. A copy is
// returned, so the caller may keep it while later replies replace the tab's data.
json updateOf(adminScene& s, const std::string& world) {
  updateTab* u = updTabOf(s);
  if (!u) return json::object();
  if (u->world == world && u->info) return *u->info;
  auto it = u->byWorld.find(world);
  return it != u->byWorld.end() ? it->second : json::object();
}

json updateAll(adminScene& s) {
  updateTab* u = updTabOf(s);
  return u ? u->all : json::object();
}

// ---- the box ----

void drawUpdate(adminScene& s, pane& p, const std::string& world, const std::string& name) {
  // Draws nothing until the world's own record has arrived, apart from an error that belongs to
  // it, and nothing for a world that is not "managed".
  updateTab* u = updTabOf(s);
  if (!u) return;
  if (u->world != world || !u->info) {
    if (!u->err.empty() && u->world == world) p.dim("Server program: " + u->err);
    return;
  }
  const json record = *u->info;  // a copy: a button's completion may replace info
  if (!loose::flag(record, "managed")) return;
  p.h3("Server program");
  const json& progress = inv::key(record, "progress");
  drawStepProgress(p, progress.is_object() ? progress : json::object());
  const lineLook ver = versionLine(record);
  if (loose::flag(record, "update_available"))
    p.label(ver.text, ver.colour);
  else
    p.dim(ver.text);
  p.nl();

  const json& up = updateObj(record);
  const std::string st = js(inv::key(up, "state"));
  const bool busy = st == "warning" || st == "updating";
  const std::int64_t now = updNowMs();
  // Has to come first, since stateLine gives no text for this state and the box would stay empty.
  if (st == "updating") {
    drawUpdating(s, p, world, name, record, up);
  } else if (const lineLook line = stateLine(up, now); !line.text.empty()) {
    p.textBlock(line.text, 14, line.colour);
    if (st == "warning") {
      // No meter when the record gives no warning time above 0; the sentence and the cancel button
      // are still drawn.
      if (auto share = warningShare(up, now)) {
        p.meter(*share, p.w - 10, colGold);
        p.nl();
      }
      if (notedButton(p, "Cancel the planned update", "up.cancel", s.changeRefusal().empty(), "danger"))
        askCancel(s, world, name);
      p.nl();
    }
  }
  const bool waiting = loose::flag(record, "order_waiting");
  // Left out while busy, because those states have their own way back: cancelling during the
  // warning and giving up during the update.
  if (waiting && !busy) {
    p.dim("The machine's agent last asked for orders: " + agentAge(record) + ".");
    if (notedButton(p, "Take back the waiting order...", "up.takeback", s.changeRefusal().empty(), "danger"))
      askTakeBack(s, world, name);
    p.nl();
  }
  drawUpdateDetails(s, p, world, record, up);
  p.nl();

  // The restart dialogs use the name in the record itself, so the name asked about comes from the
  // same record as the right to restart.
  const std::string recName = js(inv::key(record, "name"));
  // Restarts and updates are for the world's Server Admins.
  // (Signed in without two-factor they are greyed too; the world's page says
  // why where it opens.)
  const bool admin = worldRefusal(s, world).empty();
  if (loose::flag(record, "can_restart")) {
    if (notedButton(p, "Restart world...", "up.restart", admin)) restartAsk(s, world, recName);
    if (notedButton(p, "Restart without a backup...", "up.restartnb", admin, "danger"))
      noBackupAsk(s, world, recName, "restart");
  } else if (std::string why = js(inv::key(record, "restart_reason")); !why.empty() && !busy && !waiting) {
    p.nl();
    p.dim("Restart: " + why);
  }
  const bool available = loose::flag(record, "update_available");
  if (loose::flag(record, "supported")) {
    // The update can be asked for even when the same program is already running; the button is
    // then drawn plain instead of green.
    if (notedButton(p, "Update server...", "up.update", admin, available ? "good" : ""))
      updateAsk(s, world, name, available);
    if (notedButton(p, "Update without a backup...", "up.updatenb", admin, "danger"))
      noBackupAsk(s, world, name, "update");
  } else if (std::string why = js(inv::key(record, "reason")); !why.empty() && !busy) {
    p.nl();
    p.dim(why);
  }
  p.nl();
  // Explains greyed buttons: shown when changes are allowed in general but not for this world, and
  // when there was at least one such button to explain.
  if (s.changeRefusal().empty() && !admin && (loose::flag(record, "can_restart") || loose::flag(record, "supported")))
    p.dim("A Server Moderator only reads: ask a Server Admin of this world.");
}

// Fills the hooks through which the worlds pages reach this code, and registers the step that
// gives a scene its update state. An existing state is kept, so running the step again does not
// lose records or the pollers' rhythm.
void installUpdates() {
  worldsLater.loadUpdateList = loadUpdateList;
  worldsLater.loadUpdate = loadUpdate;
  worldsLater.tickUpdate = tickUpdate;
  worldsLater.updateOf = updateOf;
  worldsLater.updateAll = updateAll;
  worldsLater.startUpdateAll = startUpdateAll;
  worldsLater.drawUpdate = drawUpdate;
  addAreaRecords([](adminScene& s) {
    if (s.worlds && !s.worlds->upd) s.worlds->upd = std::make_shared<updateTab>();
  });
}

}  // namespace qm::desk
