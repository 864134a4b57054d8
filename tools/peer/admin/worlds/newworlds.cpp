// New worlds from the console: the settings a new world takes, the check of
// a chosen id and name (each check's time recorded for tests), the saved
// worlds offered for a restore and the creation itself (on a server build
// of admin/ops/builds.cpp when it names one); planned worlds under "scheduled" (made, changed,
// deleted before a machine exists, launched into a server build). Only a super administrator makes worlds. A created world
// joins the world list paused and not yet running; its key is handed out
// once in the reply and never kept.
#include <random>
#include <regex>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {

namespace {

// Builds one entry of the settings form. The members of `extra` are copied in last, so they add to
// the five base members or replace them; left out, `extra` is null and fails the object test, so
// nothing is merged.
json field(const char* key, const char* label, const char* kind, json def, const char* group, json extra = {}) {
  json f = {{"key", key}, {"label", label}, {"kind", kind}, {"default", std::move(def)}, {"group", group}};
  if (extra.is_object())
    for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

// This list is both the form sent to the console and the list of keys that adminCreateWorld
// accepts in "spec". A setting missing here is refused there as unknown_setting, so a new one has
// to be added here first.
json optionFields() {
  return json::array({
      field("world_id", "World id", "text", "", "World",
            {{"required", true}, {"help", "Lower-case letters, digits and hyphens; it cannot be changed later."}}),
      field("name", "Name", "text", "", "World", {{"required", true}}),
      field("addr", "Address", "text", "", "World",
            {{"required", true}, {"help", "Where the world server listens, as host:port."}}),
      field("max_players", "Player limit", "int", 5000, "World", {{"unit", "players"}}),
      field("speed", "Speed", "choice", "1", "World",
            {{"choices", json::array({{{"value", "1"}, {"label", "1x (standard)"}},
                                      {{"value", "2"}, {"label", "2x"}},
                                      {{"value", "4"}, {"label", "4x"}}})}}),
      field("public_url", "Public address", "text", "", "World"),
      field("open_at_ms", "Opening date", "int", "", "Who may join",
            {{"help", "Players can join from this moment (UTC); without one the world opens when you open it."}}),
      field("premium_min", "Premium level after the stages", "int", 0, "Who may join",
            {{"help", "Premium stages let members of a level or above in first, for some hours each."}}),
      field("access_schedule", "Premium stages", "text", "", "Who may join"),
      field("tutorial", "Tutorial for new players", "bool", true, "Rules"),
      field("motd", "Message of the day", "text", "", "Rules", {{"help", "Shown to players when they join."}}),
      field("dormant_days", "Warn players away for", "int", 30, "Rules", {{"unit", "days"}, {"advanced", true}}),
      field("max_castles", "Castles per player", "int", 0, "Rules",
            {{"help", "0: no limit."}, {"advanced", true}}),
      field("peace_hours", "Beginner protection", "int", 72, "Rules", {{"unit", "hours"}, {"advanced", true}}),
  });
}

// Fixed sample records. The "file" value is what a create request's "restore" has to equal
// exactly.
json backups() {
  return json::array({{{"file", "w-old-2026-03-01.tar"}, {"world", "oldmoor"}, {"at", 1772366400000}, {"size", 734003200}},
                      {{"file", "tiny.tar"}, {"world", "tiny"}, {"at", 1772452800000}, {"size", 512}}});
}

// Gives the list itself, not a copy, and turns a missing or non-array value into an empty array so
// that callers can loop or append at once. Appending or erasing can invalidate pointers held to
// its elements.
json* worldList(Peer::Impl& p) {
  json& list = p.worlds["worlds"];
  if (!list.is_array()) list = json::array();
  return &list;
}

// Planned worlds sit in the same list as created ones, so a plan's id blocks a new world as well.
// The comparison is exact, which suits ids that goodId limits to lower case.
bool idTaken(Peer::Impl& p, const std::string& id) {
  for (auto& w : *worldList(p))
    if (str(w, "id") == id) return true;
  return false;
}

// Ignores case, and an empty name never counts as taken. Only the availability check asks this;
// creating or planning a world does not refuse a repeated name.
bool nameTaken(Peer::Impl& p, const std::string& name) {
  for (auto& w : *worldList(p))
    if (!name.empty() && lower(str(w, "name")) == lower(name)) return true;
  return false;
}

// The whole id has to match: 1 to 32 characters, the first a letter or digit. This also keeps
// slashes, dots and spaces out of the paths and the command that adminCreateWorld builds from the
// id.
bool goodId(const std::string& id) {
  static const std::regex re("[a-z0-9][a-z0-9-]{0,31}");
  return std::regex_match(id, re);
}

// Yields "wk_" and 32 hexadecimal digits, 35 characters in all, each digit drawn separately from
// the random device.
std::string newKey() {
  std::random_device rd;
  std::string out = "wk_";
  for (int i = 0; i < 32; ++i) out += "0123456789abcdef"[rd() % 16];
  return out;
}

// Answers the form itself and its "check" subpath. False means that nothing was replied and the
// request is not one of these, the convention the other handlers here follow too.
bool options(Peer::Impl& p, adminReq& r) {
  if (r.seg.size() == 1 && r.method == "GET") {
    reply(r.res, {{"fields", optionFields()}, {"can_create", true}, {"launcher", "manual"}});
    return true;
  }
  if (r.seg.size() == 2 && r.seg[1] == "check" && r.method == "GET") {
    const std::string id = r.req.get_param_value("world_id"), name = trim(r.req.get_param_value("name"));
    // Recorded before the id is judged, so checks of malformed or taken ids are listed as well.
    p.newWorldChecks.push_back({{"at", p.now()}, {"world_id", id}, {"name", name}});
    // Starts as a full approval; the tests below overwrite only the pair of members they concern.
    json out = {{"available", true}, {"message", ""}, {"name_available", true}, {"name_message", ""}};
    if (!goodId(id))
      out.update({{"available", false}, {"message", "use lower-case letters, digits and hyphens"}});
    else if (idTaken(p, id))
      out.update({{"available", false}, {"message", "this id is already taken"}});
    // Judged apart from the id, so one reply can report both as unavailable.
    if (nameTaken(p, name)) out.update({{"name_available", false}, {"name_message", "another world has this name"}});
    reply(r.res, out);
    return true;
  }
  return false;
}

bool worldBackups(Peer::Impl&, adminReq& r) {
  if (r.seg.size() != 1 || r.method != "GET") return false;
  reply(r.res, {{"backups", backups()}});
  return true;
}

// The "speed" choice as a whole number, 1 when it is not one above 0.
int speedOf(const json& spec) {
  // Just a single digit from 1 to 9 counts: "4" gives 4, while "0", "10" and "2x" all give 1.
  const std::string s = str(spec, "speed");
  const int n = s.size() == 1 && s[0] >= '1' && s[0] <= '9' ? s[0] - '0' : 1;
  return n;
}

// A plan body's fields, checked as a real server checks them; the field at
// fault is named in the refusal.
bool planFields(Peer::Impl& p, adminReq& r, const json& b, bool fresh, json& world) {
  // An edit skips this block and keeps the id already in `world`; looking it up would find the
  // plan itself and refuse every edit.
  if (fresh) {
    const std::string id = str(b, "world_id");
    // The comma expression sends the refusal and then yields false, so false from this function
    // means that the reply has already been made.
    if (!goodId(id)) return refuse(r.res, 400, "bad_id", "use lower-case letters, digits and hyphens", "world_id"), false;
    if (idTaken(p, id)) return refuse(r.res, 409, "world_exists", "this id is already taken", "world_id"), false;
    world["id"] = id;
  }
  const std::string name = trim(str(b, "name"));
  if (name.empty()) return refuse(r.res, 400, "bad_name", "Give the world a name.", "name"), false;
  // All three have to be present, not just valid when sent, because they are read further down
  // with [] on a const object, which must not be given a missing key.
  for (const char* k : {"max_players", "initial_players", "speed"})
    if (auto v = b.find(k); v == b.end() || !v->is_number_integer() || v->get<std::int64_t>() < 1)
      return refuse(r.res, 400, "bad_value", fmt::format("Send \"{}\" as a whole number, 1 or more.", k), k), false;
  auto at = b.find("opens_at_ms");
  // An opening equal to the present moment is refused too; it has to be strictly later.
  if (at == b.end() || !at->is_number_integer() || at->get<std::int64_t>() <= p.now())
    return refuse(r.res, 400, "bad_date", "The opening date must be in the future.", "opens_at_ms"), false;
  json phases = json::array();
  const std::string sched = str(b, "access_schedule");
  static const std::regex stage("([0-9]{1,2}):([0-9]{1,5})");
  size_t from = 0;
  // An empty schedule skips the loop and leaves no stages. The test is <= so that a trailing comma
  // is caught: "5:24," has length 5, `from` becomes 5, and the empty last part fails the pattern.
  while (!sched.empty() && from <= sched.size()) {
    // With no comma left, find gives npos and min cuts it to the length, so the last part runs to
    // the end and `from` then passes the size, ending the loop.
    const size_t comma = std::min(sched.find(',', from), sched.size());
    std::smatch m;
    const std::string part = sched.substr(from, comma - from);
    // The match has to come first, since m[2] is filled by it. The pattern's limits of two and
    // five digits keep std::stoi in range. Level 0 is allowed, 0 hours is not.
    if (!std::regex_match(part, m, stage) || std::stoi(m[2]) < 1)
      return refuse(r.res, 400, "bad_schedule", "Send the stages as level:hours joined by commas.", "access_schedule"),
             false;
    // Stages keep the order they were sent in: "5:24,3:12" gives level 5 for 24 hours, then level
    // 3 for 12.
    phases.push_back({{"min_level", std::stoi(m[1])}, {"hours", std::stoi(m[2])}});
    from = comma + 1;
  }
  // The console sees a world's own state laid over its fixture record.
  world["name"] = name;
  // From here on nothing can refuse, so apart from a new plan's id, `world` is written only once
  // every field has passed.
  json& admin = worldAdminState(world);
  admin["cap"] = b["max_players"];
  admin["initial_players"] = b["initial_players"];
  admin["speed"] = b["speed"];
  json& draft = admin["draft"];
  // An existing draft is kept on an edit, so members not set below survive it.
  if (!draft.is_object()) draft = json::object();
  draft["opens_at_ms"] = *at;
  draft["premium_min"] = b.value("premium_min", 0);
  draft["phases"] = phases;
  draft["access_words"] = phases.empty() ? "open to all players" : fmt::format("{} premium stage(s)", phases.size());
  // Only a draft without a count gets 0; an edit leaves the stored count alone.
  if (!draft.contains("rules_count")) draft["rules_count"] = 0;
  return true;
}

// The number of path segments picks the action: one makes a plan, two change the plan named by the
// second, and three delete it or start its build.
bool scheduled(Peer::Impl& p, adminReq& r) {
  if (r.method != "POST") return false;
  if (!r.me.superAdmin) return refuse(r.res, 403, "forbidden", "Only a SuperAdmin plans worlds."), true;
  if (r.seg.size() == 1) {
    auto body = adminBody(r, {{"world_id", kText}, {"name", kText}, {"max_players", kWhole}, {"initial_players", kWhole}, {"speed", kWhole},
                              {"opens_at_ms", kWhole}, {"premium_min", kWhole}, {"access_schedule", kText}});
    if (!body) return true;
    // The "scheduled" flag is what the lookup below goes by; the id, name and numbers are filled
    // in by planFields.
    json world = {{"scheduled", true}, {"players", 0}, {"peer", {{"admin", {{"build_stage", "scheduled"}}}}}};
    // The world joins the list only after this succeeds, so a refused plan leaves no trace.
    if (!planFields(p, r, *body, true, world)) return true;
    worldList(p)->push_back(std::move(world));
    reply(r.res, {{"ok", true}});
    return true;
  }
  json* plan = nullptr;
  size_t at = 0;
  // Finds the plan and its index in one pass: `at` grows until the match, so a plan in third place
  // gives 2. An ordinary world with the same id is passed over, as it lacks the flag.
  for (auto& w : *worldList(p)) {
    if (str(w, "id") == r.seg[1] && w.value("scheduled", false) == true) plan = &w;
    if (!plan) ++at;
  }
  if (!plan) return refuse(r.res, 404, "unknown_plan", "There is no such planned world."), true;
  const std::string stage = str(adminWorldRecord(p, *plan), "build_stage");
  // Any stage other than none or "scheduled" counts as building, including the "choosing" that
  // start-build sets. From then on changes, deletion and a second start are refused with 409.
  const bool building = !stage.empty() && stage != "scheduled";
  if (r.seg.size() == 2) {
    // A plan's id is known here only to be refused with its own words.
    auto body = adminBody(r, {{"world_id", kAny}, {"name", kText}, {"max_players", kWhole}, {"initial_players", kWhole}, {"speed", kWhole},
                              {"opens_at_ms", kWhole}, {"premium_min", kWhole}, {"access_schedule", kText}});
    if (!body) return true;
    if (body->contains("world_id"))
      return refuse(r.res, 400, "bad_body", "A plan's id cannot be changed.", "world_id"), true;
    if (building) return refuse(r.res, 409, "building", "Its machine is being built."), true;
    // The edit is made on a copy and moved back only on success, so a refusal cannot alter the
    // stored plan.
    json changed = *plan;
    if (!planFields(p, r, *body, false, changed)) return true;
    *plan = std::move(changed);
    reply(r.res, {{"ok", true}});
    return true;
  }
  // Both actions take no body; one that comes with a body is left unhandled, as is any deeper
  // path.
  if (r.seg.size() != 3 || !r.req.body.empty()) return false;
  if (building) return refuse(r.res, 409, "building", "Its machine is being built."), true;
  if (r.seg[2] == "delete") {
    // Erases by index, after which `plan` no longer points at this plan and must not be used.
    worldList(p)->erase(worldList(p)->begin() + std::ptrdiff_t(at));
  } else if (r.seg[2] == "start-build") {
    // This alone moves the plan out of the "scheduled" stage; its entry and flag stay in the list.
    worldAdminState(*plan)["build_stage"] = "choosing";
  } else
    return false;
  reply(r.res, {{"ok", true}});
  return true;
}

}  // namespace

// Every check runs before the list is touched, so a refused request adds no world. It returns true
// on each path, because even a refusal counts as handled.
bool adminCreateWorld(Peer::Impl& p, adminReq& r) {
  if (!r.me.superAdmin) return refuse(r.res, 403, "forbidden", "Only a SuperAdmin makes worlds."), true;
  auto body = adminBody(r, {{"spec", kObject},
                            {"global_lines", kList},
                            {"global_off", kList},
                            {"build", kText},
                            {"restore", kText},
                            {"initial_players", kWhole}});
  if (!body) return true;
  // A missing "spec" becomes null here and is refused by the object test that follows.
  const json spec = body->value("spec", json());
  if (!spec.is_object()) return refuse(r.res, 400, "bad_body", "Send the settings as \"spec\"."), true;
  for (auto& [k, v] : spec.items()) {
    bool knownKey = false;
    // The key is compared with the form's own list, so the first unknown one is refused by name
    // instead of being silently dropped.
    for (auto& f : optionFields()) knownKey = knownKey || str(f, "key") == k;
    if (!knownKey) return refuse(r.res, 400, "unknown_setting", "There is no setting \"" + k + "\".", k), true;
  }
  const std::string id = str(spec, "world_id"), name = trim(str(spec, "name"));
  if (!goodId(id)) return refuse(r.res, 400, "bad_id", "Use lower-case letters, digits and hyphens.", "world_id"), true;
  if (idTaken(p, id)) return refuse(r.res, 409, "world_exists", "This id is already taken.", "world_id"), true;
  if (name.empty()) return refuse(r.res, 400, "bad_name", "Give the world a name.", "name"), true;
  // A world on a server build of its own gets the address of that server.
  if (trim(str(spec, "addr")).empty() && !body->contains("build"))
    return refuse(r.res, 400, "bad_addr", "Give the world's address.", "addr"), true;
  // Absent keys pass, and 0 is allowed. A key sent as an empty string is refused, so a world
  // without an opening date has to leave open_at_ms out.
  for (const char* k : {"max_players", "dormant_days", "max_castles", "peace_hours", "premium_min", "open_at_ms"})
    if (auto v = spec.find(k); v != spec.end() && (!v->is_number_integer() || v->get<std::int64_t>() < 0))
      return refuse(r.res, 400, "bad_value", fmt::format("Send \"{}\" as a whole number, 0 or more.", k), k), true;
  // Reads the value as a number without testing its kind, which relies on the loop above having
  // done so.
  if (auto v = spec.find("open_at_ms"); v != spec.end() && v->get<std::int64_t>() <= p.now())
    return refuse(r.res, 400, "bad_date", "The opening date has passed.", "open_at_ms"), true;
  if (body->contains("restore")) {
    bool offered = false;
    // The request has to name one of the offered files exactly.
    for (auto& b : backups()) offered = offered || (*body)["restore"] == b["file"];
    if (!offered) return refuse(r.res, 400, "unknown_backup", "There is no such saved world.", "restore"), true;
  }
  // The global quest lines the world runs from its start: lists of ids the
  // global set has, kept as the world's choice.
  json globalChoice;
  if (body->contains("global_lines") || body->contains("global_off")) {
    // The defaults differ: without "global_lines" the choice holds null, without "global_off" an
    // empty list. An empty answer from globalQuestChoiceError means the choice is accepted.
    const json lines = body->value("global_lines", json()), off = body->value("global_off", json::array());
    if (const std::string why = globalQuestChoiceError(p, lines, off); !why.empty())
      return refuse(r.res, 400, "bad_global_quests", why), true;
    globalChoice = {{"lines_on", lines}, {"off", off}};
  }
  // The same plan is stored in the world's record and returned in the reply, so it names only the
  // key's file and not the key.
  const json plan = {{"steps", json::array({"Install the world program.", "Put the world key into the key file.",
                                            "Start the world."})},
                     {"command", fmt::format("qmworld --world {} --data /srv/quellmarch/{}", id, id)},
                     {"dirs", json::array({"/srv/quellmarch/" + id})},
                     {"key_file", "/srv/quellmarch/" + id + "/world.key"},
                     {"public_url", str(spec, "public_url")},
                     {"access", spec.contains("open_at_ms") ? "closed until its opening date" : "open to all players"},
                     {"program", "qmworld 4.2"}};
  // The 5000 here repeats the form's default for max_players, and the two have to be kept in step.
  // The speed is stored as a number although the form sends text.
  json world = {{"id", id},
                {"name", name},
                {"cap", spec.value("max_players", 5000)},
                {"speed", speedOf(spec)},
                {"players", 0},
                {"offline", true},
                {"peer", {{"admin", {{"paused", true}, {"plan", plan}}}}}};
  if (spec.contains("open_at_ms")) world["open_at_ms"] = spec["open_at_ms"];
  if (!globalChoice.is_null()) world["peer"]["admin"]["global_quests"] = globalChoice;
  // Has to come before the append: when it returns false the request ends here with no world
  // added.
  if (!adminBuildTakesWorld(p, r, *body)) return true;
  worldList(p)->push_back(std::move(world));
  // Runs once the world is in the list. It takes `id`, as `world` has been moved from by now.
  adminBuildWorldCreated(p, *body, id);
  // The key is made only here, past the last point that can refuse, so no refused request yields
  // one.
  reply(r.res, {{"world", id}, {"key", newKey()}, {"plan", plan}, {"launch", {{"message", ""}}}});
  return true;
}

// Ties the three areas to their handlers. Creation is not registered here; adminCreateWorld sits
// outside the unnamed namespace so that other sources can call it.
void adminNewWorldsArea(Peer::Impl& p) {
  p.adminAreas["world-options"] = {fullRights, options};
  p.adminAreas["world-backups"] = {fullRights, worldBackups};
  p.adminAreas["scheduled"] = {fullRights, scheduled};
  // Tests read when each availability check came, by the peer's clock.
  if (p.opts.control)
    p.svr.Get("/__peer/admin/world-checks", [&p](const httplib::Request&, httplib::Response& res) {
      // This route is set directly on the server and takes the peer's lock itself before reading
      // the list that the check handler appends to.
      std::lock_guard lock(p.mu);
      reply(res, p.newWorldChecks);
    });
}

}  // namespace qm::peer
