// The Flags tab's views of accounts acting together: the pair report of one
// case, the activity of one address and the thresholds at which the login
// server opens Together and Attacks cases. Only counts reach the console; no
// message text is ever read.
#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/accounts/flagsdone.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

using nlohmann::json;
using loose::whole;

constexpr auto kPairsTimeout = std::chrono::seconds(45);
constexpr const char* kSettingsPath = "/api/admin/watch/settings";
// Limit for each account, not for the whole report: of 40 events the first 12 in the reply's order
// are shown.
constexpr size_t kEventsShown = 12;

std::string count(const json& o, const char* k) { return std::to_string(whole(o, k)); }

// The ten numbers as typed; none when one of them is not a whole number.
std::optional<json> typedThresholds() {
  // The six fields without an input are read here too. Their values come from readSettings, which
  // puts the server's numbers into the kit under their ids.
  json out = json::object();
  for (const thresholdField& f : thresholdFields) {
    auto n = wholeNumber(kit.value(f.id));
    if (!n) return std::nullopt;
    out[f.key] = *n;
  }
  return out;
}

// Saves the ten numbers as their fields hold them: the four typed ones and
// the six without inputs as they were last read.
void saveThresholds(adminScene& s, json body) {
  s.callT(kPairsTimeout, "POST", kSettingsPath, std::move(body),
          posted(s.flags, flagsLine,
                 "The numbers are saved. The registration limits apply at once; the cases at the next hourly count."));
}

}  // namespace

// Shared by the case report and the address report. The heads, the widths (which add up to 1) and
// the six cells togetherRows makes for each pair must stay in step.
const std::vector<std::string> togetherHeads = {"Pair", "Mail", "Chat", "Trades", "Attacks (first to second / back)",
                                                "Last"};
const std::vector<double> togetherWidths = {0.30, 0.08, 0.08, 0.10, 0.24, 0.20};

// The order matters: drawSettings draws the first four by index, as two pairs of a count and its
// time span. Rows without an input have a null label and must stay behind those four, because
// drawSettings passes the label on without a test.
const std::array<thresholdField, 10> thresholdFields = {{
    {"pair_count", "fl.pc", "Interactions", 4},
    {"pair_days", "fl.pd", "within days", 3},
    {"attack_count", "fl.ac", "Attacks", 4},
    {"attack_hours", "fl.ah", "within hours", 3},
    {"reg_ip_count", "fl.rc", nullptr, 0},
    {"reg_ip_days", "fl.rd", nullptr, 0},
    {"reg_devices", "fl.rv", nullptr, 0},
    {"linked_count", "fl.lc", nullptr, 0},
    {"linked_days", "fl.ld", nullptr, 0},
    {"busy_address", "fl.by", nullptr, 0},
}};

// Makes one row for each pair the server reports. The attacks cell keeps both directions apart: 5
// from the first to the second and 2 back reads "5 / 2".
std::vector<trow> togetherRows(const json& pairs) {
  std::vector<trow> rows;
  for (const json& raw : ja(pairs)) {
    const json pr = jm(raw);
    trow r;
    r.cells = {cell{.t = js(inv::key(pr, "a_name")) + " and " + js(inv::key(pr, "b_name"))},
               cell{.t = count(pr, "mail")},
               cell{.t = count(pr, "chat")},
               cell{.t = count(pr, "trade")},
               cell{.t = count(pr, "attacks_a_to_b") + " / " + count(pr, "attacks_b_to_a")},
               cell{.t = alertWhen(jn(inv::key(pr, "last")))}};
    rows.push_back(std::move(r));
  }
  return rows;
}

// The tab holds one report at a time, and togetherID says which case it belongs to. While a read
// runs, togetherBusy disables the button whichever case is drawn.
void flagsTab::drawTogether(adminScene& s, pane& p, std::int64_t caseID) {
  if (notedButton(p, "Show what these accounts did together (90 days)", "fl.together", !togetherBusy)) {
    // The case is noted and the old report dropped before the request, so that the earlier case's
    // pairs never appear under this one.
    togetherID = caseID;
    // flagsFailed sets only the text and the colour, so the place the message belongs to is chosen
    // here, before the request goes out.
    msgAt = "case";
    together.reset();
    togetherBusy = true;
    s.callT(kPairsTimeout, "GET", fmt::format("/api/admin/watch/cases/{}/together", caseID), std::nullopt,
            onFlags(s, [](flagsTab& t, const adminReply& r) {
              // Cleared before the failure test; otherwise a failed read would leave the button
              // disabled and the waiting line on show.
              t.togetherBusy = false;
              if (!r) return flagsFailed(t, r);
              t.together = jm(*r);
            }));
  }
  p.nl();
  // The tests go from the wrong case to a running read to no report. After a failure neither the
  // busy flag nor a report is set, so nothing is drawn here. An empty list of pairs, in contrast,
  // is a real answer and gets its own sentence.
  if (caseID != togetherID) return;
  if (togetherBusy) return p.dim("Reading the worlds' logs...");
  if (!together) return;
  const json pairs = ja(inv::key(*together, "pairs"));
  if (pairs.empty())
    return p.dim(
        "These accounts did nothing to each other in the last 90 days that the logs show (messages, trades, "
        "attacks).");
  p.table(togetherHeads, togetherWidths, togetherRows(pairs));
  p.dim("Only counts are kept; no message is ever read.");
  p.nl();
}

void flagsTab::drawActivity(adminScene& s, pane& p) {
  // The address is taken from the field on each draw, but the report below is the one last asked
  // for: typing another address does not clear it until the button is pressed.
  const std::string ip = kit.value("fl.ip");
  if (notedButton(p, "Full activity of this address (90 days)", "fl.activity", !ip.empty() && !activityBusy)) {
    msgAt = "lookup";
    activityBusy = true;
    activity.reset();
    s.callT(kPairsTimeout, "GET", "/api/admin/watch/activity" + auth::query({{"ip", ip}}), std::nullopt,
            onFlags(s, [](flagsTab& t, const adminReply& r) {
              t.activityBusy = false;
              if (!r) return flagsFailed(t, r);
              t.activity = jm(*r);
            }));
  }
  p.nl();
  if (activityBusy) return p.dim("Reading the logs...");
  if (!activity) return;
  // Read in place: nothing below starts a request or takes a reply.
  const json& a = *activity;
  // Being a named object of the same type as accounts, it lets the conditional below yield a
  // reference, so the list is walked without a copy. When accounts is not a list, the loop runs
  // zero times.
  static const json none = json::array();
  const json& accounts = inv::key(a, "accounts");
  for (const json& acc : accounts.is_array() ? accounts : none) {
    p.h3(js(inv::key(acc, "username")) + " (" + js(inv::key(acc, "id")) + ")");
    const json& events = inv::key(acc, "events");
    // An account without events keeps its heading and gets a sentence in place of a table, and the
    // loop goes on to the next account.
    if (!events.is_array() || events.empty()) {
      p.dim("No log entries in the last 90 days.");
      continue;
    }
    std::vector<trow> rows;
    for (size_t i = 0; i < events.size() && i < kEventsShown; ++i) {
      const json& e = events[i];
      trow r;
      r.cells = {cell{.t = alertWhen(jn(inv::key(e, "at")))}, cell{.t = js(inv::key(e, "kind"))},
                 cell{.t = js(inv::key(e, "source"))}};
      rows.push_back(std::move(r));
    }
    p.table({"When", "What", "Where"}, {0.30, 0.50, 0.20}, rows);
  }
  // These pairs go through togetherRows as well, so they need the same keys as those of the case
  // report.
  if (const json pairs = ja(inv::key(a, "together")); !pairs.empty()) {
    p.h3("What these accounts did to each other");
    p.table(togetherHeads, togetherWidths, togetherRows(pairs));
  }
  p.nl();
}

void flagsTab::readSettings(adminScene& s) {
  // Marked as read before the answer arrives, so that drawSettings, which looks for the zero time
  // on each draw, starts this read only once.
  settingsAt = clock::now();
  const std::uint64_t n = settingsPl.begin(settingsAt, kSettingsPath);
  s.callT(kPairsTimeout, "GET", kSettingsPath, std::nullopt, onFlags(s, [n](flagsTab& t, const adminReply& r) {
            if (!t.settingsPl.accept(n, r.has_value()) || !r) return;  // a failure changes nothing
            t.settings = jm(*r);
            // All ten fields are filled, the undrawn ones too, because typedThresholds later
            // collects the full set from the kit. A null label becomes an empty text on the way.
            for (const thresholdField& f : thresholdFields) {
              kit.field(f.id, f.label ? f.label : "", f.most);
              kit.setValue(f.id, std::to_string(whole(*t.settings, f.key)));
            }
          }));
}

void flagsTab::drawSettings(adminScene& s, pane& p) {
  if (settingsAt == clock::time_point{}) readSettings(s);
  p.h3("When accounts are flagged for acting together");
  p.dim(
      "Together: a pair is flagged when it exchanges this many messages, mails and trades within this many days. "
      "Attacks: an account is flagged when it attacks one other player this many times within this many hours, "
      "attacks no one else, and is not attacked back.");
  // Only the rows with a label are drawn. The break after index 1 puts "Interactions" and "within
  // days" on one line and "Attacks" and "within hours" on the next.
  for (size_t i = 0; i < 4; ++i) {
    const thresholdField& f = thresholdFields[i];
    p.input(f.id, f.label, 120, f.most);
    if (i == 1) p.nl();
  }
  const auto typed = typedThresholds();
  // The place "settings" is the one the line() call below draws, so a refusal shows under this
  // button.
  if (notedButton(p, "Save the numbers", "fl.savesettings", typed.has_value(), "good") &&
      mayChangeIn(s, "settings"))
    saveThresholds(s, *typed);
  p.nl();
  line(p, "settings");
}

}  // namespace qm::desk
