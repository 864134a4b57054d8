// The controller machine: the suggested machine and its creation while
// there is none; once there is one, the machine, its agent, what it watches,
// the outages going on and recorded, the statistics and record pop-ups, and
// the console log and removal it shares with the standby machine.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/shell/duration.h"

namespace qm::desk {

namespace {

// Used by both the suggestion and the question before creation, so the size that is confirmed
// reads the same as the one suggested.
std::string sizeText(const json& m) {
  return fmt::format("{}, {} core(s), {} GB memory, {} GB disk", loose::text(m, "shape"), loose::whole(m, "ocpus"),
                     loose::whole(m, "ram_gb"), loose::whole(m, "disk_gb"));
}


}  // namespace

// Puts name, state, size and, when known, the zone on one line, such as "ctl  -  starting  -  2
// core(s), 12 GB" for a machine with neither state nor zone yet.
std::string ctlMachineLine(const json& m) {
  std::string state = loose::text(m, "state");
  // The "gone" flag outranks the recorded state, which may still name what the machine was doing
  // before it disappeared.
  if (loose::flag(m, "gone"))
    state = "gone at the provider";
  else if (state.empty())
    state = "starting";
  const std::string zone = loose::text(m, "zone");
  return fmt::format("{}  -  {}  -  {} core(s), {} GB{}", loose::text(m, "name"), state, loose::whole(m, "ocpus"),
                     loose::whole(m, "ram_gb"), zone.empty() ? std::string() : "  -  zone " + zone);
}

// The online flag is tested first, then the age. An agent that is not online reads as never heard
// from if seen_secs is negative, and then the caller's own wording is returned. With 300 it reads
// as silent for that long.
std::string agentLine(const json& m, std::string_view notYet) {
  const std::int64_t seen = loose::whole(m, "seen_secs");
  if (loose::flag(m, "online")) return fmt::format("reporting ({} ago)", fmtDur(seen));
  if (seen < 0) return std::string(notYet);
  return fmt::format("not reporting (last heard {} ago)", fmtDur(seen));
}

// Sums the targets up in one coloured sentence. With three targets, two up and one unchecked, it
// says "2 of 3 target(s) checked so far"; once the third is found down, it says that 1 of 3 cannot
// be reached.
verdict contactLine(const json& targets) {
  const json list = ja(targets);
  int up = 0, down = 0;
  for (const json& t : list) {
    // A target not yet checked counts in the total but as neither up nor down, so it holds back
    // the good verdict without causing a bad one.
    if (!loose::flag(t, "known")) continue;
    loose::flag(t, "up") ? ++up : ++down;
  }
  const int all = static_cast<int>(list.size());
  // One failure is enough for the bad verdict, even while other targets are still unchecked.
  if (down > 0)
    return {fmt::format("Contact: {} of {} target(s) cannot be reached from the controller right now.", down, all),
            colBad};
  // An empty list would also pass this test with 0 of 0, so drawControllerMachine calls this for a
  // list with entries and words the empty case itself.
  if (up == all) return {fmt::format("Contact: the controller reaches all {} target(s) it controls.", all), colGood};
  // Nothing is down at this point, so the number up is also the number checked.
  return {fmt::format("Contact: {} of {} target(s) checked so far.", up, all), colDim};
}

// Free is tested before the estimate, so a free machine needs no known price. An unknown estimate
// is said in words, so that it is not mistaken for an amount.
std::string suggestionPrice(const json& rec) {
  if (loose::flag(rec, "free")) return "free (inside the Always Free allowance)";
  if (!loose::flag(rec, "estimate_known")) return "its price is not known";
  return usd(loose::number(rec, "estimate_usd")) + " a month (" + sourceText(loose::text(rec, "estimate_source")) + ")";
}

// Words the question for createControllerAsk. The Max and the projected cost matter for a machine
// that is not free; a free one skips that part.
std::string createControllerText(const json& rec, double maxUsd, double projectedUsd) {
  std::string price = "free (inside the Always Free allowance)";
  if (!loose::flag(rec, "free")) {
    // The amount the server would check against the Max, known or not.
    price = usd(loose::number(rec, "estimate_usd")) + " a month; the fleet's Max is asked about it";
    // A Max of 0 or less counts as none set, and the text then announces the refusal instead of
    // comparing the projection with a limit.
    price += maxUsd > 0 ? fmt::format(" (projected now {} of {})", usd(projectedUsd), usd(maxUsd))
                        : std::string(" (no Max is set, so it will be refused)");
  }
  const std::string avoid = loose::text(rec, "avoid_zone");
  const std::string zone =
      avoid.empty() ? std::string("The provider chooses the zone.") : "It is made in a zone other than " + avoid + ".";
  return fmt::format(
      "Create the controller machine?\n\nSize: {}.\nPrice: {}.\n{}\n\nIt installs the controller program and the "
      "machine agent by itself and starts reporting here within a few minutes.",
      sizeText(rec), price, zone);
}

// Splits the log into lines and keeps the last n. With n = 2, "a\r\nb\nc\n\n" gives "b" and "c":
// the closing line breaks are trimmed first, so they do not use up places. Blank lines inside the
// text are kept.
std::vector<std::string> consoleTail(std::string_view text, std::size_t n) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::vector<std::string> lines;
  // Without this return the loop below would give one empty line for an empty text.
  if (text.empty()) return lines;
  std::size_t at = 0;
  while (true) {
    const std::size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    // The split is at the line feed, so a carriage return before it is still at the end of the
    // line and is taken off here.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // This has to come before the step forward: npos + 1 wraps to 0, and the loop would begin the
    // text again without end.
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  // The size test keeps the subtraction inside the vector. Five lines with n = 3 lose the first
  // two.
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

std::string removeMachineText(const std::string& name) {
  return "Remove \"" + name +
         "\"?\n\nThe machine is terminated at Oracle: it stops costing money and everything on it is gone, including "
         "its record of outages. This cannot be undone.";
}

// An empty record is taken as one still being read, so neither a size nor a button is shown for
// it.
void scalingTab::drawControllerSuggestion(adminScene& s, pane& p, const json& rec) {
  p.h3("There is no controller machine");
  if (rec.empty()) {
    p.dim("Reading the suggestion...");
    return;
  }
  p.dim("This is the machine the system suggests for the work:");
  p.kv("Machine", sizeText(rec));
  p.kv("Price", suggestionPrice(rec));
  if (const std::string z = loose::text(rec, "avoid_zone"); !z.empty()) p.kv("Zone", "not " + z + " (the edge's)");
  for (const json& w : ja(loose::at(rec, "why"))) p.dim("- " + js(w));
  const std::string blocked = loose::text(rec, "blocked");
  if (!blocked.empty()) p.textBlock(blocked, 14, colBad);
  // A blocking reason is printed above and also greys the button, as do a controller action in
  // progress and a refusal of changes.
  if (notedButton(p, "Create the controller machine...", "ctl.create",
                  blocked.empty() && !ctl.busy && s.changeRefusal().empty(), "danger"))
    createControllerAsk(s, rec);
}

// The size and price come from the suggestion, but the Max and the projected cost come from the
// tab's own fleet data.
void scalingTab::createControllerAsk(adminScene& s, const json& rec) {
  const json d = bkDoc(data);
  // The answer to the question comes later, when the console may be closed. The raw pointer is
  // used only after the weak reference to s.life has shown that it still exists.
  adminScene* sc = &s;
  confirm(createControllerText(rec, loose::number(d, "max_usd"), loose::number(d, "projected_usd")), "Create it", "danger",
          [sc, alive = std::weak_ptr<char>(s.life)] {
            if (!alive.lock()) return;  // the console is gone
            // The request carries no size or zone: the suggestion shown is not sent back.
            ctlAction(*sc, "POST", "/api/admin/controller/create", json::object(),
                      [](adminScene&, scalingTab& t, const json& r) {
                        // The reply replaces the controller's record, so the page can go from the
                        // suggestion to the machine without waiting for a reload.
                        t.ctl.data = jm(r);
                        t.ctl.loads.replaced();
                        t.ctl.loads.p.at = poller::clock::now();  // the next reload counts from this record
                        t.ctl.msg = "The controller machine is being made. It appears below when it is up and "
                                    "begins to report.";
                      });
          });
}

// Draws nothing until a log has been read, then at most its last 80 lines. The caller supplies the
// heading.
void scalingTab::drawConsoleTail(pane& p, const char* heading) {
  if (ctl.console.empty()) return;
  p.dim(heading);
  for (const std::string& line : consoleTail(ctl.console, 80)) p.dim(line);
}

// The machine's own part is drawn from c and needs no report, so its log can be read and the
// machine removed even if it never starts reporting. The rest is drawn from the status in d.
void scalingTab::drawControllerMachine(adminScene& s, pane& p, const json& d, const json& c) {
  p.h3("Controller machine");
  p.kv("Machine", ctlMachineLine(c));
  // The order matters: a free machine is called free whether or not a cost is known, and an amount
  // is shown only when cost_known is set.
  p.kv("Cost", loose::flag(c, "free")               ? std::string("free")
               : loose::flag(c, "cost_known") ? usd(loose::number(c, "cost_usd")) + " a month"
                                      : std::string("price not known"));
  p.kv("Machine agent", agentLine(c));
  const std::string key = loose::text(c, "key"), name = loose::text(c, "name");
  // Reading the log changes nothing, so a refusal of changes does not grey this button as it does
  // the removal. Both need the key, which tells the server which machine is meant.
  if (notedButton(p, "Read the machine's console log", "ctl.console", !ctl.busy && !key.empty())) {
    // Marks where the action came from. The same name is given to msgAt.under below, which places
    // the message beneath these buttons, so the two must stay equal.
    ctl.msgAt.from("ctl.machine");
    readConsole(s, key);
  }
  if (notedButton(p, "Remove the controller machine...", "ctl.remove",
                  !ctl.busy && !key.empty() && s.changeRefusal().empty(), "danger")) {
    ctl.msgAt.from("ctl.machine");
    removeControllerAsk(s, key, name);
  }
  p.nl();
  ctl.msgAt.under(p, "ctl.machine", ctl.msg, ctl.bad);
  drawConsoleTail(p,
                  "Console of the machine (the end of what it wrote; the first-boot script says here why a package "
                  "did not come up):");

  const json st = jm(loose::at(d, "status"));
  const std::int64_t age = loose::whole(d, "status_age_secs");
  // Without a report there are no targets, outages or statistics to draw, so the section ends
  // here.
  if (st.empty()) {
    p.dim("The controller has not reported yet. A new machine takes a few minutes to install itself and start.");
    return;
  }
  // A report 60 seconds old still counts as current; at 61 the warning appears. The old report is
  // drawn below it all the same, as the last thing known.
  if (age <= 60)
    p.kv("Reporting", fmt::format("last report {} ago; watching since {}", fmtDur(age),
                                  clockMS(loose::whole(st, "started"))));
  else
    p.textBlock(fmt::format("The controller last reported {} ago. Until it reports again, nothing below is current.",
                            fmtDur(age)),
                14, colBad);
  p.nl();
  p.h3("What it watches");
  const json targets = ja(loose::at(st, "targets"));
  if (!targets.empty()) {
    const verdict v = contactLine(targets);
    // The dim verdict is plain progress and goes out as a note; the good and bad ones are drawn as
    // blocks in their colour.
    if (v.c == colDim)
      p.dim(v.text);
    else
      p.textBlock(v.text, 14, v.c);
    std::vector<trow> rows;
    for (const json& t0 : targets) {
      const json t = jm(t0);
      // Starts as unchecked and is replaced only when "known" is set, so "up" and "since" are not
      // shown for a target without a check.
      cell state{.t = "not checked yet", .c = colDim};
      if (loose::flag(t, "known") && loose::flag(t, "up"))
        state = {.t = "reachable since " + clockMS(loose::whole(t, "since")), .c = colGood};
      else if (loose::flag(t, "known"))
        state = {.t = "UNREACHABLE since " + clockMS(loose::whole(t, "since")) + ": " + loose::text(t, "error"), .c = colBad};
      rows.push_back(trow{.cells = {{.t = loose::text(t, "name")}, {.t = loose::text(t, "addr")}, state}});
    }
    p.table({"Target", "Address", "State"}, {0.25, 0.25, 0.5}, rows);
  } else {
    p.dim("Nothing is being watched.");
  }
  // This list comes from the report's own open outages, not from the targets above, and the
  // heading is left out when there are none.
  if (const json open = ja(loose::at(st, "open")); !open.empty()) {
    p.nl();
    p.h3("Unreachable now");
    for (const json& o0 : open) {
      const json o = jm(o0);
      p.textBlock(fmt::format("{}: unreachable for {} (since {}, {} failed checks): {}", loose::text(o, "target"),
                              durMS(loose::whole(o, "millis")), clockMS(loose::whole(o, "start")), loose::whole(o, "probes"),
                              loose::text(o, "error")),
                  14, colBad);
    }
  }
  p.nl();
  const json sum = jm(loose::at(st, "summary"));
  if (loose::whole(sum, "episodes") != 0)
    p.kv("Outages recorded", fmt::format("{}, {} unreachable in all; longest {}", loose::whole(sum, "episodes"),
                                         durMS(loose::whole(sum, "total_ms")), durMS(loose::whole(sum, "max_ms"))));
  else
    p.textBlock("No outage has been recorded since the controller began watching.", 14, colGood);
  // The windows outlive this call, so they hold the tab weakly and draw nothing once it is gone.
  std::weak_ptr<scalingTab> me = s.scaling;
  // The pop-ups read the report afresh every frame.
  auto popOf = [me](bool stats) {
    // Captures just the weak pointer and the choice of window. The report is found again through
    // the tab, because d and c are references belonging to this call and cannot be kept for later
    // frames.
    return [me, stats](adminScene&, pane& body) {
      auto t = me.lock();
      if (!t) return;
      const json st = jm(loose::at(bkDoc(t->ctl.data), "status"));
      stats ? t->drawControllerStats(body, st) : t->drawControllerRecord(body, st);
    };
  };
  if (notedButton(p, "How long things are unreachable...", "ctl.stats"))
    s.gpop = adminPop{"ctl.stats", "How long things are unreachable", popOf(true)};
  if (notedButton(p, "Record of outages...", "ctl.record"))
    s.gpop = adminPop{"ctl.record", "Record of outages (newest first)", popOf(false)};
  p.nl();
}

// With no recorded outage there are no lengths to take percentiles of, so it says so and stops.
void scalingTab::drawControllerStats(pane& p, const json& status) {
  const json sum = jm(loose::at(status, "summary"));
  if (loose::whole(sum, "episodes") == 0) {
    p.textBlock("No outage has been recorded since the controller began watching.", 14, colGood);
    return;
  }
  p.kv("Outages recorded", fmt::format("{}, {} unreachable in all; longest {}", loose::whole(sum, "episodes"),
                                       durMS(loose::whole(sum, "total_ms")), durMS(loose::whole(sum, "max_ms"))));
  p.kv("Typical lengths",
       fmt::format("half were under {}, nine in ten under {}, 99 in 100 under {}", durMS(loose::whole(sum, "p50_ms")),
                   durMS(loose::whole(sum, "p90_ms")), durMS(loose::whole(sum, "p99_ms"))));
  p.dim("If the database switched to asynchronous after being unreachable for ...");
  std::vector<trow> rows;
  // Every row pairs a waiting time with the number of outages that lasted at least that long. An
  // entry with seconds 10 and episodes 3 says that a 10 second limit would have caused three
  // switches.
  for (const json& a0 : ja(loose::at(sum, "at_least"))) {
    const json a = jm(a0);
    rows.push_back(trow{.cells = {{.t = fmt::format("{} s", loose::whole(a, "seconds"))},
                                  {.t = fmt::format("{} time(s)", loose::whole(a, "episodes"))}}});
  }
  p.table({"... this long", "it would have switched"}, {0.3, 0.7}, rows);
}

// Shows the outages in the order the report lists them, without sorting them here.
void scalingTab::drawControllerRecord(pane& p, const json& status) {
  const json recent = ja(loose::at(status, "recent"));
  if (recent.empty()) {
    p.dim("Nothing recorded yet.");
    return;
  }
  std::vector<trow> rows;
  for (const json& o0 : recent) {
    const json o = jm(o0);
    std::string ended = clockMS(loose::whole(o, "end")), length = durMS(loose::whole(o, "millis")), said = loose::text(o, "error");
    // An open outage has no end yet, so the end time is replaced by words and the length is marked
    // as still growing.
    if (loose::flag(o, "open")) {
      ended = "still going";
      length += " so far";
    }
    // Tested apart from "open", since both can be set; the end then reads "still going (the
    // controller stopped)". Nobody was checking after the stop, so the true length may be greater
    // than the one shown.
    if (loose::flag(o, "interrupted")) {
      ended += " (the controller stopped)";
      said = "the controller itself stopped during this one, so the length is a minimum: " + said;
    }
    const std::string mode = loose::text(o, "mode");
    // The cells must stay in the order of the seven headings and widths below, which together make
    // up the full width of 1.
    rows.push_back(trow{.cells = {{.t = clockMS(loose::whole(o, "start"))},
                                  {.t = ended},
                                  {.t = loose::text(o, "target")},
                                  {.t = length, .c = colBad},
                                  {.t = fmt::format("{}", loose::whole(o, "probes"))},
                                  {.t = mode.empty() ? std::string("--") : mode},
                                  {.t = said}}});
  }
  p.table({"Began", "Ended", "Target", "Length", "Checks", "Mode", "What it said"},
          {0.13, 0.15, 0.14, 0.10, 0.07, 0.07, 0.34}, rows);
}

// Common path of the creation, the console log and the removal. It marks the controller part busy,
// sends the request and passes the reply to ok together with the console and the tab, so callers
// need not capture either.
void ctlAction(adminScene& s, std::string method, std::string path, std::optional<json> body,
               std::function<void(adminScene&, scalingTab&, const json&)> ok) {
  // Set before the request goes out, so the buttons that test ctl.busy are grey while it is under
  // way and a second click cannot send it twice.
  if (s.scaling) s.scaling->ctl.busy = true;
  adminScene* sc = &s;  // a reply comes only while the console lives
  // The places for the busy flag, the message and its colour are found through the tab that is
  // passed in, not through pointers taken now.
  s.callT(std::chrono::seconds(45), std::move(method), std::move(path), std::move(body),
          posted(s.scaling, [](scalingTab& t) { return postLine{&t.ctl.busy, &t.ctl.msg, &t.ctl.bad}; },
                 std::nullopt, [sc, ok = std::move(ok)](scalingTab& t, const json& reply) { ok(*sc, t, reply); }));
}

// Returns true when the caller should draw nothing more. An error wins even if data is there;
// without an error, missing data gives the waiting text and true, and present data gives false and
// draws nothing.
bool ctlWaiting(pane& p, const std::string& err, bool have, std::string_view waiting) {
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    return true;
  }
  if (!have) p.dim(waiting);
  return !have;
}

void scalingTab::readConsole(adminScene& s, const std::string& key) {
  // The waiting message is set before sending and the bad mark cleared, so an earlier failure does
  // not colour it. The reply then overwrites it.
  ctl.msg = "Asking the provider for the machine's console log; it takes up to a minute...";
  ctl.bad = false;
  ctlAction(s, "GET", "/api/admin/machines/console" + auth::query({{"key", key}}), std::nullopt,
            [](adminScene&, scalingTab& t, const json& r) {
              t.ctl.console = loose::text(jm(r), "text");
              t.ctl.msg = "The console log was read.";
            });
}

// The name is for the question and the key for the request. The key is copied into the callback
// because the answer comes after this call has returned.
void scalingTab::removeControllerAsk(adminScene& s, const std::string& key, const std::string& name) {
  adminScene* sc = &s;
  confirm(removeMachineText(name), "Remove it", "danger", [sc, key, alive = std::weak_ptr<char>(s.life)] {
    if (!alive.lock()) return;  // the console is gone
    ctlAction(*sc, "POST", "/api/admin/machines/remove", json{{"key", key}},
              [](adminScene& sc, scalingTab& t, const json&) {
                // Otherwise drawConsoleTail would go on showing the log of a machine that no
                // longer exists.
                t.ctl.console.clear();
                t.ctl.msg = "The machine was removed.";
                // The removal is shared with the standby machine, so both records are read again,
                // whichever machine it was.
                t.ctl.load(sc);
                t.ctl.loadStandby(sc);
              });
  });
}

}  // namespace qm::desk
