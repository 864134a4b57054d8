// A machine category's window: the load now, the trigger with its action,
// taking machines back, the default machine with its price estimate, the
// budget block, saving all of it in one request, and starting a machine
// by hand from the saved settings.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// Runs the settings window of one machine category, with the kit's boxes as the working copy
// between the saved config and the server. fillTrigger copies the config into the boxes,
// drawMachines draws them, and triggerSaveBody turns them back into one request. While the window
// is drawn, askEstimate asks for a new price whenever the values that decide it have changed.
// Starting a machine by hand goes another way: it describes the saved config and sends just the
// category's key, so unsaved edits in the boxes play no part in it.
constexpr auto kSpinTimeout = std::chrono::seconds(45);

// Cuts spaces and tabs from both ends without copying. The result points into the caller's text,
// so that text must outlive it; a blank text gives an empty view.
std::string_view trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

std::string wholeText(std::int64_t n) { return std::to_string(n); }
// A whole number for a machine box: "" for 0.
std::string sizeText(std::int64_t n) { return n == 0 ? std::string() : std::to_string(n); }
// The stored whole number, or def when it is below 1.
std::string atLeastOne(const json& cfg, const char* k, std::int64_t def) {
  // With a default of 50, a stored 0 or -3 gives "50" and a stored 20 gives "20".
  const std::int64_t n = loose::whole(cfg, k);
  return wholeText(n < 1 ? def : n);
}

// A negative percentage means there is no reading and shows as "--", so that it is not mistaken
// for an idle machine at 0%.
std::string pctText(double v) { return v < 0 ? std::string("--") : fmt::format("{:.0f}%", v); }

}  // namespace

// Pairs the id of each whole-number box with its key in the config. triggerSaveBody loops over
// this list, but fillTrigger names each box itself because the defaults differ, so a new row here
// needs a matching line there. All the rows are sent for every category, including boxes its
// window does not draw, which is why fillTrigger fills them all too.
const std::vector<triggerBox>& triggerBoxes() {
  static const std::vector<triggerBox> boxes = {
      {"sc.percent", "percent"},
      {"sc.minutes", "minutes"},
      {"sc.gstep", "grow_step_gb"},
      {"sc.gmax", "max_disk_gb"},
      {"sc.rstep", "resize_step"},
      {"sc.rmax", "max_ocpus"},
      {"sc.inpct", "in_percent"},
      {"sc.inmin", "in_minutes"},
      {"sc.keep", "keep_machines"},
      {"sc.ocpus", "ocpus"},
      {"sc.ram", "ram_gb"},
      {"sc.disk", "disk_gb"},
  };
  return boxes;
}

// Notify is offered for every category; the key decides the one other action. A key other than sql
// or monitor gets the deploy choice.
std::vector<opt> actionChoices(const std::string& key) {
  std::vector<opt> out = {{"notify", "Notify the SuperAdmins (an email, and an alert on this panel)"}};
  if (key == "sql")
    out.push_back({"grow_disk", "Grow the disk of the edge and the standby, one at a time (the other always serves)"});
  else if (key == "monitor")
    out.push_back({"resize", "Make the machine bigger in place (it restarts)"});
  else
    out.push_back({"deploy", "Spin up a machine of the default size below"});
  return out;
}

// Puts the server's short name for a price's origin into words for the panel. A name not listed
// here is shown as it came.
std::string sourceText(std::string_view source) {
  if (source == "manual") return "set by hand";
  if (source == "free allowance") return "inside Oracle's Always Free allowance";
  if (source == "oracle estimate") return "Oracle's published prices";
  return std::string(source);
}

// Overwrites the boxes with the saved config, so edits that were not saved are lost when it runs.
// The budget box is not among those set here.
void fillTrigger(const json& cat) {
  const json cfg = jm(loose::at(cat, "config"));
  kit.setCheck("sc.enabled", loose::at(cfg, "enabled") == true);
  kit.setCheck("sc.ignore", loose::at(cfg, "ignore_login") == true);
  kit.setValue("sc.percent", wholeText(loose::whole(cfg, "percent")));
  kit.setValue("sc.minutes", wholeText(loose::whole(cfg, "minutes")));
  const std::string action = loose::text(cfg, "action");
  // A config without an action shows as notify, the same fallback triggerSaveBody uses, so the
  // window and the request agree.
  kit.setChoice("sc.action", action.empty() ? "notify" : action);
  // A step of 0 would add nothing, so a missing or zero step is shown as 50. The largest size on
  // the next line keeps its 0, since there 0 means no limit.
  kit.setValue("sc.gstep", atLeastOne(cfg, "grow_step_gb", 50));
  kit.setValue("sc.gmax", wholeText(loose::whole(cfg, "max_disk_gb")));
  kit.setValue("sc.rstep", atLeastOne(cfg, "resize_step", 1));
  kit.setValue("sc.rmax", wholeText(loose::whole(cfg, "max_ocpus")));
  kit.setCheck("sc.in", loose::at(cfg, "scale_in") == true);
  kit.setValue("sc.inpct", atLeastOne(cfg, "in_percent", 25));
  kit.setValue("sc.inmin", atLeastOne(cfg, "in_minutes", 30));
  kit.setValue("sc.keep", wholeText(loose::whole(cfg, "keep_machines")));
  kit.setValue("sc.shape", loose::text(cfg, "shape"));
  // A size of 0 leaves the box blank, and a blank box is read back as 0, so a size that was never
  // set survives a save unchanged.
  kit.setValue("sc.ocpus", sizeText(loose::whole(cfg, "ocpus")));
  kit.setValue("sc.ram", sizeText(loose::whole(cfg, "ram_gb")));
  kit.setValue("sc.disk", sizeText(loose::whole(cfg, "disk_gb")));
  kit.setCheck("sc.free", loose::at(cfg, "free") == true);
  kit.setValue("sc.cost", moneyText(loose::at(cfg, "cost_usd")));
}

// Collects the values that decide a price, straight from the boxes, saved or not.
json estimateBody() {
  json b = {{"shape", std::string(trimmed(kit.value("sc.shape")))},
            {"ocpus", atoiOr0(kit.value("sc.ocpus"))},
            {"ram_gb", atoiOr0(kit.value("sc.ram"))},
            {"disk_gb", atoiOr0(kit.value("sc.disk"))},
            {"free", kit.checks["sc.free"]}};
  // A price by hand goes in only when it is above 0; otherwise the field is left out, which
  // estimateKey treats as a value of its own.
  if (const double hand = parseUSD(kit.value("sc.cost")); hand > 0) b["cost_usd"] = hand;
  return b;
}

// Builds the text askEstimate compares to see whether the boxes have changed since the last
// request. A value added to estimateBody must be added here too, or a change to it alone would not
// ask for a new price.
std::string estimateKey(const json& body) {
  // The six values in order; a missing hand price is a value of its own.
  const json hand = loose::at(body, "cost_usd");
  return fmt::format("{}|{}|{}|{}|{}|{}", loose::text(body, "shape"), loose::text(body, "ocpus"), loose::text(body, "ram_gb"),
                     loose::text(body, "disk_gb"), loose::text(body, "free"), hand.is_null() ? "-" : js(hand));
}

// Builds the request that saves the whole window. On success body is filled; when the price by
// hand cannot be read, body stays empty and why holds the message, so callers must test body
// first.
triggerSave triggerSaveBody(const std::string& key) {
  triggerSave out;
  json b = {{"type", key}};
  // The server checks the ranges: a box that does not read is sent as 0.
  for (const triggerBox& box : triggerBoxes()) b[box.key] = atoiOr0(kit.value(box.id));
  const double budget = parseUSD(kit.value("sc.budget"));
  // Kept in a variable of its own because hand below is a view into this text.
  const std::string handBox = kit.value("sc.cost");
  std::string_view hand = trimmed(handBox);
  // Accepts a dollar sign with or without a space after it: " $ 56.50 " is trimmed to "$ 56.50",
  // loses the sign, and is trimmed again to "56.50".
  if (!hand.empty() && hand.front() == '$') hand = trimmed(hand.substr(1));
  if (!hand.empty()) {
    // An unreadable price stops the save instead of being dropped, since leaving cost_usd out
    // means using the estimate. A blank box does leave it out.
    const auto v = readUSD(hand);
    if (!v) {
      out.why = "Type the price as a number of dollars a month, for example 56.50, or leave it empty for Oracle's "
                "estimate.";
      return out;
    }
    b["cost_usd"] = *v;
  }
  const std::string action = kit.choice("sc.action");
  b["enabled"] = kit.checks["sc.enabled"];
  b["action"] = action.empty() ? "notify" : action;
  b["shape"] = std::string(trimmed(kit.value("sc.shape")));
  b["free"] = kit.checks["sc.free"];
  // The tick box is drawn for the general category alone, so for the others a tick filled in from
  // the config is sent as false.
  b["ignore_login"] = key == "general" && kit.checks["sc.ignore"];
  b["budget_usd"] = budget;
  b["scale_in"] = kit.checks["sc.in"];
  out.body = std::move(b);
  return out;
}

// Writes the question shown before a machine is started. The size comes from the saved config and
// not from the boxes; the overall figures come from record and everything else from cat. A budget
// or Max that is not above 0 is reported as not set, with the warning that the start will be
// refused.
std::string startNowText(const json& record, const json& cat) {
  const json cfg = jm(loose::at(cat, "config"));
  const std::string price =
      loose::at(cat, "estimate_known") == true
          ? usd(loose::number(cat, "estimate_usd")) + " a month (" + sourceText(loose::text(cat, "estimate_source")) + ")"
          : std::string("its price is not known");
  const std::string budget =
      loose::number(cat, "budget_usd") > 0
          ? fmt::format("The category costs {} now; its budget is {}.", usd(loose::number(cat, "category_cost_usd")),
                        usd(loose::number(cat, "budget_usd")))
          : std::string("No budget is set for this category, so the money check will refuse it.");
  const std::string max =
      loose::number(record, "max_usd") > 0
          ? fmt::format("Projected cost now {}; the overall Max is {}.", usd(loose::number(record, "projected_usd")),
                        usd(loose::number(record, "max_usd")))
          : std::string("No overall Max is set, so the money check will refuse it.");
  return fmt::format(
      "Start a machine for {} now?\n\nSize: {}, {} core(s), {} GB memory, {} GB disk.\nPackage: {}.\nPrice: {}.\n{}\n{}"
      "\n\nOracle charges for it until you remove it.",
      loose::text(cat, "label"), loose::text(cfg, "shape"), loose::whole(cfg, "ocpus"), loose::whole(cfg, "ram_gb"),
      loose::whole(cfg, "disk_gb"), loose::text(cat, "package_label"), price, budget, max);
}

// ---- the window ----

void scalingTab::askEstimate(adminScene& s) {
  // Until the boxes have been filled from a category, their values describe no machine worth
  // pricing.
  if (filled.empty()) return;
  json body = estimateBody();
  std::string key = estimateKey(body);
  if (key == estKey) return;
  // Remembered before the call goes out. This method runs each time the window is drawn, so
  // without it every redraw would send the same request again until the answer came.
  estKey = key;
  // A weak pointer, so that a waiting request does not keep the tab alive; the reply does nothing
  // if the tab is gone by then.
  std::weak_ptr<scalingTab> me = s.scaling;
  s.callT(kSpinTimeout, "POST", "/api/admin/spin/estimate", std::move(body),
          [me, key = std::move(key)](adminReply r) {
            auto t = me.lock();
            // A failure keeps the last price; an answer to older values is dropped.
            if (!t || !r || t->estKey != key) return;
            t->est = jm(*r);
          });
}

// Saves the boxes for one category. A refusal from triggerSaveBody becomes the window's error
// message and nothing is sent; after a successful save the tab loads its data again.
void scalingTab::saveMachines(adminScene& s, const std::string& key) {
  const triggerSave save = triggerSaveBody(key);
  if (!save.body) {
    msg = save.why;
    bad = true;
    return;
  }
  // The local variable save hides the method of the same name, so this-> is needed to reach the
  // method.
  this->save(s, "/api/admin/spin/config", *save.body, "Saved.", [&s](scalingTab& t, const json&) { t.load(s); });
}

// Asks for confirmation first and posts only when the user agrees. The key is copied out
// beforehand, because the callback runs later, when the cat passed in may no longer exist.
void scalingTab::startNowAsk(adminScene& s, const json& cat) {
  const std::string key = loose::text(cat, "key");
  std::weak_ptr<scalingTab> me = s.scaling;
  confirm(startNowText(bkDoc(data), cat), "Start it", "danger", [&s, me, key] {
    s.callT(kSpinTimeout, "POST", "/api/admin/spin/now", json{{"type", key}},
            posted(me, [](scalingTab& t) { return postLine{nullptr, &t.msg, &t.bad}; },
                   "A machine is being started. It appears in the list when it is up; the other spin-ups wait until it "
                   "reports.",
                   [&s](scalingTab& t, const json&) { t.load(s); }));
  });
}

// Draws the window from top to bottom and acts on its buttons in the same pass. The category's key
// picks the parts that differ: the login tick box for general, the disk steps for sql and the core
// steps for monitor.
void scalingTab::drawMachines(adminScene& s, pane& p, const json& cat) {
  const std::string key = loose::text(cat, "key"), label = loose::text(cat, "label");
  const json sum = jm(loose::at(cat, "summary"));

  p.h3("Load now");
  p.kv("Machines", fmt::format("{}, {} reporting", loose::whole(sum, "machines"), loose::whole(sum, "reporting")));
  if (loose::whole(sum, "machines") == 0)
    p.dim("No machine of its own yet: this runs on a shared machine today (the edge), so there is nothing to measure "
          "here until a dedicated machine exists.");
  const double load = loose::number(sum, "load_pct");
  p.kv("Combined load",
       pctText(load) + "  (the highest of processor, memory and disk of all the machines together)");
  // The meter takes a fraction: a load of 45 becomes 0.45, and a negative load, which means no
  // reading, is raised to 0 for an empty bar.
  p.meter(std::max(load, 0.0) / 100, p.w - 10, capColor(load));
  p.nl();
  for (const json& m : ja(loose::at(cat, "machines")))
    p.dim(fmt::format("   {}: processor {}, memory {}, {}", loose::text(m, "name"), pctText(loose::number(m, "cpu_pct")),
                      pctText(loose::number(m, "mem_pct")),
                      loose::at(m, "cost_known") == true ? usd(loose::number(m, "cost_usd")) + "/mo" : std::string("no price")));

  p.h3("Thresholds");
  p.checkbox("sc.enabled", "Watch this trigger", false);
  p.nl();
  if (key == "general") {
    p.checkbox("sc.ignore", "Leave the login server's own use out of this measure", false);
    p.dim("For example: if a login server uses 80% of a machine and everything else only 10%, a trigger at 60% is "
          "not reached with this ticked.");
    p.nl();
  }
  p.textBlock("When the combined load of all " + label + " is above", 14, colText);
  p.input("sc.percent", "Percent (1 to 100)", 150, 8);
  p.input("sc.minutes", "for how many minutes", 180, 8);
  p.nl();
  p.textBlock("then:", 14, colText);
  drawSelect(p, "sc.action", "", actionChoices(key), "notify");
  p.nl();

  if (loose::at(cat, "package_known") == true) {
    p.textBlock("A new machine gets the package: " + loose::text(cat, "package_label") + ".", 14, colGood);
  } else {
    const std::string note = loose::text(cat, "note");
    p.textBlock(note.empty() ? "There is no package for this category yet, so a spin-up can only notify." : note, 14,
                colBad);
  }
  p.dim("After a spin-up, no other automatic spin-up happens until the new machine is running and reporting, and a "
        "settling time has passed.");
  if (key == "sql") {
    p.nl();
    p.input("sc.gstep", "GB to add to each disk every time", 250, 8);
    p.input("sc.gmax", "Largest disk (GB; 0 = no limit)", 250, 8);
    p.nl();
    p.dim("This trigger watches how full the database's disk is. With Notify, the SuperAdmins are told and nothing "
          "else happens. With Grow, both machines' disks are made bigger by the step, one at a time while the other "
          "serves: traffic is switched to the standby, the edge is grown and restarted, traffic is switched back, "
          "then the standby is grown and restarted; players are disconnected for a moment at each switch. The added "
          "cost must fit the budget and the overall Max, and the replica must be set up (the core pair block of "
          "General services).");
  } else if (key == "monitor") {
    p.nl();
    p.input("sc.rstep", "Cores to add at each step", 170, 8);
    p.input("sc.rmax", "Largest size (cores; 0 = the machine type's largest)", 330, 8);
    p.nl();
    p.dim("Making it bigger changes the category's machine in place, one step at a time, inside the budget. It needs "
          "a machine of its own at the provider: today this runs on the shared edge, which is not resized by itself. "
          "The machine restarts and is down for a few minutes, and the SuperAdmins get an e-mail.");
  }

  p.h3("Taking machines back");
  p.checkbox("sc.in", "Take a machine back automatically when the load stays low", false);
  p.nl();
  p.textBlock("When the combined load has been under", 14, colText);
  p.input("sc.inpct", "Percent (under the level above)", 190, 8);
  p.input("sc.inmin", "for how many minutes (5 or more)", 220, 8);
  p.input("sc.keep", "Machines to keep", 150, 8);
  p.nl();
  p.dim("Only a machine that a spin-up started is ever taken back, one at a time, the newest first, never below the "
        "number to keep, and never while a start is settling. The SuperAdmins get an email each time.");

  p.h3("Default machine and price");
  for (const json& o : ja(loose::at(bkDoc(data), "options"))) {
    const std::string t = fmt::format("{}: {} vCPU, {} GB  -  about {} a month", loose::text(o, "label"), loose::whole(o, "vcpu"),
                                      loose::whole(o, "ram_gb"), usd(loose::number(o, "usd")));
    // Choosing an offered machine just fills the boxes; it is not stored until the save button is
    // pressed.
    if (p.button(t)) {
      kit.setValue("sc.shape", loose::text(o, "shape"));
      kit.setValue("sc.ocpus", sizeText(loose::whole(o, "ocpus")));
      kit.setValue("sc.ram", sizeText(loose::whole(o, "ram_gb")));
      kit.setValue("sc.disk", sizeText(loose::whole(o, "disk_gb")));
    }
    kit.note("sc.option." + loose::text(o, "shape"), p.lastBtn);
  }
  p.nl();
  p.input("sc.shape", "Machine type", 300, 60);
  p.input("sc.ocpus", "Cores (OCPUs)", 130, 6);
  p.input("sc.ram", "Memory (GB)", 130, 6);
  p.input("sc.disk", "Disk (GB)", 130, 6);
  p.nl();
  p.checkbox("sc.free", "Inside Oracle's Always Free allowance (counts as $0)", false);
  p.nl();

  // Called after the option buttons above, so that a machine chosen in this pass is priced at once
  // with its new values.
  askEstimate(s);
  bool known = false;
  double estUsd = 0;
  std::string priceRow = "not known";
  // An answer for the boxes wins over the estimate saved with the category, even when the answer
  // is that the price is not known. The saved one is used only while no answer has come, and its
  // row says so.
  if (est) {
    if (loose::at(*est, "known") == true) {
      known = true;
      estUsd = loose::number(*est, "usd");
      priceRow = usd(estUsd) + " a month  (" + sourceText(loose::text(*est, "source")) + "; for the boxes above)";
    } else {
      priceRow = "not known: " + loose::text(*est, "why");
    }
  } else if (loose::at(cat, "estimate_known") == true) {
    known = true;
    priceRow = usd(loose::number(cat, "estimate_usd")) + " a month  (" + sourceText(loose::text(cat, "estimate_source")) +
               "; of the setting as saved)";
  }
  p.kv("Machine price", priceRow);

  p.input("sc.cost", "Price by hand (dollars a month; empty = Oracle's estimate)", 420, 20);
  p.nl();
  const double hand = parseUSD(kit.value("sc.cost"));
  // A price by hand comes first, then the answer for the boxes, then the saved estimate. With
  // 56.50 typed and an estimate of 40, next is 56.50; with the box empty it is 40. estUsd is still
  // 0 when known was set from the saved estimate, hence the test of est as well.
  const double next = hand > 0 ? hand : (est && known) ? estUsd : loose::number(cat, "estimate_usd");
  // A price by hand makes the price known even where the estimate is not.
  budgetBox(p, cat, known || hand > 0, next);
  p.nl();
  if (notedButton(p, "Save thresholds, machine and budget", "sc.savetrigger", !busy && s.changeRefusal().empty(),
                  "good")) {
    // Both buttons of this window share msg and bad, so each names itself here before it acts, and
    // the message then appears under the button that caused it.
    msgAt.from("sc.savetrigger");
    saveMachines(s, key);
  }
  p.nl();
  msgAt.under(p, "sc.savetrigger", msg, bad);

  p.h3("Start a machine now");
  p.dim("Starts one machine of the default size by hand, under the same rules as the trigger: its package must be set "
        "up, the category's cost plus the new machine must stay inside its budget and the overall Max, and no other "
        "spin-up may be settling. A machine you start stays until you remove it.");
  // Needs a package for the category as well as the right to make changes, because a machine
  // started without one would have nothing to run.
  if (notedButton(p, "Start a machine now...", "sc.startnow",
                  loose::at(cat, "package_known") == true && s.changeRefusal().empty(), "danger")) {
    msgAt.from("sc.startnow");
    startNowAsk(s, cat);
  }
  p.nl();
  msgAt.under(p, "sc.startnow", msg, bad);
}

}  // namespace qm::desk
