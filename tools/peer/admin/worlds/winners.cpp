// A world's winners under "worlds/<id>/winners": the saved prize setup, a
// preview of the winners from the world's standings, and the declaration,
// which happens once and mails every player (and each winner once per board
// won). A declaration whose mails stopped part way is finished by declaring
// again without a setup; a mail already sent is never sent again. Reads:
// any role in the world; the setup and the preview: its Server Admin;
// declaring: a SuperAdmin. Also a world's "massmail": one mail to every
// player, previewed by its Server Admin and sent by a SuperAdmin; a send
// runs a few seconds on the peer's clock.
#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// The id does three jobs: it is the key of a board in the setup, the field of a standings row that
// holds the score, and part of the "win:" mail id. Changing one would lose saved setups and
// scores, and mails already sent would count as unsent.
struct boardDef {
  const char* id;
  const char* title;
  bool ownPlaces;  // every place its own; otherwise the same score shares a rank
};
// The order here is the order of the boards in a result, and of their winner mails. A setup naming
// any other board is refused.
const boardDef kBoards[] = {
    {"rank", "World rank", true},
    {"development", "Development score", false},
    {"event", "Event score", false},
    {"power", "Power score", false},
    {"apoc_kills", "Final event: Ruined killed", false},
    {"apoc_survival", "Final event: longest survived", true},
};
// The refusal in badSetup spells out the same 50, so the two must change together.
constexpr std::int64_t kMostPlaces = 50;

// The peer's own notes of a world (its fixture record's "peer"), which the
// console's world record does not show.
json& peerNotes(json& world) {
  // Indexing adds a null "peer" when the key is absent, and anything but an object is replaced, so
  // callers can index the notes at once. The reference points into world, so writing through it
  // changes the world itself.
  if (!world["peer"].is_object()) world["peer"] = json::object();
  return world["peer"];
}

// The record of one world's declaration: "setup", "declared" and "result" for the outcome, "due"
// for the mail ids fixed at the declaration, "sent" for those already out, and "mail_stop" for a
// test's limit on the next run.
json& winnersDoc(json& world) {
  json& notes = peerNotes(world);
  if (!notes["winners"].is_object()) notes["winners"] = json::object();
  return notes["winners"];
}

// A null fails the first test, which is why callers can pass json() as the default for a missing
// field. A number with a fraction part, even 5.0, is not whole either.
bool isWhole(const json& v, std::int64_t lo, std::int64_t hi) {
  return v.is_number_integer() && v.get<std::int64_t>() >= lo && v.get<std::int64_t>() <= hi;
}

// Checks a setup as a real server would; the refusal's message when it is
// not one.
std::string badSetup(const json& s) {
  if (!s.is_object() || !s.contains("boards") || !s["boards"].is_object()) return "Send \"setup\" with \"boards\".";
  // Boards left out of the setup are fine and count as off. An empty "boards" passes and gives no
  // winners.
  for (auto& [id, b] : s["boards"].items()) {
    if (std::none_of(std::begin(kBoards), std::end(kBoards), [&](const boardDef& d) { return id == d.id; }))
      return "There is no board \"" + id + "\".";
    // A "top_x" of 0 is allowed even when the board is on; it then has no winners, because the
    // first rank is already past it.
    if (!b.is_object() || !b.value("on", json()).is_boolean() || !isWhole(b.value("top_x", json()), 0, kMostPlaces))
      return "Each board needs \"on\" and \"top_x\" from 0 to 50.";
    const json& places = b.value("places", json());
    if (places.is_null()) continue;
    // Fewer places than "top_x" are allowed: with "top_x" 3 and two places, rank 3 wins without a
    // prize. The cast is sound because "top_x" was found to be 0 to 50 just above.
    if (!places.is_array() || places.size() > static_cast<std::size_t>(b["top_x"].get<std::int64_t>()))
      return "A board has more places than its \"top_x\".";
    for (const json& pl : places) {
      if (!pl.is_object() || !pl.value("reward", json()).is_object()) return "Each place needs a \"reward\".";
      for (auto& [k, v] : pl["reward"].items()) {
        if (k == "items") {
          if (!v.is_object()) return "A place's \"items\" maps an item to a count.";
          for (auto& [item, n] : v.items())
            if (!isWhole(n, 1, 1000)) return "An item count is a whole number from 1 to 1,000.";
        } else if (k == "qmc" || k == "account_months" || k == "world_months") {
          if (!isWhole(v, 1, k == "qmc" ? 9999999 : 12)) return "A prize's \"" + k + "\" is out of range.";
        } else {
          return "A reward holds no \"" + k + "\".";
        }
      }
    }
  }
  // winnersOf reads every excluded name as a string without a check, and a number in the list
  // would throw there.
  const json& ex = s.value("excluded", json::array());
  if (!ex.is_array() || std::any_of(ex.begin(), ex.end(), [](const json& n) { return !n.is_string(); }))
    return "\"excluded\" is a list of names.";
  return {};
}

// Builds the prize text in a fixed order, whatever the order in the reward: 500 "qmc", 2
// "world_months" and 3 of item "axe" give "500 QMC, 2 World Membership items, 3 x axe". An empty
// reward gives "-".
std::string prizeWords(const json& reward) {
  std::vector<std::string> parts;
  if (reward.contains("qmc")) parts.push_back(fmt::format("{} QMC", reward["qmc"].get<std::int64_t>()));
  if (reward.contains("account_months"))
    parts.push_back(fmt::format("{} account months", reward["account_months"].get<std::int64_t>()));
  if (reward.contains("world_months"))
    parts.push_back(fmt::format("{} World Membership items", reward["world_months"].get<std::int64_t>()));
  // Kept in a local because items() only refers to its object, and looping straight over the
  // temporary could leave it dangling.
  const json items = reward.value("items", json::object());
  for (auto& [id, n] : items.items())
    parts.push_back(fmt::format("{} x {}", n.get<std::int64_t>(), id));
  std::string out;
  for (auto& s : parts) out += (out.empty() ? "" : ", ") + s;
  return out.empty() ? "-" : out;
}

// The winners of setup over the world's standings, and the mails a
// declaration sends ("all:<name>" for each player, "win:<board>:<name>"
// for each board a player wins).
json winnersOf(json& world, const json& setup, std::vector<std::string>& mails) {
  // The setup must have passed badSetup, since its boards and names are read here without checks.
  // Nothing in the setup or the standings is changed, so a preview can run this as often as it
  // likes.
  const json standings = peerNotes(world).value("standings", json::array());
  std::set<std::string> excluded;
  for (const json& n : setup.value("excluded", json::array())) excluded.insert(lower(n.get<std::string>()));
  json matched = json::array(), unmatched = json::array();
  // Sorts the excluded names into those found in the standings and those not, ignoring case, so
  // that a misspelt name shows up in the preview.
  for (const json& n : setup.value("excluded", json::array())) {
    const bool found = std::any_of(standings.begin(), standings.end(),
                                   [&](const json& pl) { return lower(str(pl, "name")) == lower(n.get<std::string>()); });
    (found ? matched : unmatched).push_back(n);
  }
  // Excluded players are in this list too: exclusion only keeps them off the boards.
  for (const json& pl : standings) mails.push_back("all:" + str(pl, "name"));
  json boards = json::array();
  std::int64_t winnerMails = 0;
  for (const boardDef& d : kBoards) {
    const json b = setup["boards"].value(d.id, json::object());
    if (b.value("on", false) != true) continue;
    std::vector<json> eligible;
    for (const json& pl : standings)
      if (!excluded.count(lower(str(pl, "name")))) eligible.push_back(pl);
    // The sort is stable, so players with equal scores keep their order in the standings. On
    // boards with own places that order decides who ranks higher. A missing score counts as 0.
    std::stable_sort(eligible.begin(), eligible.end(), [&](const json& a, const json& c) {
      return a.value(d.id, std::int64_t{0}) > c.value(d.id, std::int64_t{0});
    });
    const std::int64_t topX = b.value("top_x", std::int64_t{0});
    const json places = b.value("places", json::array());
    json winners = json::array();
    for (std::size_t i = 0; i < eligible.size(); ++i) {
      std::int64_t rank = static_cast<std::int64_t>(i) + 1;
      // A shared rank is 1 plus the number of players with a strictly higher score: 90, 80, 80, 70
      // rank 1, 2, 2, 4. With "top_x" 2 that makes three winners. With own places the same four
      // rank 1, 2, 3, 4.
      if (!d.ownPlaces)
        rank = 1 + std::count_if(eligible.begin(), eligible.end(), [&](const json& o) {
                 return o.value(d.id, std::int64_t{0}) > eligible[i].value(d.id, std::int64_t{0});
               });
      // Ranks never fall along the sorted list, so the first one past the limit ends the board.
      if (rank > topX) break;
      // The prize goes by rank and not by position, so two players sharing rank 2 both get the
      // second place's reward and the third place's goes to nobody.
      const json reward = places.is_array() && rank <= static_cast<std::int64_t>(places.size())
                              ? places[static_cast<std::size_t>(rank - 1)].value("reward", json::object())
                              : json::object();
      winners.push_back({{"rank", rank},
                         {"name", str(eligible[i], "name")},
                         {"score", eligible[i].value(d.id, std::int64_t{0})},
                         {"prize", prizeWords(reward)}});
      mails.push_back(fmt::format("win:{}:{}", d.id, str(eligible[i], "name")));
      ++winnerMails;
    }
    boards.push_back({{"title", d.title}, {"top_x", topX}, {"eligible", eligible.size()}, {"winners", winners}});
  }
  // "everyone" counts the whole standings, while each board's "eligible" leaves the excluded out.
  // The declaration turns "declared" to true on its own copy.
  return {{"declared", false},
          {"mails", {{"everyone", standings.size()}, {"winners", winnerMails}}},
          {"matched", matched},
          {"unmatched", unmatched},
          {"boards", boards}};
}

// Sends the declaration's mails not yet sent, as many as the world's
// mailer lets through (a test's script may stop it part way).
void sendMails(json& doc) {
  // Picks up where an earlier run stopped. With five mails due, two sent and a stop of 2, this run
  // sends the third and fourth and leaves "mailed" false; the next run has no stop and sends the
  // fifth.
  std::set<std::string> sent;
  for (const json& m : doc.value("sent", json::array())) sent.insert(m.get<std::string>());
  // -1 means no limit, since only a positive room is counted down and only 0 stops the loop.
  std::int64_t room = doc.value("mail_stop", std::int64_t{-1});
  doc.erase("mail_stop");  // a script stops one run
  bool all = true;
  for (const json& m : doc.value("due", json::array())) {
    // This comes before the room test, so mails sent earlier use up no room, and a run with
    // nothing left to send ends as mailed even at room 0.
    if (sent.count(m.get<std::string>())) continue;
    if (room == 0) {
      all = false;
      break;
    }
    if (room > 0) --room;
    doc["sent"].push_back(m);
    // Adding the id here as well keeps an id that is due twice from being sent twice in one run.
    sent.insert(m.get<std::string>());
  }
  doc["mails_sent"] = sent.size();
  doc["mailed"] = all;
}

bool winnersRoute(Peer::Impl& p, adminReq& r, json& world) {
  // A longer path becomes "?", which matches no action below, so the route returns false for it.
  const std::string what = r.seg.size() == 4 ? r.seg[3] : r.seg.size() == 3 ? "" : "?";
  json& doc = winnersDoc(world);
  // A copy without the inner lists and the test's stop, for the reader of the setup. The stored
  // record keeps them, as sendMails needs them to resume.
  const json docView = [&] {
    json v = doc;
    v.erase("result");
    v.erase("due");
    v.erase("sent");
    v.erase("mail_stop");
    return v;
  }();
  if (what.empty()) {
    if (r.method != "GET") return false;
    reply(r.res, {{"doc", docView}, {"items", adminItemOverview(p)}});
    return true;
  }
  if (r.method != "POST" || (what != "setup" && what != "preview" && what != "declare")) return false;
  const bool declare = what == "declare";
  if (declare ? !r.me.superAdmin : !mayChangeWorld(r.me, r.seg[1])) {
    refuse(r.res, 403, "forbidden",
           declare ? "Declaring the winners needs a SuperAdmin." : "Only a Server Admin of this world may change it.");
    return true;
  }
  auto b = adminBody(r, {{"setup", kObject}, {"confirm", kText}});
  if (!b) return true;
  const bool declared = doc.value("declared", false);
  // After the declaration a body with a setup is refused for all three actions. Without one,
  // "declare" sends what is left and the other two return the saved result.
  if (declared && b->contains("setup")) {
    refuse(r.res, 409, "already_declared", "The winners of this world are already declared.");
    return true;
  }
  // Asked for on every declare, also on one that only finishes the mails.
  if (declare && str(*b, "confirm") != "declare") {
    refuse(r.res, 400, "confirm_needed", "Send \"confirm\": \"declare\".", "confirm");
    return true;
  }
  if (declared) {
    if (declare) {
      sendMails(doc);
      reply(r.res, doc.value("result", json::object()));
    } else {
      reply(r.res, doc.value("result", json::object()));
    }
    return true;
  }
  // The setup comes from the body for all three actions. A saved one is not used in its place, and
  // a missing one is null, which badSetup refuses.
  const json setup = b->value("setup", json());
  if (const std::string bad = badSetup(setup); !bad.empty()) {
    refuse(r.res, 400, "bad_setup", bad, "setup");
    return true;
  }
  if (what == "setup") {
    doc["setup"] = setup;
    reply(r.res, {{"ok", true}});
    return true;
  }
  // Preview and declaration share this calculation, so they agree as long as the setup and
  // standings stay the same. The preview drops the mail list.
  std::vector<std::string> mails;
  json result = winnersOf(world, setup, mails);
  if (!declare) {
    reply(r.res, result);
    return true;
  }
  // Set before the result is stored, so that later reads of it say declared too.
  result["declared"] = true;
  doc["setup"] = setup;
  doc["declared"] = true;
  doc["declared_ms"] = p.now();
  doc["declared_by"] = r.me.username;
  doc["mails_full"] = 0;
  doc["result"] = result;
  // The list is fixed now, and a later run works from it, not from the standings of that day. Both
  // lists must be in place before sendMails reads them.
  doc["due"] = mails;
  doc["sent"] = json::array();
  sendMails(doc);
  reply(r.res, result);
  return true;
}


// ---- mass mail ----

constexpr std::int64_t kSendMs = 3000;  // how long a send runs

// The refusal's message for a mail a real server would not send, or "".
std::string badMail(Peer::Impl& p, const json& m) {
  if (!m.is_object()) return "Send \"mail\".";
  const std::string title = trim(str(m, "title")), body = trim(str(m, "body"));
  if (title.empty() || runes(title) > 100) return "The title has 1 to 100 characters.";
  if (body.empty() || runes(body) > 4000) return "The text has 1 to 4,000 characters.";
  // The reward must be sent, but it may be empty: a mail without gifts passes the loop below.
  const json& r = m.value("reward", json());
  if (!r.is_object()) return "Send \"reward\".";
  const json items = adminItemOverview(p);
  for (auto& [k, v] : r.items()) {
    // Here "items" is a list of objects with "id" and "n", unlike a winner's reward, which maps an
    // item to its count.
    if (k == "items") {
      if (!v.is_array()) return "\"items\" is a list.";
      for (const json& i : v) {
        const bool known = std::any_of(items.begin(), items.end(), [&](const json& o) { return o["id"] == i.value("id", json()); });
        if (!i.is_object() || !known) return "An item of the reward is not in the store.";
        if (!isWhole(i.value("n", json()), 1, 1000)) return "An item's count is a whole number from 1 to 1,000.";
      }
    } else if (k == "qmc") {
      if (!isWhole(v, 1, 500000)) return "QMC is a whole number from 1 to 500,000.";
    } else if (k == "food" || k == "wood" || k == "iron" || k == "gold") {
      if (!isWhole(v, 1, 999999999)) return "A resource is a whole number above 0.";
    } else {
      return "A reward holds no \"" + k + "\".";
    }
  }
  return {};
}

// The world's sent mails, newest first, created empty on first use. Like the winners' record, it
// is a reference into the world.
json& massJobs(json& world) {
  json& notes = peerNotes(world);
  if (!notes["massmail"].is_array()) notes["massmail"] = json::array();
  return notes["massmail"];
}

// The jobs as they stand at now: a send delivers evenly over its run.
json jobsAt(json& world, std::int64_t now) {
  // Progress is worked out from the clock on each read and never stored. With 412 recipients, 1500
  // ms after the start gives 412 * 1500 / 3000 = 206 sent; from 3000 ms on the job is done with
  // all 412. Multiplying first matters, as 1500 / 3000 alone would be 0.
  json out = json::array();
  for (const json& j : massJobs(world)) {
    const std::int64_t total = j.value("total", std::int64_t{0}), since = now - j.value("at_ms", now);
    const bool running = since < kSendMs;
    out.push_back({{"running", running},
                   {"sent", running ? total * std::max<std::int64_t>(since, 0) / kSendMs : total},
                   {"total", total},
                   {"failed", 0},
                   {"at_ms", j["at_ms"]},
                   {"actor", j["actor"]},
                   {"title", j["title"]}});
  }
  return out;
}

bool massRoute(Peer::Impl& p, adminReq& r, json& world) {
  if (r.seg.size() != 3) return false;
  if (r.method == "GET") {
    reply(r.res, {{"jobs", jobsAt(world, p.now())}, {"items", adminItemOverview(p)}});
    return true;
  }
  if (r.method != "POST") return false;
  auto b = adminBody(r, {{"action", kText}, {"mail", kObject}});
  if (!b) return true;
  // The action is settled before the role, because it decides which role is needed.
  const std::string action = str(*b, "action");
  if (action != "preview" && action != "send") {
    refuse(r.res, 400, "bad_action", "Send \"action\": \"preview\" or \"send\".", "action");
    return true;
  }
  const bool send = action == "send";
  if (send ? !r.me.superAdmin : !mayChangeWorld(r.me, r.seg[1])) {
    refuse(r.res, 403, "forbidden",
           send ? "Sending a mass mail needs a SuperAdmin." : "Only a Server Admin of this world may change it.");
    return true;
  }
  const json mail = b->value("mail", json());
  // A preview passes the same check as a send, so a mail that would be refused is refused already
  // then.
  if (const std::string bad = badMail(p, mail); !bad.empty()) {
    refuse(r.res, 400, "bad_mail", bad, "mail");
    return true;
  }
  const std::int64_t recipients = world.value("players", std::int64_t{0});
  if (!send) {
    reply(r.res, {{"recipients", recipients}});
    return true;
  }
  json& jobs = massJobs(world);
  // Put at the front to keep the newest first. The total is fixed here, so later changes in the
  // world's player number do not alter a running job.
  jobs.insert(jobs.begin(), json{{"at_ms", p.now()}, {"actor", r.me.username}, {"title", trim(str(mail, "title"))},
                                 {"total", recipients}, {"mail", mail}});
  reply(r.res, {{"ok", true}, {"recipients", recipients}});
  return true;
}

}  // namespace

// These two lend the helpers of the unnamed namespace to code outside it.
json& adminWinnersDoc(json& world) { return winnersDoc(world); }
std::string adminBadWinnersSetup(const json& setup) { return badSetup(setup); }

// The first word after the world's id picks the handler, and winnersRoute reads the next one
// itself. The mail-stop path exists only when opts.control is set; its handler holds p by
// reference, so p must outlive it.
void adminWinnersRoutes(Peer::Impl& p) {
  p.adminWorldRoutes["winners"] = winnersRoute;
  p.adminWorldRoutes["massmail"] = massRoute;
  // Tests stop the next declaration's mailer after `after` mails of world
  // `world`: {"world", "after"}.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/winners-mail-stop", [&p](const httplib::Request& req, httplib::Response& res) {
      // With exceptions off, text that is not JSON gives a discarded value, which is no object and
      // so gets the 400 below.
      auto b = json::parse(req.body, nullptr, false);
      if (!b.is_object() || !b.value("after", json()).is_number_integer())
        return refuse(res, 400, "bad_body", "Send {\"world\", \"after\"}.");
      std::lock_guard lock(p.mu);
      json* w = adminFixtureWorld(p, str(b, "world"));
      if (!w) return refuse(res, 404, "unknown_world", "There is no such world.");
      // Stays until the next run of sendMails, which removes it. 0 stops before the first unsent
      // mail, and a negative number sets no limit.
      winnersDoc(*w)["mail_stop"] = b["after"];
      reply(res, {{"ok", true}});
    });
}

}  // namespace qm::peer
