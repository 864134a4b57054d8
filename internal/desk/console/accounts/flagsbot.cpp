// The automation watch: the last section of the Flags tab. Its mode and the
// twelve numbers of the scoring and the strikes are the login server's; this
// section reads and writes them, and lists the accounts the watch deals with.
#include <fmt/core.h>

#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/accounts/flagsdone.h"
#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

using nlohmann::json;
using loose::flag;
using loose::whole;

constexpr auto kBotTimeout = std::chrono::seconds(45);
constexpr const char* kBotPath = "/api/admin/watch/bot";

// mode does double duty: postMode sends it to the server as it stands, and drawBot appends it to
// "bw.mode." for the button's id. kind is handed to notedButton as the style.
struct botMode {
  const char* mode;
  const char* button;
  const char* kind;
};
constexpr botMode kModes[] = {{"monitor", "Monitor", ""}, {"enforce", "Enforce", "danger"}, {"off", "Off", ""}};

// The typed numbers by key; none when one of them is not a whole number.
std::optional<json> typedNumbers() {
  // One unreadable field voids the whole set, so drawBot gets no value and a partial set is never
  // posted.
  json out = json::object();
  for (const botField& f : botFields) {
    auto n = wholeNumber(kit.value(f.id));
    if (!n) return std::nullopt;
    out[f.key] = *n;
  }
  return out;
}

std::string modeOf(const json& reply) { return js(inv::key(inv::key(reply, "settings"), "mode")); }

// Sends the mode alone, so numbers typed but not saved stay out of the request. The callback then
// runs readBot, whose accepted reply refills the twelve fields from the server, so the mode line
// and the buttons follow the server's answer and not the click.
void postMode(adminScene& s, const std::string& mode) {
  s.callT(kBotTimeout, "POST", kBotPath, json{{"mode", mode}},
          posted(s.flags, flagsBotLine, "The mode is now " + mode + ".",
                 [&s](flagsTab& t, const json&) { t.readBot(s); }));
}

// Saves the numbers typed when the button was pressed with the mode of the
// last reply: a save of the numbers never switches the mode by itself.
void saveNumbers(adminScene& s, json numbers, const std::string& mode) {
  numbers["mode"] = mode;
  s.callT(kBotTimeout, "POST", kBotPath, std::move(numbers),
          posted(s.flags, flagsBotLine, "The numbers are saved. They count at the next minute."));
}

}  // namespace

// One row drives three places: drawBot draws the input in this order, readBot fills it from
// settings under the key, and typedNumbers posts it under the same key. A key must therefore match
// the server's name for both reading and writing.
const std::array<botField, 12> botFields = {{
    {"bw.vol", "Commands in an hour that are a lot", "volume_hour"},
    {"bw.awake", "Busy hours of the last 24 that mean never resting", "awake_hours"},
    {"bw.fast", "Share of gaps faster than a click (%)", "fast_percent"},
    {"bw.even", "Share of gaps as even as a timer (%)", "regular_percent"},
    {"bw.pts", "Points that flag an account (of 7)", "points"},
    {"bw.wait", "Minutes a check may wait while commands keep coming", "wait_minutes"},
    {"bw.ref", "Refused commands that count as ignoring it", "refused_limit"},
    {"bw.wrong", "Wrong answers that are a strike", "wrong_limit"},
    {"bw.l1", "First lock (minutes)", "lock1_minutes"},
    {"bw.l2", "Second lock (minutes)", "lock2_minutes"},
    {"bw.forget", "Days after which strikes are forgotten", "forget_days"},
    {"bw.immune", "Hours left alone after a right answer", "immune_hours"},
}};

// Anything but "enforce" and "off" gets the Monitor line, and that includes the empty mode drawBot
// passes before the first reply.
std::string botModeLine(std::string_view mode) {
  if (mode == "enforce") return "Enforce: flagged accounts are asked the check and locked.";
  if (mode == "off") return "Off: nothing is scored.";
  return "Monitor: cases are opened, nobody is asked or locked.";
}

// The order of the tests is the order of precedence: a hold hides a lock, a lock hides a pending
// check, and the strikes show only when none of these applies. An account with need set and a
// positive lock_until reads as locked.
std::string botAccountState(const json& a) {
  if (flag(a, "held")) return "on hold for a SuperAdmin";
  if (whole(a, "lock_until") > 0) return "locked until " + alertWhen(jn(inv::key(a, "lock_until")));
  if (flag(a, "need")) return "asked the check";
  return fmt::format("strikes: {}", whole(a, "strikes"));
}

void flagsTab::readBot(adminScene& s) {
  // Set when the request starts, not when it is answered: drawBot tests this time on each draw and
  // would otherwise send another request until the reply came.
  botAt = clock::now();
  // The number n goes with this one request, and the callback hands it back to accept, which
  // decides whether the reply may still be used.
  const std::uint64_t n = botPl.begin(botAt, kBotPath);
  s.callT(kBotTimeout, "GET", kBotPath, std::nullopt, onFlags(s, [n](flagsTab& t, const adminReply& r) {
            // A failure keeps what the section showed.
            if (!t.botPl.accept(n, r.has_value()) || !r) return;
            // The whole reply is kept, because drawBot later takes the mode, the accounts and the
            // counted total from it.
            t.bot = jm(*r);
            const json& set = inv::key(*t.bot, "settings");
            // Each accepted reply overwrites what is typed in these fields. The limit of 6
            // characters is the one drawBot gives the inputs.
            for (const botField& f : botFields) {
              kit.field(f.id, f.label, 6);
              kit.setValue(f.id, std::to_string(whole(set, f.key)));
            }
          }));
}

void flagsTab::drawBot(adminScene& s, pane& p) {
  if (botAt == clock::time_point{}) readBot(s);
  // Until the first reply the mode is empty and so differs from all three modes, which leaves each
  // mode button enabled. Once the reply says "enforce", only Enforce is disabled.
  const std::string mode = bot ? modeOf(*bot) : std::string();
  p.h3("Automation: accounts that play like a program");
  p.dim(
      "Every client is scored the same way from what the worlds count. Monitor first: look at the Automation cases, "
      "then switch to Enforce. In Enforce an account the numbers flag is asked an \"Are you there?\" check (a picture "
      "of a short code); three wrong answers, or ignoring it while commands keep coming, is a strike: a lock for the "
      "first minutes, a longer lock the second time, and the third time a hold that only a SuperAdmin lifts. Clearing "
      "an Automation case forgives the account.");
  p.textBlock("Now: " + botModeLine(mode), 14, colText);
  // notedButton stands first in the condition because it also draws the button; mayChange is asked
  // only after a press.
  for (const botMode& m : kModes)
    if (notedButton(p, m.button, std::string("bw.mode.") + m.mode, mode != m.mode, m.kind) &&
        mayChange(s, botMsg, botBad))
      postMode(s, m.mode);
  p.nl();
  for (const botField& f : botFields) {
    p.input(f.id, f.label, 120, 6);
    p.nl();
  }
  // Worked out again on each draw, so the save button follows the typing: with "12" in each field
  // it is enabled, and one field that is no whole number disables it.
  const auto numbers = typedNumbers();
  if (notedButton(p, "Save the automation numbers", "bw.save", numbers.has_value(), "good") &&
      mayChange(s, botMsg, botBad))
    saveNumbers(s, *numbers, mode);
  p.nl();
  p.status(botMsg, botBad);
  // With no reply yet the list is empty, and the heading and the table are both left out.
  const json accounts = bot ? ja(inv::key(*bot, "accounts")) : json::array();
  if (!accounts.empty()) {
    p.h3("Accounts the watch is dealing with");
    std::vector<trow> rows;
    for (const json& raw : accounts) {
      const json a = jm(raw);
      trow r;
      r.cells = {cell{.t = js(inv::key(a, "name")) + " (" + js(inv::key(a, "id")) + ")"},
                 cell{.t = botAccountState(a)}, cell{.t = js(inv::key(a, "why"))}};
      rows.push_back(std::move(r));
    }
    p.table({"Account", "State", "Why"}, {0.25, 0.25, 0.50}, rows);
  }
  p.dim(fmt::format("Accounts counted by the worlds in the last day: {}", bot ? whole(*bot, "counted") : 0));
  p.nl();
}

}  // namespace qm::desk
