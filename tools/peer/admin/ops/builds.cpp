// New-world server builds under "builds": a world named and sized, the
// machines the provider offers for it (builds.json: machine types, sizes,
// prices and the free allowance), a machine of the staff member's own
// numbers priced, the machine ordered and then made on the peer's clock
// (launching, booting, ready; a machine type the fixture says is out of
// capacity fails), a world created on it (created, then started), and
// cancelling. Offers carry ids of their listing: an order for an offer of
// an older listing, or of one older than the fixture's offer life, is 409
// "stale_offer". Reads need staff rights, changes full staff rights (the
// guard asks for two-factor sign-in); a refusal changes nothing.
//
// GET "builds" lists the builds under way ({"enabled", "builds"}); GET
// "builds/<id>" one build in any stage. POST "builds" makes one; POST
// "builds/<id>/offers", "/custom", "/launch" and "/cancel" move it on.
// Tests add a record as a server would hold it (a wiped world's build, an
// odd id) through "/__peer/admin/builds".
#include <algorithm>
#include <cmath>
#include <regex>

#include <fmt/core.h>

#include "admin/admin.h"
#include "admin/ops/body.h"

namespace qm::peer {
// The helpers are in a namespace of their own: unity batches put other
// areas' files beside this one.
namespace opsbuild {
namespace {

// The build state: {"config" (the fixture), "list" (every build, oldest
// first), "next" (the number of the next id)}, read at first use.
json& state(Peer::Impl& p) {
  json& st = p.opsBuilds;
  // The "config" key marks the state as loaded, so giving opsBuilds a value without it makes the
  // next call start again with an empty list and number 1.
  if (!st.is_object() || !st.contains("config")) {
    st = json::object();
    // When the fixture gives nothing, the config is an empty object; "enabled" then reads as false
    // and handle refuses new builds.
    st["config"] = readJson(p.opts.fixtures + "/builds.json").value_or(json::object());
    st["list"] = json::array();
    st["next"] = 1;
  }
  return st;
}

// This is a reference into the shared state, not a copy, and the fixture is not read again while
// that state lives.
const json& config(Peer::Impl& p) { return state(p)["config"]; }

// A missing key or a value that is not a number gives the default, and a fraction loses its
// decimals.
std::int64_t bnum(const json& o, const char* k, std::int64_t def = 0) {
  auto it = o.find(k);
  return it != o.end() && it->is_number() ? it->get<std::int64_t>() : def;
}
double breal(const json& o, const char* k) {
  auto it = o.find(k);
  return it != o.end() && it->is_number() ? it->get<double>() : 0;
}

// A stage without a length in "stage_ms" lasts 60000 ms, one minute.
std::int64_t stageMs(Peer::Impl& p, const char* stage) {
  return bnum(config(p).value("stage_ms", json::object()), stage, 60000);
}

// The pointer leads into the config held in the state. The lookup of "shapes" adds a null when the
// key is missing, so the array check has to come before the loop.
json* shapeOf(Peer::Impl& p, const std::string& shape) {
  json& shapes = state(p)["config"]["shapes"];
  if (!shapes.is_array()) return nullptr;
  for (auto& s : shapes)
    if (str(s, "shape") == shape) return &s;
  return nullptr;
}

// The step carries the time at which it is written. When settle catches up on several stages at
// once, their steps share the time of that request.
void step(Peer::Impl& p, json& b, const std::string& note) {
  b["steps"].push_back({{"at", p.now()}, {"note", note}});
}

// The pointer leads into the list itself, so changes through it are kept, but appending a build
// may move the elements and leave it dangling.
json* findBuild(Peer::Impl& p, const std::string& id) {
  for (auto& b : state(p)["list"])
    if (str(b, "id") == id) return &b;
  return nullptr;
}

// "failed" is not over: such a build stays in the list under way and holds its world id until it
// is cancelled.
bool over(const std::string& stage) { return stage == "cancelled" || stage == "started"; }

// What a world of these sizes needs, from the game's capacity tests.
json requirements(std::int64_t most, std::int64_t first, std::int64_t speed) {
  // One vCPU carries 150 commands a second. For 500 players at 0.4 commands each and speed 2 that
  // is 400 a second, so 3 vCPU; at 2 GB per thousand players the memory is 2 + 1 = 3 GB.
  auto load = [speed](std::int64_t players, double perPlayer, double gbPerThousand) {
    const double cmds = double(players) * perPlayer * double(speed);
    return json{{"players", players},
                {"cmds_per_sec", cmds},
                {"vcpu", std::max<std::int64_t>(1, std::int64_t(std::ceil(cmds / 150)))},
                {"ram_gb", 2 + std::int64_t(std::ceil(double(players) * gbPerThousand / 1000))}};
  };
  // The burst is the players of the start, the peak 30% of the maximum rounded up: 1000 gives 300,
  // and 5 gives 2.
  const json burst = load(first, 0.4, 2.0), peak = load((most * 3 + 9) / 10, 0.2, 1.5);
  // Each need is the larger of the two loads, but "binding" compares only the vCPU and names the
  // peak on a tie. The disk grows by 1 GB for each full hundred players, so 1050 players need 60
  // GB.
  return {{"burst", burst},
          {"peak", peak},
          {"binding", peak["vcpu"].get<std::int64_t>() >= burst["vcpu"].get<std::int64_t>() ? "peak" : "start"},
          {"vcpu", std::max(burst["vcpu"].get<std::int64_t>(), peak["vcpu"].get<std::int64_t>())},
          {"ram_gb", std::max(burst["ram_gb"].get<std::int64_t>(), peak["ram_gb"].get<std::int64_t>())},
          {"disk_gb", 50 + most / 100}};
}

// An offer of a machine type in those numbers, priced and measured against
// the build's needs; nullopt for a type the provider does not have.
std::optional<json> priced(Peer::Impl& p, const json& need, const std::string& shape, std::int64_t vcpu,
                           std::int64_t ram, std::int64_t disk, bool free) {
  const json* s = shapeOf(p, shape);
  if (!s) return std::nullopt;
  // The floor of 1 keeps a zero in the fixture from becoming the divisor below.
  const std::int64_t threads = std::max<std::int64_t>(1, bnum(*s, "threads_per_ocpu", 1));
  // The division drops a remainder, so vcpu has to be a multiple of threads. listOffers builds it
  // by multiplying, and custom refuses other numbers before it calls this.
  const std::int64_t ocpus = vcpu / threads;
  // The hourly price leaves the disk out. With prices of 0.05 an OCPU and 0.002 a GB, 2 OCPUs and
  // 16 GB cost 0.1 + 0.032 = 0.132 an hour.
  const double hourly = free ? 0 : double(ocpus) * breal(*s, "ocpu_hour_usd") + double(ram) * breal(*s, "gb_hour_usd");
  // The month is worked out from the unrounded hourly price: 0.132 over 730 hours is 96.36, and
  // the disk is added to that. Rounding happens only in the offer itself.
  const double monthly =
      free ? 0 : hourly * double(bnum(config(p), "hours_a_month", 730)) + double(disk) * breal(config(p), "disk_month_usd_per_gb");
  const std::int64_t needV = bnum(need, "vcpu"), needR = bnum(need, "ram_gb"), needD = bnum(need, "disk_gb");
  const bool fits = vcpu >= needV && ram >= needR && disk >= needD;
  // The offer has no "id" yet; listOffers and custom each set their own, and launch finds the
  // machine by it.
  json o = {{"label", str(*s, "label")}, {"shape", shape},   {"ocpus", ocpus},          {"vcpu", vcpu},
            {"arch", str(*s, "arch")},   {"ram_gb", ram},    {"disk_gb", disk},         {"free", free},
            {"fits", fits},              {"note", ""},       {"hourly_usd", std::round(hourly * 10000) / 10000},
            {"monthly_usd", std::round(monthly * 100) / 100}};
  if (!fits)
    o["note"] = fmt::format("too small for this world: it needs {} vCPU, {} GB of memory and a {} GB disk", needV,
                            needR, needD);
  return o;
}

// A new listing of offers for build b: the cheapest four that fit, and the
// machine of the free allowance whether it fits or not.
void listOffers(Peer::Impl& p, json& b) {
  const json need = b["requirements"];
  // A build that was never listed counts as listing 0, so its first listing is 1. The paid sizes
  // share one disk, as large as the world needs and at least 50 GB.
  const std::int64_t listing = bnum(b, "listing") + 1, disk = std::max<std::int64_t>(50, bnum(need, "disk_gb"));
  std::vector<json> fit;
  for (auto& sz : config(p).value("sizes", json::array())) {
    const json* s = shapeOf(p, str(sz, "shape"));
    // A size that names an unknown machine type is passed over; the thread count below needs the
    // type's record.
    if (!s) continue;
    const std::int64_t vcpu = bnum(sz, "ocpus") * std::max<std::int64_t>(1, bnum(*s, "threads_per_ocpu", 1));
    if (auto o = priced(p, need, str(sz, "shape"), vcpu, bnum(sz, "ram_gb"), disk, false); o && (*o)["fits"] == true)
      fit.push_back(*o);
  }
  // The stable sort leaves sizes of equal price in the order of the fixture, so the same listing
  // comes out each time.
  std::stable_sort(fit.begin(), fit.end(),
                   [](const json& a, const json& c) { return a["monthly_usd"].get<double>() < c["monthly_usd"].get<double>(); });
  // The cut comes before the free machine is added, so a listing can hold five offers.
  if (fit.size() > 4) fit.resize(4);
  const json freeM = config(p).value("free", json::object());
  if (const json* s = shapeOf(p, str(freeM, "shape"))) {
    const std::int64_t vcpu = bnum(freeM, "ocpus") * std::max<std::int64_t>(1, bnum(*s, "threads_per_ocpu", 1));
    // The free machine is measured with its own disk from the fixture, not with the disk chosen
    // for the paid sizes.
    if (auto o = priced(p, need, str(freeM, "shape"), vcpu, bnum(freeM, "ram_gb"), bnum(freeM, "disk_gb"), true)) {
      // A free machine that fits goes to the top; one that is too small goes to the end, with its
      // note saying what the world needs.
      if ((*o)["fits"] == true)
        fit.insert(fit.begin(), *o);
      else
        fit.push_back(*o);
    }
  }
  json offers = json::array();
  for (size_t i = 0; i < fit.size(); ++i) {
    // The first offer of the second listing of build b3 is "b3-l2-1". As the listing number is
    // part of the id, an id from an earlier listing matches nothing in the new one.
    fit[i]["id"] = fmt::format("{}-l{}-{}", str(b, "id"), listing, i + 1);
    offers.push_back(fit[i]);
  }
  b["offers"] = offers;
  b["listing"] = listing;
  b["listed_at"] = p.now();
  // A custom price and a "same_as" link refer to the listing being replaced, so both are cleared
  // with it.
  b["custom"] = json::object();
  b["same_as"] = "";
  b["stage"] = "offers";
}

// Moves a build on to where the peer's clock says it is now.
void settle(Peer::Impl& p, json& b) {
  // Several stages may have run out since the last request, so the loop goes on until none is due.
  // With launching and booting at 60 s each, a request 130 s after the order passes through both
  // and finds the build ready.
  for (;;) {
    const std::string stage = str(b, "stage");
    const std::int64_t since = bnum(b, "stage_at"), now = p.now();
    // The new stage starts when the old one ended, not now, so a late request does not stretch the
    // schedule. The lambda uses the stage and time read at the top of this round, which still
    // describe the stage being left.
    auto next = [&](const char* to) {
      b["stage"] = to;
      b["stage_at"] = since + stageMs(p, stage.c_str());
    };
    if (stage == "launching" && now >= since + stageMs(p, "launching")) {
      const json* s = shapeOf(p, str(b["offer"], "shape"));
      // The text in "launch_fails" does two jobs: being there makes the launch fail, and its words
      // become the build's error.
      if (s && !str(*s, "launch_fails").empty()) {
        next("failed");
        b["error"] = str(*s, "launch_fails");
        b.erase("progress");
        step(p, b, "The provider could not make the machine.");
        return;
      }
      next("booting");
      // The remainder keeps the last part of the address between 10 and 209: build 1 gets 11 and
      // build 205 gets 15. Numbers 200 apart therefore share an address.
      const std::int64_t n = bnum(b, "number");
      b["public_ip"] = fmt::format("203.0.113.{}", 10 + n % 200);
      b["fqdn"] = str(b, "world_id") + "." + str(config(p), "domain");
      // next has already moved "stage_at", so the bar runs over the booting stage and ends at the
      // moment settle leaves it.
      b["progress"] = {{"label", "Installing the game server"}, {"step", 2}, {"of", 2},
                       {"start_ms", bnum(b, "stage_at")}, {"end_ms", bnum(b, "stage_at") + stageMs(p, "booting")}};
      step(p, b, "The machine runs at " + str(b, "public_ip") + "; installing the game server.");
    } else if ((stage == "booting" || stage == "wiping") && now >= since + stageMs(p, stage.c_str())) {
      next("ready");
      b.erase("progress");
      // The variable still holds the stage just left, although the build already says "ready";
      // that is what picks the wording.
      step(p, b, stage == "wiping" ? "The old world is gone; the server is ready for a new one."
                                   : "The game server is installed and its ports are open.");
    } else if (stage == "created" && now >= since + stageMs(p, "created")) {
      // "started" counts as over, so the build leaves the list under way but can still be read by
      // its id.
      next("started");
      b.erase("progress");
      step(p, b, "The world started with its gateway and certificate.");
    } else
      return;
  }
}

// A build as the console sees it (the peer's own keys left out).
json view(const json& b) {
  // The keys are taken from a copy; the stored build needs them for settle and for numbering its
  // offers.
  json out = b;
  for (const char* k : {"stage_at", "listing", "listed_at", "number"}) out.erase(k);
  return out;
}

bool goodWorldId(const std::string& id) {
  // The whole id must match: 1 to 32 characters, the first of them not a dash. The expression is
  // compiled once, at the first call.
  static const std::regex re("[a-z0-9][a-z0-9-]{0,31}");
  return std::regex_match(id, re);
}

bool worldIdTaken(Peer::Impl& p, const std::string& id) {
  // An id is taken by a world that exists or by a build that is not over, so two builds cannot be
  // under way for the same world.
  for (auto& w : p.worlds["worlds"])
    if (str(w, "id") == id) return true;
  for (auto& b : state(p)["list"])
    if (str(b, "world_id") == id && !over(str(b, "stage"))) return true;
  return false;
}

bool create(Peer::Impl& p, adminReq& r) {
  auto body = adminBody(r, {{"world_id", kText},
                            {"name", kText},
                            {"max_players", kWhole},
                            {"initial_players", kWhole},
                            {"speed", kWhole}});
  // adminBody has already answered a bad body. Returning true tells the caller that the request
  // was dealt with, which is why refusals return true as well.
  if (!body) return true;
  const std::string id = str(*body, "world_id"), name = trim(str(*body, "name"));
  if (!goodWorldId(id))
    return refuse(r.res, 400, "bad_id", "Use lower-case letters, digits and dashes.", "world_id"), true;
  if (worldIdTaken(p, id)) return refuse(r.res, 409, "world_exists", "This id is already taken.", "world_id"), true;
  if (name.empty() || runes(name) > 60)
    return refuse(r.res, 400, "bad_name", "Give the world a name of 1 to 60 characters.", "name"), true;
  const json& most = (*body)["max_players"];
  // The maximum has to be checked first, because it is the upper bound for the players at the
  // start in the next check.
  if (!wholeIn(most, 1, 50000))
    return refuse(r.res, 400, "bad_value", "Send \"max_players\" as a whole number from 1 to 50000.", "max_players"), true;
  if (!wholeIn((*body)["initial_players"], 1, most.get<std::int64_t>()))
    return refuse(r.res, 400, "bad_value", "Send \"initial_players\" from 1 to \"max_players\".", "initial_players"),
           true;
  if (!wholeIn((*body)["speed"], 1, 4))
    return refuse(r.res, 400, "bad_value", "Send \"speed\" as 1, 2, 3 or 4.", "speed"), true;
  json& st = state(p);
  // The number is drawn only after the last check, so a refused request uses up none.
  const std::int64_t n = st["next"].get<std::int64_t>();
  st["next"] = n + 1;
  json b = {{"id", fmt::format("b{}", n)},
            {"number", n},
            {"world_id", id},
            {"name", name},
            {"max_players", most},
            {"initial_players", (*body)["initial_players"]},
            {"speed", (*body)["speed"]},
            {"stage", "sized"},
            {"stage_at", p.now()},
            {"machine_id", ""},
            {"registered", false},
            {"reset", false},
            {"draft", json::object()},
            {"requirements", requirements(most.get<std::int64_t>(), (*body)["initial_players"].get<std::int64_t>(),
                                          (*body)["speed"].get<std::int64_t>())},
            {"offers", json::array()},
            {"custom", json::object()},
            {"same_as", ""},
            {"offer", json::object()},
            {"steps", json::array()}};
  step(p, b, "The server this world needs was worked out.");
  // The list gets a copy, and the reply is made from the local build.
  st["list"].push_back(b);
  reply(r.res, view(b));
  return true;
}

bool custom(Peer::Impl& p, adminReq& r, json& b) {
  auto body = adminBody(r, {{"shape", kText}, {"vcpu", kWhole}, {"ram_gb", kWhole}, {"disk_gb", kWhole}});
  if (!body) return true;
  if (str(b, "stage") != "offers")
    return refuse(r.res, 409, "wrong_stage", "Ask for the offers first."), true;
  const std::string shape = str(*body, "shape");
  bool offered = false;
  // The type must be in the current listing; being in the fixture is not enough.
  for (auto& o : b["offers"]) offered = offered || str(o, "shape") == shape;
  const json* s = shapeOf(p, shape);
  if (!offered || !s) return refuse(r.res, 400, "bad_shape", "Choose one of the machine types offered.", "shape"), true;
  if (!wholeIn((*body)["vcpu"], 1, 128))
    return refuse(r.res, 400, "bad_value", "The vCPU must be from 1 to 128.", "vcpu"), true;
  if (!wholeIn((*body)["ram_gb"], 1, 1024))
    return refuse(r.res, 400, "bad_value", "The memory must be from 1 to 1024 GB.", "ram_gb"), true;
  if (!wholeIn((*body)["disk_gb"], 50, 32768))
    return refuse(r.res, 400, "bad_value", "The disk must be from 50 to 32768 GB.", "disk_gb"), true;
  const std::int64_t vcpu = (*body)["vcpu"], ram = (*body)["ram_gb"], disk = (*body)["disk_gb"];
  const std::int64_t threads = std::max<std::int64_t>(1, bnum(*s, "threads_per_ocpu", 1));
  // With 2 vCPU to each OCPU, 6 is accepted as 3 OCPUs and 5 is refused, since priced would drop
  // the odd one.
  if (vcpu % threads != 0)
    return refuse(r.res, 400, "bad_value",
                  fmt::format("A {} machine has {} vCPU to each OCPU: choose a multiple of {}.", shape, threads, threads),
                  "vcpu"),
           true;
  for (auto& o : b["offers"])
    if (str(o, "shape") == shape && bnum(o, "vcpu") == vcpu && bnum(o, "ram_gb") == ram && bnum(o, "disk_gb") == disk) {
      // The same machine is already on offer, so the reply points to that offer instead of pricing
      // a twin. An earlier custom machine is dropped, and an order for "custom" is then refused.
      b["same_as"] = str(o, "id");
      b["custom"] = json::object();
      reply(r.res, view(b));
      return true;
    }
  // The result can be used unchecked because the type was found above, and an unknown type is the
  // one case in which priced returns nothing.
  json c = *priced(p, b["requirements"], shape, vcpu, ram, disk, false);
  c["id"] = "custom";
  c["label"] = "Custom " + str(*s, "label");
  b["custom"] = c;
  b["same_as"] = "";
  reply(r.res, view(b));
  return true;
}

bool launch(Peer::Impl& p, adminReq& r, json& b) {
  auto body = adminBody(r, {{"offer_id", kText}, {"accept_small", kFlag}});
  if (!body) return true;
  if (str(b, "stage") != "offers") return refuse(r.res, 409, "wrong_stage", "This build is not choosing a machine."), true;
  const std::string offerId = str(*body, "offer_id");
  json chosen;
  if (offerId == "custom") {
    chosen = b.value("custom", json::object());
    // The custom machine is empty when none was priced, when a new listing cleared it, or when its
    // numbers matched an offer.
    if (!chosen.is_object() || chosen.empty())
      return refuse(r.res, 409, "stale_offer", "There is no custom machine any more: price it again."), true;
    // The flag must be sent for every custom machine, even one that fits; its value matters only
    // when the machine is too small.
    auto acc = body->find("accept_small");
    if (acc == body->end() || !acc->is_boolean())
      return refuse(r.res, 400, "bad_body", "Send \"accept_small\" as true or false.", "accept_small"), true;
    if (chosen["fits"] != true && *acc != true)
      return refuse(r.res, 400, "too_small", "This machine is too small for the world; say that you accept it.",
                    "accept_small"),
             true;
  } else {
    // "chosen" stays null when no offer has the id. The empty check keeps a blank id from matching
    // an offer that carries none.
    for (auto& o : b["offers"])
      if (str(o, "id") == offerId && !offerId.empty()) chosen = o;
    // An offer exactly as old as its life still counts; one millisecond more makes it stale.
    // Without a value in the fixture the life is 1800000 ms, half an hour.
    const bool old = p.now() > bnum(b, "listed_at") + bnum(config(p), "offer_life_ms", 1800000);
    if (chosen.is_null() || old)
      return refuse(r.res, 409, "stale_offer", "These offers have changed: choose again from the new list."), true;
    // The free machine may be ordered although it is too small, without the flag a custom machine
    // asks for.
    if (chosen["fits"] != true && chosen["free"] != true)
      return refuse(r.res, 400, "too_small", "This machine is too small for the world.", "offer_id"), true;
  }
  // The build keeps its own copy of the offer, and settle later reads the machine type from it.
  b["offer"] = chosen;
  b["stage"] = "launching";
  // The stage and its time must change together, because settle measures the launch from
  // "stage_at".
  b["stage_at"] = p.now();
  b["machine_id"] = fmt::format("ocid1.instance.peer.{}", str(b, "id"));
  b["progress"] = {{"label", "Creating the machine"}, {"step", 1}, {"of", 2}, {"start_ms", p.now()},
                   {"end_ms", p.now() + stageMs(p, "launching")}};
  step(p, b, "Ordered " + str(chosen, "label") + " (" + str(chosen, "shape") + ") from the provider.");
  reply(r.res, view(b));
  return true;
}

bool cancel(Peer::Impl& p, adminReq& r, json& b) {
  if (!opsNoBody(r)) return true;
  const std::string stage = str(b, "stage");
  if (over(stage)) return refuse(r.res, 409, "build_over", "This build is over already."), true;
  if (stage == "created")
    return refuse(r.res, 409, "world_starting", "The world is starting on this machine; it cannot be cancelled now."),
           true;
  // adminBuildWorldCreated sets "registered" along with the stage "created", which was refused
  // above. This branch therefore serves a build back in an earlier stage with its world still
  // listed, such as a wiped one.
  if (b.value("registered", false) == true) {
    json& list = p.worlds["worlds"];
    if (list.is_array())
      for (size_t i = 0; i < list.size(); ++i)
        if (str(list[i], "id") == str(b, "world_id")) {
          list.erase(list.begin() + std::ptrdiff_t(i));
          break;
        }
  }
  // The record stays in the list and can be read by its id, but it no longer holds its world id,
  // so a new build may use it.
  b["stage"] = "cancelled";
  b["stage_at"] = p.now();
  b.erase("progress");
  step(p, b, str(b, "machine_id").empty() ? "Cancelled." : "Cancelled; the machine was deleted at the provider.");
  reply(r.res, view(b));
  return true;
}

bool handle(Peer::Impl& p, adminReq& r) {
  json& st = state(p);
  // Every build is brought up to date before anything is looked up, so the stage checks and the
  // test for taken world ids below work with the present stage.
  for (auto& b : st["list"]) settle(p, b);
  if (r.seg.size() == 1) {
    if (r.method == "GET") {
      json under = json::array();
      for (auto& b : st["list"])
        if (!over(str(b, "stage"))) under.push_back(view(b));
      reply(r.res, {{"enabled", config(p).value("enabled", false) == true}, {"builds", under}});
      return true;
    }
    if (r.method == "POST") {
      // Only making a build depends on "enabled"; builds that exist can still be listed, ordered
      // and cancelled while the service is off.
      if (config(p).value("enabled", false) != true)
        return refuse(r.res, 409, "builds_off", "The build service is off on this server."), true;
      return create(p, r);
    }
    return false;
  }
  // The pointer may be null and is checked in each branch below. It stays good because create,
  // which appends to the list, belongs to the branch above.
  json* b = findBuild(p, r.seg[1]);
  if (r.seg.size() == 2 && r.method == "GET") {
    if (!b) return refuse(r.res, 404, "unknown_build", "There is no such build."), true;
    reply(r.res, view(*b));
    return true;
  }
  // False leaves the request unanswered for the caller. The path is judged before the build, so an
  // unknown action on an unknown build is not a 404 from here.
  if (r.seg.size() != 3 || r.method != "POST") return false;
  const std::string& what = r.seg[2];
  if (what != "offers" && what != "custom" && what != "launch" && what != "cancel") return false;
  if (!b) return refuse(r.res, 404, "unknown_build", "There is no such build."), true;
  if (what == "cancel") return cancel(p, r, *b);
  if (what == "custom") return custom(p, r, *b);
  if (what == "launch") return launch(p, r, *b);
  if (!adminBody(r, {})) return true;  // the offers are asked for with no body
  const std::string stage = str(*b, "stage");
  // Asking again while choosing is allowed and makes a new listing with new ids. After an order it
  // is refused, even if the launch failed.
  if (stage != "sized" && stage != "offers")
    return refuse(r.res, 409, "wrong_stage", "This build has its machine already."), true;
  listOffers(p, *b);
  reply(r.res, view(*b));
  return true;
}

}  // namespace
}  // namespace opsbuild

bool adminBuildTakesWorld(Peer::Impl& p, adminReq& r, const json& body) {
  // True lets the creation of the world go on; false means the refusal has been sent. A body
  // without "build" concerns no build and passes.
  if (!body.contains("build")) return true;
  json* b = opsbuild::findBuild(p, str(body, "build"));
  // This call does not come through handle, so the build may lag behind the clock and must be
  // settled before its stage is judged.
  if (b) opsbuild::settle(p, *b);
  if (!b || str(*b, "stage") != "ready")
    return refuse(r.res, 409, "build_not_ready", "That build has no machine ready for a world.", "build"), false;
  // The machine's host name was made from the world id, so a first world must keep that id. A
  // build marked "reset" may take another, and only its number of players is checked.
  if (b->value("reset", false) != true) {
    const json spec = body.value("spec", json::object());
    if (str(spec, "world_id") != str(*b, "world_id"))
      return refuse(r.res, 400, "bad_id", "The world's id is the one its server was made for.", "world_id"), false;
  } else if (auto n = body.find("initial_players"); n != body.end() && !wholeIn(*n, 1, 50000))
    return refuse(r.res, 400, "bad_value", "Send \"initial_players\" from 1 to 50000.", "initial_players"), false;
  return true;
}

void adminBuildWorldCreated(Peer::Impl& p, const json& body, const std::string& world) {
  // No stage is checked here; that is the work of adminBuildTakesWorld, which has to pass first.
  // Setting the stage and its time starts the wait after which settle marks the world started.
  if (!body.contains("build")) return;
  json* b = opsbuild::findBuild(p, str(body, "build"));
  if (!b) return;
  (*b)["stage"] = "created";
  (*b)["stage_at"] = p.now();
  (*b)["registered"] = true;
  (*b)["world_id"] = world;
  // A body without the number leaves the one the build was made with.
  if (auto n = body.find("initial_players"); n != body.end()) (*b)["initial_players"] = *n;
  (*b)["progress"] = {{"label", "Starting the world"}, {"step", 0}};
  opsbuild::step(p, *b, "The world " + world + " was created; starting it.");
}

void adminOpsBuildsRoutes(Peer::Impl& p) {
  // Reads for any staff (the guard checked that), changes full rights.
  p.adminAreas["builds"] = {[](Peer::Impl& pp, adminReq& r) { return !r.write() || fullRights(pp, r); },
                            opsbuild::handle};
  // The control route exists only when the peer runs with its control option.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/builds", [&p](const httplib::Request& req, httplib::Response& res) {
      auto b = bodyOf(req, res);
      if (!b) return;
      json rec = b->value("add", json());
      if (!rec.is_object() || str(rec, "id").empty())
        return refuse(res, 400, "bad_build", "Send the record as \"add\", with its \"id\".");
      // This handler is registered on the server directly, so it takes the lock itself before
      // touching the shared state.
      std::lock_guard lock(p.mu);
      json& st = opsbuild::state(p);
      // findBuild returns the first match, so a second record with the same id could never be
      // reached.
      if (opsbuild::findBuild(p, str(rec, "id"))) return refuse(res, 409, "build_exists", "That id is taken.");
      // A time sent with the record is overwritten: its stage runs from the moment it is added.
      rec["stage_at"] = p.now();
      // The number comes from the counter that create uses, so a build made later does not get the
      // same one.
      rec["number"] = st["next"];
      st["next"] = st["next"].get<std::int64_t>() + 1;
      if (!rec["steps"].is_array()) rec["steps"] = json::array();
      st["list"].push_back(rec);
      reply(res, {{"ok", true}});
    });
}

}  // namespace qm::peer
