// The login server's backups as staff steer them: "backups" (the whole
// state: the round, the totals, the policy, the key, the stores, what was
// backed up and the recent attempts, the object-storage settings), with
// "backups/run", "backups/check", "backups/key", "backups/policy",
// "backups/stores" (a new store) and a store's "budget", "files", "retire"
// and "dismiss"; and "downloads", the public bucket the game client updates
// from. A new store and a round of backups move on the peer's clock: a store
// is "creating" for 8 s, its steps coming one by one, then "ready"; a round
// backs up one thing every 1.5 s into the first ready store. Reads need staff
// rights, writes full staff rights and two-factor sign-in (the guard). The
// seeds are fixtures/backups.json's.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <regex>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// Staff requests for backups and downloads are answered from one in-memory state, which the route
// function at the end shares between the two areas. The first request in either area loads the
// seeds. Each backups request then brings stores and rounds up to the current time before it reads
// or changes anything, so no timer or thread is needed. Writes check the whole body before they
// touch the state, and handlers return true once a request is dealt with and false when the path
// or method is not theirs. The view functions work out prices, percentages and totals afresh for
// each reply, so these are not stored.
constexpr std::int64_t kBkHourMs = 3600000;
constexpr double kGB = 1073741824.0;
constexpr std::int64_t kStepMs = 2000;   // between a new store's steps
constexpr std::int64_t kThingMs = 1500;  // one thing of a round

// A step that is due at a time of the peer's clock.
struct plannedStep {
  // An absolute time on the peer's clock, not a delay from the step before.
  std::int64_t at = 0;
  std::string text;
  bool bad = false;
};

struct bkStore {
  // The stage in it is "creating", "ready", "retired" or "failed". The code here sets the first
  // three; "failed" can come only from the seeds.
  json rec;  // what the reply shows of it (its computed numbers apart)
  // Kept in the order the steps fall due, because advance looks only at the front and stops at the
  // first one that is not due.
  std::vector<plannedStep> plan;  // steps still to come; "creating" while any is left
  json files = json::array();     // newest first
};

struct bkState {
  bool made = false;
  json oracle = json::object();
  std::string publicKey;
  json policy = json::object();
  // The end of the last finished round, or 0 when there has been none, which also makes the
  // reply's next_cycle_ms 0.
  std::int64_t lastCycle = 0;
  std::string note;
  std::vector<bkStore> stores;
  json things = json::array();
  json runs = json::array();  // newest first
  // Only ever counts up, so the id of a store made here ("bk1", "bk2") is not given out again.
  int nextStore = 1;
  // The round under way: its start and the store it writes to (none running
  // when store is empty).
  std::int64_t roundAt = 0;
  // Held as an id and not as a pointer, since adding or removing a store can move the elements of
  // the vector.
  std::string roundStore;
  json dl = json::object();
};

// Reads a number leniently: a missing key, a value that is not a number or an o that is not an
// object all give 0, and a fraction is cut off, so 1.9 becomes 1.
std::int64_t bkWhole(const json& o, const char* k) {
  const json v = o.is_object() ? o.value(k, json()) : json();
  return v.is_number() ? static_cast<std::int64_t>(v.get<double>()) : 0;
}

// Dollars per GB and month. The 0 for an unknown tier doubles as the validity test for a new
// store, so a tier added here needs a price above 0 to be accepted.
double tierPrice(const std::string& tier) {
  if (tier == "Standard") return 0.0255;
  if (tier == "InfrequentAccess") return 0.01;
  return 0;
}

// Fills the state once, on the first call. A fixture that cannot be read or is not an object
// counts as an empty one, which leaves the peer with no stores, no key and no policy.
void makeState(Peer::Impl& p, bkState& s) {
  if (s.made) return;
  // Set before the loading, so the seeds are not read again over changes staff have made since.
  s.made = true;
  json f = readJson(p.opts.fixtures + "/backups.json").value_or(json::object());
  if (!f.is_object()) f = json::object();
  const std::int64_t t0 = p.startedMs;
  // The seeds hold ages, which become times counted back from the peer's start: an age of 3600000
  // gives one hour before it. A missing or zero age stays 0, meaning it never happened, instead of
  // turning into the start time.
  auto ago = [&](const json& o, const char* k) { return bkWhole(o, k) > 0 ? t0 - bkWhole(o, k) : 0; };
  s.oracle = f.value("oracle", json::object());
  s.publicKey = f.value("key", json::object()).value("public_key", std::string());
  s.policy = f.value("policy", json::object());
  s.lastCycle = ago(f, "last_cycle_ago_ms");
  s.note = f.value("note", std::string());
  const json files = f.value("files", json::object());
  for (const json& e : f.value("stores", json::array())) {
    bkStore st;
    st.rec = e;
    st.rec["created_ms"] = ago(e, "created_ago_ms");
    st.rec["full_since_ms"] = ago(e, "full_since_ago_ms");
    // The ages are dropped once converted, because the record goes into the reply nearly as it
    // stands.
    st.rec.erase("created_ago_ms");
    st.rec.erase("full_since_ago_ms");
    json steps = json::array();
    for (const json& x : e.value("steps", json::array()))
      steps.push_back({{"at", ago(x, "ago_ms")}, {"text", x.value("text", "")}, {"bad", x.value("bad", false)}});
    st.rec["steps"] = steps;
    const std::string id = e.value("id", "");
    // The fixture keeps the files apart from the stores, under the store's id; a store without an
    // entry gets an empty list.
    for (const json& x : files.value(id, json::array())) {
      json row = x;
      row["at_ms"] = ago(x, "at_ago_ms");
      row.erase("at_ago_ms");
      st.files.push_back(row);
    }
    s.stores.push_back(std::move(st));
  }
  for (const json& e : f.value("things", json::array())) {
    json t = e;
    t["ok_ms"] = ago(e, "ok_ago_ms");
    // Without a try time of its own, a thing was last tried when it last succeeded. A failed thing
    // can carry both, so that the reply shows the old success beside the newer attempt.
    t["try_ms"] = e.contains("try_ago_ms") ? json(ago(e, "try_ago_ms")) : t["ok_ms"];
    t.erase("ok_ago_ms");
    t.erase("try_ago_ms");
    if (!t.contains("error")) t["error"] = "";
    if (!t.contains("stale")) t["stale"] = false;
    s.things.push_back(t);
    // The list of attempts starts with one entry per thing, made from its last try. It counts as
    // good when the thing has no error, and is booked to the store "main".
    json run = {{"at_ms", t["try_ms"]},        {"kind", t["kind"]},  {"subject", t["subject"]},
                {"ok", t["error"] == ""},       {"pruned", 0},        {"error", t["error"]},
                {"bytes", t.value("bytes", 0)}, {"store", "main"}};
    s.runs.push_back(run);
  }
  s.dl = f.value("downloads", json::object());
}

// Gives a pointer into the vector, or null for an unknown id. The pointer must not be kept across
// adding or removing a store.
bkStore* storeOf(bkState& s, const std::string& id) {
  for (auto& st : s.stores)
    if (st.rec.value("id", "") == id) return &st;
  return nullptr;
}

std::string stageOf(const bkStore& st) { return st.rec.value("stage", ""); }

// Moves the state to the peer's clock: a new store's due steps, and the
// round's things that are done by now.
void advance(bkState& s, std::int64_t now) {
  for (auto& st : s.stores) {
    if (stageOf(st) != "creating") continue;
    // The test includes the due time itself, so a step planned for this very moment is taken now.
    // A late call takes several steps in one go, each with its planned time and not the time of
    // the call.
    while (!st.plan.empty() && st.plan.front().at <= now) {
      // This refers to the plan's own front element, so the erase has to come after the last use
      // of it.
      const plannedStep& x = st.plan.front();
      st.rec["steps"].push_back({{"at", x.at}, {"text", x.text}, {"bad", x.bad}});
      st.plan.erase(st.plan.begin());
    }
    // The stage follows from the plan: once no step is left, the store is ready and can take a
    // round.
    if (st.plan.empty()) st.rec["stage"] = "ready";
  }
  if (s.roundStore.empty()) return;
  bkStore* st = storeOf(s, s.roundStore);
  // With five things and 4000 ms gone, 4000 / 1500 gives 2 finished slots. The result is held
  // between 0 and n, so a late call cannot run past the list.
  const std::size_t n = s.things.size();
  // Things done so far: those whose slot has ended.
  const std::size_t done = std::min<std::size_t>(n, static_cast<std::size_t>(std::max<std::int64_t>(0, (now - s.roundAt) / kThingMs)));
  // Things finished in this round carry its start time as a mark. They are done in list order, so
  // the count of marks is also the index of the next one, and calling again at the same time adds
  // nothing.
  std::size_t already = 0;
  for (const json& t : s.things)
    if (t.value("round", std::int64_t{0}) == s.roundAt) ++already;
  for (std::size_t i = already; i < done; ++i) {
    json& t = s.things[i];
    // The end of the thing's slot, not the time of the call, so the recorded times are the same
    // however seldom anyone asks. The third thing (i = 2) ends 4500 ms after the start.
    const std::int64_t at = s.roundAt + static_cast<std::int64_t>(i + 1) * kThingMs;
    t["round"] = s.roundAt;
    t["ok_ms"] = at;
    t["try_ms"] = at;
    t["error"] = "";
    t["stale"] = false;
    const std::int64_t bytes = bkWhole(t, "bytes");
    // Inserted at the front to keep the newest first; as the loop goes forward in time, the last
    // thing done ends up on top.
    s.runs.insert(s.runs.begin(), json{{"at_ms", at}, {"kind", t["kind"]}, {"subject", t["subject"]}, {"ok", true},
                                       {"pruned", 0}, {"error", ""}, {"bytes", bytes}, {"store", s.roundStore}});
    if (st) {
      st->files.insert(st->files.begin(),
                       json{{"kind", t["kind"]}, {"subject", t["subject"]}, {"at_ms", at}, {"size", bytes}});
      // Usage grows with the file list in the same step, so the next view already counts the new
      // bytes in the percentages and the price.
      st->rec["used_bytes"] = bkWhole(st->rec, "used_bytes") + bytes;
      st->rec["objects"] = bkWhole(st->rec, "objects") + 1;
      st->rec["steps"].push_back(
          {{"at", at},
           {"text", fmt::format("Backed up {} {} ({:.1f} MB).", t.value("kind", ""), t.value("subject", ""), bytes / 1048576.0)},
           {"bad", false}});
    }
  }
  // With an empty list of things this holds at once, and the round ends with 0 made on the first
  // call after its start.
  if (done == n) {
    const std::int64_t end = s.roundAt + static_cast<std::int64_t>(n) * kThingMs;
    if (st) st->rec["steps"].push_back({{"at", end}, {"text", fmt::format("The round ended: {} made.", n)}, {"bad", false}});
    // The marks go so that the next round counts from 0, and clearing the store's id below is what
    // ends the round.
    for (json& t : s.things) t.erase("round");
    s.lastCycle = end;
    s.roundStore.clear();
  }
}

// Why no backup can be made now; "" when one can.
std::string blockedWhy(const bkState& s) {
  // The key is looked at first, so with both missing the reason given is the key. The status and
  // the refusal of a run both use this text, so they agree.
  if (s.publicKey.empty()) return "no encryption key is set";
  for (const auto& st : s.stores)
    if (stageOf(st) == "ready") return "";
  return "no backup store is ready";
}

// Builds the reply's form of a store from a copy of its record and adds the computed values. The
// record itself stays unchanged.
json storeView(const bkStore& st) {
  json o = st.rec;
  o.erase("peer");
  const double used = static_cast<double>(bkWhole(o, "used_bytes")) / kGB;
  const double alloc = static_cast<double>(bkWhole(o, "alloc_gb")), budget = static_cast<double>(bkWhole(o, "budget_gb"));
  const double price = tierPrice(o.value("tier", ""));
  const std::string id = o.value("id", "");
  std::string slug;
  // Whatever is not a letter or digit becomes a dash and letters become lower case: "eu/old" gives
  // the bucket qm-backup-eu-old. An id such as "bk1" passes unchanged, so the bucket shown matches
  // the one named in a new store's steps.
  for (char c : id) slug += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
  o["provider"] = "Oracle";
  o["bucket"] = "qm-backup-" + slug;
  // Multiplying by 1000 before rounding and dividing by 10 after keeps one decimal: 1 GB of 110 is
  // 0.909 %, shown as 0.9. A budget of 0 gives 0 instead of a division by zero.
  o["pct_budget"] = budget > 0 ? std::round(used / budget * 1000) / 10 : 0;
  o["pct_alloc"] = alloc > 0 ? std::round(used / alloc * 1000) / 10 : 0;
  // The first 10 GB of each store cost nothing, and the result is rounded to cents. At a budget of
  // 110 GB in Standard, the line below gives 100 * 0.0255 = 2.55.
  o["month_usd"] = std::round(price * std::max(0.0, used - 10) * 100) / 100;
  o["at_budget_usd"] = std::round(price * std::max(0.0, budget - 10) * 100) / 100;
  for (const char* k : {"error", "by"})
    if (!o.contains(k)) o[k] = "";
  return o;
}

// The peer's short fingerprint of a public key: the first 16 hex digits of
// its SHA-256, in groups of four.
std::string fingerprintOf(const std::string& key) {
  // The digest has 64 hex digits, so the four cuts below stay inside it.
  const std::string h = sha256Hex(key);
  return fmt::format("{}:{}:{}:{}", h.substr(0, 4), h.substr(4, 4), h.substr(8, 4), h.substr(12, 4));
}

// Puts together the whole reply from the state as it stands. It does not move the clock, so
// advance has to run first.
json stateView(const bkState& s) {
  json stores = json::array();
  double used = 0, alloc = 0, budget = 0, month = 0, atBudget = 0;
  for (const auto& st : s.stores) {
    json v = storeView(st);
    // Stores being made and failed ones are listed but left out of the totals. Retired ones count,
    // since they still hold their files.
    if (v["stage"] == "ready" || v["stage"] == "retired") {
      used += static_cast<double>(bkWhole(v, "used_bytes"));
      alloc += static_cast<double>(bkWhole(v, "alloc_gb"));
      budget += static_cast<double>(bkWhole(v, "budget_gb"));
      month += v["month_usd"].get<double>();
      atBudget += v["at_budget_usd"].get<double>();
    }
    stores.push_back(std::move(v));
  }
  const bool enabled = s.policy.value("enabled", false) == true;
  // The next round is given as the last one plus this many hours, so 6 adds 21600000 ms. It is 0
  // while the policy is off, no round has ended yet or the interval is missing.
  const std::int64_t every = bkWhole(s.policy, "every_hours");
  json status = {{"running", !s.roundStore.empty()},
                 {"blocked", blockedWhy(s)},
                 {"enabled", enabled},
                 {"last_cycle_ms", s.lastCycle},
                 {"next_cycle_ms", enabled && s.lastCycle > 0 && every > 0 ? s.lastCycle + every * kBkHourMs : 0},
                 {"note", s.note}};
  // A copy, so that removing the marks for the reply leaves a running round's own count intact.
  json things = s.things;
  for (json& t : things) t.erase("round");
  return {{"status", status},
          {"totals",
           {{"used_bytes", used}, {"alloc_gb", alloc}, {"budget_gb", budget}, {"month_usd", month},
            {"at_budget_usd", atBudget}}},
          {"policy", s.policy},
          {"key", {{"set", !s.publicKey.empty()}, {"fingerprint", s.publicKey.empty() ? "" : fingerprintOf(s.publicKey)}}},
          {"stores", stores},
          {"things", things},
          {"runs", s.runs},
          {"oracle", s.oracle}};
}

// The twelve numbers of a policy and their accepted ranges.
struct policyNumber {
  // The name of the field in the request, in the stored policy and in the refusal.
  const char* key;
  std::int64_t lo, hi;
};
// The policy handler both checks and copies by this table, with the bounds included. A number
// missing here would not be copied, and a policy sent with it would be refused for its count of
// keys.
constexpr policyNumber kPolicyNumbers[] = {
    {"every_hours", 1, 168},   {"start_gb", 1, 100000},  {"grow_at_pct", 1, 100},   {"grow_step_pct", 1, 100},
    {"alert_at_pct", 1, 100},  {"new_store_gb", 0, 100000}, {"total_gb", 0, 1000000}, {"keep_recent", 0, 9999},
    {"keep_daily", 0, 9999},   {"keep_weekly", 0, 9999}, {"keep_monthly", 0, 9999}, {"stale_hours", 1, 9999}};

// Handles the paths under "stores": two segments make a store, four act on one. It relies on the
// caller having brought the state to the present, since the stage decides what is allowed.
bool handleStores(Peer::Impl& p, adminReq& r, bkState& s) {
  const auto& seg = r.seg;  // "backups", "stores", ...
  const std::int64_t now = p.now();
  if (seg.size() == 2) {
    if (r.method != "POST") return false;
    auto b = adminBody(r, {{"name", kText}, {"budget_gb", kWhole}, {"start_gb", kWhole}, {"lock_days", kWhole},
                           {"tier", kText}});
    if (!b) return true;
    if (s.oracle.value("configured", false) != true)
      return refuse(r.res, 409, "storage_not_configured", "This server has no Oracle settings for object storage."), true;
    const json& name = b->value("name", json());
    if (!name.is_string() || name.get<std::string>().empty() || runes(name.get<std::string>()) > 40)
      return refuse(r.res, 400, "bad_name", "Give the store a name of at most 40 characters.", "name"), true;
    // The entry of a failed store does not hold on to its name, so staff can try again under it. A
    // retired store does.
    for (const auto& st : s.stores)
      if (st.rec.value("name", "") == name && stageOf(st) != "failed")
        return refuse(r.res, 409, "name_taken", "A store of that name exists.", "name"), true;
    if (!wholeIn(b->value("budget_gb", json()), 1, 100000))
      return refuse(r.res, 400, "bad_budget", "The budget is 1 to 100000 GB.", "budget_gb"), true;
    // Converted only after wholeIn has passed it, so the value is known to be a whole number; the
    // starting size is then checked against it.
    const std::int64_t budget = (*b)["budget_gb"];
    if (!wholeIn(b->value("start_gb", json()), 0, budget))
      return refuse(r.res, 400, "bad_start", "The starting size is 0 to the budget.", "start_gb"), true;
    if (!wholeIn(b->value("lock_days", json()), 0, 3650))
      return refuse(r.res, 400, "bad_lock", "The lock is 0 to 3650 days.", "lock_days"), true;
    const json& tier = b->value("tier", json());
    if (!tier.is_string() || tierPrice(tier.get<std::string>()) == 0)
      return refuse(r.res, 400, "bad_tier", "The tier is Standard or InfrequentAccess.", "tier"), true;
    std::int64_t start = (*b)["start_gb"];
    // A start of 0 asks for the policy's size, at least 1 GB and at most the budget. With a policy
    // of 20, a budget of 110 starts at 20 and a budget of 15 at 15.
    if (start == 0) start = std::min(budget, std::max<std::int64_t>(1, bkWhole(s.policy, "start_gb")));
    const std::int64_t lock = (*b)["lock_days"];
    bkStore st;
    const std::string id = fmt::format("bk{}", s.nextStore++);
    st.rec = {{"id", id},          {"name", name},        {"stage", "creating"}, {"tier", tier},
              {"created_ms", now}, {"by", r.me.username}, {"used_bytes", 0},     {"objects", 0},
              {"alloc_gb", start}, {"budget_gb", budget}, {"lock_days", lock},   {"full_since_ms", 0},
              {"pruned_total", 0}, {"error", ""},         {"steps", json::array()}};
    const std::string bucket = "qm-backup-" + id;
    // The first step is due at once and the others follow 2 s apart. The store becomes ready
    // together with the last one.
    st.plan = {{now, "Making the bucket " + bucket + "..."},
               {now + kStepMs, "The bucket " + bucket + " was made (private, " + tier.get<std::string>() + ")."},
               {now + 2 * kStepMs,
                lock > 0 ? fmt::format("The lock of {} days was set.", lock) : std::string("No lock was asked for.")},
               {now + 3 * kStepMs, fmt::format("The first allocation of {} GB was set.", start)},
               {now + 4 * kStepMs, "The store is ready."}};
    s.stores.push_back(std::move(st));
    // Takes the step that is due now, so the new store already shows its first step when it is
    // next read.
    advance(s, now);
    reply(r.res, {{"ok", true}, {"id", id}});
    return true;
  }
  if (seg.size() != 4) return false;
  bkStore* st = storeOf(s, seg[2]);
  const std::string& what = seg[3];
  if (what != "budget" && what != "files" && what != "retire" && what != "dismiss") return false;
  // "files" goes with GET and the other three do not; the second half then leaves POST as their
  // one method.
  if ((what == "files") != (r.method == "GET") || (r.method != "GET" && r.method != "POST")) return false;
  if (!st) return refuse(r.res, 404, "not_found", "There is no such store."), true;
  const std::string stage = stageOf(*st);
  if (what == "files") {
    if (stage != "ready" && stage != "retired")
      return refuse(r.res, 409, "not_ready", "This store holds no backups."), true;
    reply(r.res, {{"total", st->files.size()}, {"files", st->files}});
    return true;
  }
  // A budget names its gigabytes; retiring and removing an entry take none.
  auto b = what == "budget" ? adminBody(r, {{"budget_gb", kWhole}}) : adminBody(r, {});
  if (!b) return true;
  if (what == "budget") {
    if (stage != "ready" && stage != "retired")
      return refuse(r.res, 409, "not_ready", "The budget of a store is changed once it is ready."), true;
    if (!wholeIn(b->value("budget_gb", json()), 1, 100000))
      return refuse(r.res, 400, "bad_budget", "The budget is 1 to 100000 GB.", "budget_gb"), true;
    const std::int64_t budget = (*b)["budget_gb"];
    // What is allocated is already set aside, so the budget may equal it but not go below it.
    if (budget < bkWhole(st->rec, "alloc_gb"))
      return refuse(r.res, 409, "below_allocation",
                    fmt::format("The budget cannot be below what is allocated ({} GB).", bkWhole(st->rec, "alloc_gb"))),
             true;
    st->rec["budget_gb"] = budget;
  } else if (what == "retire") {
    if (stage != "ready") return refuse(r.res, 409, "not_ready", "Only a ready store can be retired."), true;
    st->rec["stage"] = "retired";
    st->rec["steps"].push_back({{"at", now}, {"text", "The store was retired by " + r.me.username + "."}, {"bad", false}});
  } else {
    if (stage != "failed") return refuse(r.res, 409, "not_failed", "Only the entry of a failed store can be removed."), true;
    // Compares addresses, so exactly the entry found above goes. After this st no longer points to
    // it and must not be used.
    std::erase_if(s.stores, [&](const bkStore& x) { return &x == st; });
  }
  reply(r.res, {{"ok", true}});
  return true;
}

// The entry for all backups paths. Loading and then advancing come before any branch, so a round
// that has run out is closed before "run" asks whether one is still going.
bool handleBackups(Peer::Impl& p, adminReq& r, bkState& s) {
  makeState(p, s);
  const std::int64_t now = p.now();
  advance(s, now);
  const auto& seg = r.seg;
  if (seg.size() == 1) {
    if (r.method != "GET") return false;
    reply(r.res, stateView(s));
    return true;
  }
  const std::string& what = seg[1];
  // Comes before the length test below, because store paths have up to four segments.
  if (what == "stores") return handleStores(p, r, s);
  if (seg.size() != 2) return false;
  if (what == "check") {
    if (r.method != "GET") return false;
    // The lines are worked out from the state alone; no storage is contacted. Only ready stores
    // get a line.
    json lines = json::array();
    const bool storage = s.oracle.value("configured", false) == true;
    lines.push_back({{"level", storage ? "ok" : "fail"},
                     {"text", storage ? "The object storage settings are there (" + s.oracle.value("where", "") + ")."
                                      : std::string("No object storage settings.")}});
    for (const auto& st : s.stores)
      if (stageOf(st) == "ready")
        lines.push_back({{"level", "ok"}, {"text", "The bucket of " + st.rec.value("name", "") + " can be written and read."}});
    lines.push_back({{"level", s.publicKey.empty() ? "warn" : "ok"},
                     {"text", s.publicKey.empty() ? "No encryption key is set." : "The encryption key is set."}});
    reply(r.res, {{"lines", lines}});
    return true;
  }
  if (r.method != "POST") return false;
  std::optional<json> b;
  if (what == "run")
    b = adminBody(r, {});
  else if (what == "key")
    b = adminBody(r, {{"public_key", kText}});
  else if (what == "policy")
    b = adminBody(r, {{"compartment", kText},   {"on_full", kText},      {"enabled", kFlag},       {"db", kFlag},
                      {"state", kFlag},         {"config", kFlag},       {"worlds", kFlag},        {"every_hours", kWhole},
                      {"start_gb", kWhole},     {"grow_at_pct", kWhole}, {"grow_step_pct", kWhole}, {"alert_at_pct", kWhole},
                      {"new_store_gb", kWhole}, {"total_gb", kWhole},    {"keep_recent", kWhole},  {"keep_daily", kWhole},
                      {"keep_weekly", kWhole},  {"keep_monthly", kWhole}, {"stale_hours", kWhole}});
  else
    return false;
  if (!b) return true;
  if (what == "run") {
    if (!s.roundStore.empty()) return refuse(r.res, 409, "running", "A round of backups is running."), true;
    if (const std::string why = blockedWhy(s); !why.empty())
      return refuse(r.res, 409, "blocked", "No backup can be made: " + why + "."), true;
    for (const auto& st : s.stores)
      if (stageOf(st) == "ready") {
        // The first ready store in list order takes the whole round.
        s.roundStore = st.rec.value("id", "");
        break;
      }
    // The start time is also the mark by which advance knows this round's things.
    s.roundAt = now;
    // This is not null: blockedWhy was empty, so the loop above found a ready store.
    bkStore* st = storeOf(s, s.roundStore);
    st->rec["steps"].push_back({{"at", now},
                                {"text", fmt::format("A round of backups began ({} things), started by {}.",
                                                     s.things.size(), r.me.username)},
                                {"bad", false}});
    reply(r.res, {{"ok", true}});
    return true;
  }
  if (what == "key") {
    const json& k = b->value("public_key", json());
    // regex_match needs the whole text to fit, so a key with anything before or after this form is
    // refused. The regex is built once and kept.
    static const std::regex form("qmpub1-[A-Za-z0-9_-]{16,200}");
    if (!k.is_string() || !std::regex_match(k.get<std::string>(), form))
      return refuse(r.res, 400, "bad_key", "That is not a public key of the backup tool (it starts with qmpub1-).",
                    "public_key"),
             true;
    s.publicKey = k.get<std::string>();
    reply(r.res, {{"ok", true}, {"fingerprint", fingerprintOf(s.publicKey)}});
    return true;
  }
  if (what == "policy") {
    // The new policy is gathered apart and replaces the old one only after the last check, so a
    // refusal halfway leaves the old policy as it was.
    json next = json::object();
    const json& comp = b->value("compartment", json());
    if (!comp.is_string() || comp.get<std::string>().size() > 200 ||
        (!comp.get<std::string>().empty() && !comp.get<std::string>().starts_with("ocid1.compartment.")))
      return refuse(r.res, 400, "bad_compartment", "The compartment is empty or an OCID (ocid1.compartment...).",
                    "compartment"),
             true;
    next["compartment"] = comp;
    const json& full = b->value("on_full", json());
    if (!full.is_string() || (full != "" && full != "prune" && full != "newstore" && full != "skip"))
      return refuse(r.res, 400, "bad_on_full", "on_full is prune, newstore or skip.", "on_full"), true;
    next["on_full"] = full;
    for (const char* k : {"enabled", "db", "state", "config", "worlds"}) {
      if (!b->value(k, json()).is_boolean()) return refuse(r.res, 400, "bad_policy", std::string(k) + " is true or false.", k), true;
      next[k] = (*b)[k];
    }
    for (const policyNumber& n : kPolicyNumbers) {
      if (!wholeIn(b->value(n.key, json()), n.lo, n.hi))
        return refuse(r.res, 400, "bad_policy", fmt::format("{} is a whole number from {} to {}.", n.key, n.lo, n.hi), n.key),
               true;
      next[n.key] = (*b)[n.key];
    }
    // By now next holds the 19 known keys, each found in the body, so a different count can only
    // mean that the body has others too.
    if (next.size() != b->size()) return refuse(r.res, 400, "bad_policy", "The policy holds a key it does not know."), true;
    s.policy = std::move(next);
    reply(r.res, {{"ok", true}});
    return true;
  }
  return false;
}

// Judges the bucket by its name alone: qm-client is the one that has a manifest. With any of the
// three settings empty there is no address to build, so manifest_url stays empty.
json downloadsView(const bkState& s) {
  const std::string region = s.dl.value("region", ""), ns = s.dl.value("namespace", ""), bucket = s.dl.value("bucket", "");
  json o = {{"region", region}, {"namespace", ns}, {"bucket", bucket}, {"manifest_url", ""}};
  if (region.empty() || ns.empty() || bucket.empty()) {
    o["ok"] = false;
    o["detail"] = "the region, the namespace and the bucket are all needed";
    return o;
  }
  o["manifest_url"] = fmt::format("https://objectstorage.{}.oraclecloud.com/n/{}/b/{}/o/manifest.json", region, ns, bucket);
  o["ok"] = bucket == "qm-client";
  o["detail"] = o["ok"] == true ? std::string("the signed manifest is there (version 1.4.2)")
                                : "the bucket " + bucket + " has no manifest (is it the public one?)";
  return o;
}

bool handleDownloads(Peer::Impl& p, adminReq& r, bkState& s) {
  // Needed here as well, since staff may open the downloads before the backups. The clock is not
  // moved, as nothing in these settings depends on it.
  makeState(p, s);
  if (r.seg.size() != 1) return false;
  if (r.method == "GET") {
    reply(r.res, downloadsView(s));
    return true;
  }
  if (r.method != "POST") return false;
  auto b = adminBody(r, {{"region", kText}, {"namespace", kText}, {"bucket", kText}});
  if (!b) return true;
  // All three forms allow an empty text, so a setting can be cleared; the view then reports that
  // all are needed.
  static const std::regex region("[a-z0-9-]{0,24}"), ns("[a-z0-9]{0,64}"), bucket("[A-Za-z0-9._-]{0,64}");
  const std::pair<const char*, const std::regex*> keys[] = {{"region", &region}, {"namespace", &ns}, {"bucket", &bucket}};
  for (const auto& [k, re] : keys) {
    const json& v = b->value(k, json());
    if (!v.is_string() || !std::regex_match(v.get<std::string>(), *re))
      return refuse(r.res, 400, "bad_bucket", fmt::format("The {} is not valid.", k), k), true;
  }
  // The loop has found all three keys, so a count of 3 means there are no others.
  if (b->size() != 3) return refuse(r.res, 400, "bad_bucket", "Send the region, the namespace and the bucket."), true;
  s.dl = {{"region", (*b)["region"]}, {"namespace", (*b)["namespace"]}, {"bucket", (*b)["bucket"]}};
  reply(r.res, {{"ok", true}});
  return true;
}

}  // namespace

void adminOpsBackupsRoutes(Peer::Impl& p) {
  // Both handlers hold a share of this one state, which keeps it alive as long as either of them
  // exists and lets the first request in one area load it for both.
  auto s = std::make_shared<bkState>();
  p.adminAreas["backups"] = {readOrFull, [s](Peer::Impl& pp, adminReq& r) { return handleBackups(pp, r, *s); }};
  p.adminAreas["downloads"] = {readOrFull, [s](Peer::Impl& pp, adminReq& r) { return handleDownloads(pp, r, *s); }};
}

}  // namespace qm::peer
