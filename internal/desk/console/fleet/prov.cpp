// The provisioning state: the machine list against the provider, its alerts
// and Oracle's limits, the machines found at the provider, and the form that
// adds a machine to the list or changes a listed one.
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

constexpr auto kProvTimeout = std::chrono::seconds(45);
constexpr const char* kProvPath = "/api/admin/provisioning";

// The form's boxes in their order, with their labels, lengths and widths.
struct formBox {
  const char* id;
  const char* label;
  int max;
  double w;
};
// The order matters: drawForm draws the boxes in this order, and the memory and disk boxes stay on
// the row begun by the cores box only while they follow it directly. clearForm walks the same
// table, so a box added here is emptied too, but fillMachine and formMachine name their boxes one
// by one and need their own line for it.
constexpr formBox kBoxes[] = {
    {"pv.m.name", "Name", 60, 300},
    {"pv.m.role", "What it is for (for example: core package, login node)", 60, 440},
    {"pv.m.host", "Host name it reports to the monitor as (empty: no load readings)", 80, 440},
    {"pv.m.services", "Services on it, separated by commas (login, gateway, monitor, caddy ...)", 200, 520},
    {"pv.m.shape", "Machine type (for example VM.Standard.E4.Flex; empty for a machine that is not Oracle's)", 60, 520},
    {"pv.m.ocpus", "Cores (OCPUs)", 5, 160},
    {"pv.m.ram", "Memory in GB", 6, 160},
    {"pv.m.disk", "Disk in GB", 6, 160},
    {"pv.m.cost", "Actual monthly cost in dollars (empty: use the estimate)", 10, 420},
    {"pv.m.notes", "Notes", 300, 520},
    {"pv.m.cloud",
     "Oracle machine id (to link it to the provider's list; empty for a machine of another kind)", 200, 520},
};
constexpr const char* kFreeBox = "pv.m.free";
constexpr const char* kFreeLabel = "Inside Oracle's Always Free allowance (counts as $0 unless a cost is entered)";

std::string boxText(const char* id) { return std::string(trimSpace(kit.value(id))); }

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes outside ASCII.
std::string lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

}  // namespace

// Zero becomes an empty text, so a size that is not known shows as an empty box instead of "0"; 24
// becomes "24".
std::string numText(const json& v) {
  const std::int64_t n = wholeOf(jn(v));
  return n == 0 ? std::string() : std::to_string(n);
}

std::string joinTexts(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// ---- loading and actions ----

void provTab::load(adminScene& s) {
  ov.load(s);
  ag.load(s);
  const std::uint64_t n = loads.begin(kProvPath);
  std::weak_ptr<provTab> me = s.prov;
  s.callT(kProvTimeout, "GET", kProvPath, std::nullopt, [me, n](adminReply r) {
    auto t = me.lock();
    if (!t || !t->loads.fresh(n, r.has_value())) return;  // older than the data shown
    // Set on a failure too, so tick goes on to poll after a first load that failed. The data of an
    // earlier load stays in place beside the error.
    t->loaded = true;
    if (!r) {
      t->err = adminError(r.error());
      return;
    }
    t->data = jm(*r);
    t->err.clear();
  });
}

// Until the first answer to load has come, only ov is ticked. While a post is under way no new
// load starts, since its answer brings the data itself.
void provTab::tick(adminScene& s) {
  ov.tick(s);
  if (!loaded) return;
  ag.tick(s);
  if (!busy && loads.due(kProvPath)) load(s);
}

// Takes in a whole provisioning record that came outside load's numbered requests, from post or
// refresh. The loads bookkeeping has to be told, or a slower load begun earlier could put its
// older record over this one.
void provTab::takeData(const json& d) {
  data = jm(d);
  loaded = true;
  err.clear();
  loads.replaced();
  loads.p.at = poller::clock::now();  // the 20 s count from this answer
}

// Sends one change and marks the tab busy, which greys the buttons that depend on it. The answer
// is itself the new record, so it goes straight to takeData and no second GET is needed. The then
// function runs after that and sees the new data; it may be left empty, and is tested because
// calling an empty std::function throws.
void provTab::post(adminScene& s, const std::string& path, json body, std::string done,
                   std::function<void(provTab&)> then) {
  busy = true;
  msg.clear();
  s.callT(kProvTimeout, "POST", kProvPath + path, std::move(body),
          posted(s.prov, [](provTab& t) { return postLine{&t.busy, &t.msg, &t.bad}; }, std::move(done),
                 [then = std::move(then)](provTab& t, const json& d) {
                   t.takeData(d);
                   if (then) then(t);
                 }));
}

// Goes past both the load numbering and the busy flag, so the buttons stay usable while the answer
// is awaited.
void provTab::refresh(adminScene& s) {
  std::weak_ptr<provTab> me = s.prov;
  s.callT(kProvTimeout, "GET", std::string(kProvPath) + "?refresh=1", std::nullopt, [me](adminReply r) {
    auto t = me.lock();
    if (t && r) t->takeData(*r);  // a failed refresh keeps what is shown
  });
}

// Falls back to the id when no listed machine has it, so the form's heading still names something
// after the machine has left the list.
std::string provTab::machineName(const std::string& id) const {
  for (const json& e : ja(loose::at(bkDoc(data), "machines"))) {
    const json m = jm(loose::at(e, "machine"));
    if (loose::text(m, "id") == id) return loose::text(m, "name");
  }
  return id;
}

// ---- drawing ----

void provTab::drawAlerts(pane& p) {
  const json alerts = ja(loose::at(bkDoc(data), "alerts"));
  if (alerts.empty()) return;
  p.h3(fmt::format("Alerts ({})", alerts.size()));
  for (const json& a : alerts)
    p.textBlock("URGENT, " + loose::text(a, "machine") + ": " + loose::text(a, "detail") + " (since " +
                    fmtMs(loose::number(a, "since")) + ")",
                14, colBad);
}

void provTab::drawLimits(pane& p) {
  const json limits = ja(loose::at(bkDoc(data), "limits"));
  if (limits.empty()) return;
  p.h3("Oracle's limits for this account");
  for (const json& l : limits) {
    // The limit shown is worked out, not read from the record: 3 in use and 1 available gives
    // "limit 4". With nothing available the line turns red and says so.
    const std::int64_t used = loose::whole(l, "used"), avail = loose::whole(l, "available");
    std::string line = fmt::format("{}: {} in use, {} available (limit {} {})", loose::text(l, "label"), used, avail,
                                   used + avail, loose::text(l, "unit"));
    if (avail > 0) {
      p.dim(line);
    } else {
      p.textBlock(line + " - nothing more of this can be started", 14, colBad);
    }
  }
}

void provTab::drawMachines(adminScene& s, pane& p) {
  const json d = bkDoc(data);
  p.h3("Machines");
  const json entries = ja(loose::at(d, "machines"));
  if (entries.empty()) p.dim("No machine is in the list yet. Add the machines the game runs on, below.");
  for (const json& e : entries) {
    // Each entry wraps the machine's own fields under "machine"; what the provider reports and the
    // costs stand beside it in the entry, which is why some reads below use m and others e.
    const json m = jm(loose::at(e, "machine"));
    const std::string id = loose::text(m, "id"), name = loose::text(m, "name");
    p.nl();
    p.label(name, colGold);
    if (const json cloud = jm(loose::at(e, "cloud")); !cloud.empty()) {
      const std::string st = loose::text(cloud, "state");
      p.tag(st == "running" ? "running" : st, st == "running" ? colGood : colGold);
    } else if (loose::at(e, "cloud_missing") == true) {
      p.tag("not at the provider", colBad);
    }
    if (loose::at(m, "auto") == true) p.tag("started by a threshold", colGold);
    p.nl();
    std::string what = loose::text(m, "role");
    if (what.empty()) what = "(no role given)";
    if (const std::string shape = loose::text(m, "shape"); !shape.empty())
      what += fmt::format("  -  {}, {} cores, {} GB memory, {} GB disk", shape, loose::whole(m, "ocpus"),
                          loose::whole(m, "ram_gb"), loose::whole(m, "disk_gb"));
    p.dim(what);
    std::vector<std::string> parts;
    if (const std::string ip = loose::text(m, "public_ip"); !ip.empty()) parts.push_back(ip);
    if (const std::string host = loose::text(m, "host"); !host.empty()) parts.push_back("reports to the monitor as " + host);
    std::vector<std::string> svcs;
    for (const json& v : ja(loose::at(m, "services"))) svcs.push_back(js(v));
    if (!svcs.empty()) parts.push_back("services: " + joinTexts(svcs, ", "));
    if (!parts.empty()) p.dim(joinTexts(parts, "   |   "));
    std::string cost = usd(loose::number(e, "cost_usd")) + " a month";
    // An estimated cost gets the plea to enter a price only when the machine type's price is
    // unknown. A cost entered by an admin is shown with the estimate beside it for comparison.
    if (loose::at(e, "estimated") == true) {
      cost += " (estimated)";
      if (loose::at(e, "estimate_known") != true) cost += " - the price of this machine type is not known: enter it";
    } else {
      cost += " (entered by an admin; the estimate would be " + usd(loose::number(e, "estimate_usd")) + ")";
    }
    p.dim(cost);
    if (const std::string notes = loose::text(m, "notes"); !notes.empty()) p.dim("Notes: " + notes);
    // Edit only copies the machine into the form and sends nothing, so it does not ask
    // changeRefusal as Remove does. The form is drawn further down in the same pass and shows the
    // new values at once.
    if (notedButton(p, "Edit", "pv.edit." + id, !busy)) {
      editM = id;
      fillMachine(m);
    }
    if (notedButton(p, "Remove from the list", "pv.remove." + id, !busy && s.changeRefusal().empty(), "danger")) {
      // The removal and the save share one msg; this notes which of the two places asked, so the
      // answer appears under the list and not under the form.
      msgAt.from("pv.list");
      // The question is answered in a later frame, when the loop's variables are gone, so id and
      // name are captured as copies. If the tab no longer exists by then, nothing is sent.
      std::weak_ptr<provTab> me = s.prov;
      confirm("Take \"" + name + "\" out of the list?\n\nThe machine itself is not touched. Its thresholds are "
              "removed with it.",
              "Remove", "danger", [&s, me, id, name] {
                if (auto t = me.lock())
                  t->post(s, "/machine/remove", json{{"id", id}}, "\"" + name + "\" is out of the list.");
              });
    }
  }
  // A removal's answer stands under the list, where the machine was.
  p.nl();
  msgAt.under(p, "pv.list", msg, bad);
  for (const json& f : ja(loose::at(d, "discovered"))) {
    p.nl();
    p.label(loose::text(f, "name"), colDim);
    p.tag("found at the provider, not in the list", colGold);
    p.nl();
    p.dim(fmt::format("{}  -  {:.0f} cores, {:.0f} GB memory  -  {}  -  {}", loose::text(f, "shape"), loose::number(f, "ocpus"),
                      loose::number(f, "ram_gb"), loose::text(f, "public_ip"), loose::text(f, "state")));
    if (notedButton(p, "Add to the list", "pv.add." + loose::text(f, "id"), !busy, "good")) fillDiscovered(f);
  }
  drawForm(s, p);
}

void provTab::drawForm(adminScene& s, pane& p) {
  p.nl();
  p.gap(8);
  // Noted again at each drawing, because the list above changes the form's position as machines
  // come and go.
  formY = p.cy;
  p.h3(editM.empty() ? std::string("Add a machine") : "Change the machine " + machineName(editM));
  for (const formBox& b : kBoxes) {
    const std::string_view id = b.id;
    // The three sizes share a row.
    if (id != "pv.m.ram" && id != "pv.m.disk") p.nl();
    p.input(b.id, b.label, b.w, b.max);
    // The allowance box is not in kBoxes, being a tick and not a text, so it is placed by hand
    // under the cost it affects.
    if (id == "pv.m.cost") {
      p.nl();
      p.checkboxNoted(kFreeBox, kFreeLabel, kFreeLabel, false, nullptr);
    }
  }
  if (notedButton(p, "Save the machine", "pv.save", !busy && s.changeRefusal().empty(), "good")) {
    // Must come before saveMachine: a cost that does not read sets msg there without any request,
    // and that message too belongs under this button.
    msgAt.from("pv.save");
    saveMachine(s);
  }
  // Shown only while a listed machine is being changed. Clearing editM is what turns the next save
  // into an addition; emptying the boxes alone would still send the old id.
  if (!editM.empty() && notedButton(p, "New machine instead", "pv.new")) {
    editM.clear();
    clearForm();
  }
  p.nl();
  msgAt.under(p, "pv.save", msg, bad);
}

// ---- the form ----

void provTab::clearForm() {
  for (const formBox& b : kBoxes) kit.setValue(b.id, "");
  kit.setCheck(kFreeBox, false);
}

// The counterpart of formMachine. It sets each box, with an empty text where the machine has no
// value, so nothing typed for another machine is left to be saved with this one.
void provTab::fillMachine(const json& m) {
  kit.setValue("pv.m.name", loose::text(m, "name"));
  kit.setValue("pv.m.role", loose::text(m, "role"));
  kit.setValue("pv.m.host", loose::text(m, "host"));
  std::vector<std::string> svcs;
  for (const json& v : ja(loose::at(m, "services"))) svcs.push_back(js(v));
  kit.setValue("pv.m.services", joinTexts(svcs, ", "));
  kit.setValue("pv.m.shape", loose::text(m, "shape"));
  kit.setValue("pv.m.ocpus", numText(loose::at(m, "ocpus")));
  kit.setValue("pv.m.ram", numText(loose::at(m, "ram_gb")));
  kit.setValue("pv.m.disk", numText(loose::at(m, "disk_gb")));
  // The box takes the entered cost, not the cost shown in the list. Filling in an estimate here
  // would turn it into an admin's figure at the next save.
  kit.setValue("pv.m.cost", moneyText(loose::at(m, "override_usd")));
  kit.setValue("pv.m.notes", loose::text(m, "notes"));
  kit.setValue("pv.m.cloud", loose::text(m, "cloud_id"));
  kit.setCheck(kFreeBox, loose::at(m, "free") == true);
}

void provTab::fillDiscovered(const json& f) {
  // Leaves any edit that was open, so saving adds the found machine instead of overwriting the
  // listed one. The form is emptied first because only some boxes are filled below.
  editM.clear();
  clearForm();
  const std::string name = loose::text(f, "name");
  kit.setValue("pv.m.name", name);
  kit.setValue("pv.m.cloud", loose::text(f, "id"));
  kit.setValue("pv.m.shape", loose::text(f, "shape"));
  kit.setValue("pv.m.ocpus", numText(loose::at(f, "ocpus")));
  kit.setValue("pv.m.ram", numText(loose::at(f, "ram_gb")));
  constexpr std::string_view world = "qm-world-";
  // The comparison ignores case and needs at least one character after the prefix.
  // "QM-World-North" gives the role "world machine (north)", while the name box keeps the
  // provider's spelling.
  if (const std::string l = lower(name); l.size() > world.size() && l.starts_with(world)) {
    kit.setValue("pv.m.role", "world machine (" + l.substr(world.size()) + ")");
    kit.setValue("pv.m.services", "world, gateway, caddy");
  }
  if (const std::string ip = loose::text(f, "public_ip"); !ip.empty()) kit.setValue("pv.m.notes", "Found at the provider: " + ip);
  msg = "The machine's details were copied into the form (under Add a machine). Check them, then press Save the "
        "machine. Type the host name it reports to the monitor under, if you want load readings.";
  bad = false;
  toForm = true;
}

// Builds the body for a save from the boxes, or returns nothing with msg and bad set when the cost
// does not read. It changes neither the boxes nor editM.
std::optional<json> provTab::formMachine() {
  // Only the cost is checked here; a size that does not read goes out as 0.
  std::string cost = boxText("pv.m.cost");
  // One leading dollar sign is dropped, with any space after it: "$ 24.50" reads as 24.50. A
  // second one is refused below, and a lone "$" leaves an empty text, which counts as no cost
  // entered.
  if (!cost.empty() && cost.front() == '$') cost = std::string(trimSpace(std::string_view(cost).substr(1)));
  std::optional<double> usdV;
  if (!cost.empty()) {
    usdV = cost.front() == '$' ? std::nullopt : readUSD(cost);
    if (!usdV) {
      msg = "Type the actual cost as a number of dollars, for example 24.50, or leave it empty.";
      bad = true;
      return std::nullopt;
    }
  }
  json svcs = json::array();
  const std::string all = kit.value("pv.m.services");
  // Splits at the commas, trims each part and skips empty ones: "login,, gateway" gives login and
  // gateway. After the last part, at is one past the length, which ends the loop; an empty box
  // takes one pass and adds nothing.
  for (std::size_t at = 0; at <= all.size();) {
    const std::size_t comma = std::min(all.find(',', at), all.size());
    if (const std::string_view part = trimSpace(std::string_view(all).substr(at, comma - at)); !part.empty())
      svcs.push_back(std::string(part));
    at = comma + 1;
  }
  const std::string cloud = boxText("pv.m.cloud");
  // The provider is not asked for but follows from the Oracle machine id: any id makes it
  // "oracle", none makes it "manual". An empty service list is sent as null, not as an empty
  // array.
  json m = {{"name", boxText("pv.m.name")},
            {"role", boxText("pv.m.role")},
            {"host", boxText("pv.m.host")},
            {"shape", boxText("pv.m.shape")},
            {"notes", boxText("pv.m.notes")},
            {"cloud_id", cloud},
            {"ocpus", atoiOr0(kit.value("pv.m.ocpus"))},
            {"ram_gb", atoiOr0(kit.value("pv.m.ram"))},
            {"disk_gb", atoiOr0(kit.value("pv.m.disk"))},
            {"free", kit.checks[kFreeBox]},
            {"services", svcs.empty() ? json(nullptr) : svcs},
            {"provider", cloud.empty() ? "manual" : "oracle"}};
  // The key is left out when the box is empty, which keeps "no cost entered" apart from an entered
  // cost of 0.
  if (usdV) m["override_usd"] = *usdV;
  // The id marks the body as a change to a listed machine; an addition goes without one.
  if (!editM.empty()) m["id"] = editM;
  return m;
}

void provTab::saveMachine(adminScene& s) {
  auto m = formMachine();
  // Returning here keeps the boxes and editM as they are, so the admin can correct the cost and
  // press save again.
  if (!m) return;
  post(s, "/machine", std::move(*m), "The machine was saved.");
  // The form is for the next machine at once; a refusal comes back in the
  // status line.
  editM.clear();
  clearForm();
}

}  // namespace qm::desk
