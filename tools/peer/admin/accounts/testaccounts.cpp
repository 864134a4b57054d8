// The administrative interface's test accounts: the staff member's own
// ("test-accounts": list, make, and per id "switch" and "delete"), every
// owner's ("test-accounts/all", and "remove" of any of them) and one owner's
// ("users/<id>/test-accounts", with "own" when they are the asker's). A test
// account has no password and no address; its owner switches into it.
// test-accounts.json holds attached and detached ones: {"accounts":
// [{"username", "owner"} or {"username", "former_owner"}]}. They are added
// when a test asks (a control route), not at start: every other test counts
// on the fixture accounts alone.
#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr std::size_t kTestLimit = 10;

bool testName(const std::string& u) {
  if (u.size() < 3 || u.size() > 24) return false;
  return std::all_of(u.begin(), u.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::uint64_t ownerOf(const Account& t) {
  auto it = t.settings.find("test_of");
  return it != t.settings.end() && it->is_number_integer() ? it->get<std::uint64_t>() : 0;
}

bool isTest(const Account& t) { return t.settings.contains("test_of"); }

std::vector<Account*> ownedBy(Peer::Impl& p, std::uint64_t owner) {
  std::vector<Account*> out;
  for (auto& [id, a] : p.accounts)
    if (isTest(a) && owner != 0 && ownerOf(a) == owner) out.push_back(&a);
  return out;
}

json entry(const Account& t) { return {{"id", t.id}, {"username", t.username}}; }

Account& makeTest(Peer::Impl& p, const std::string& name, std::uint64_t owner) {
  Account t;
  t.id = p.nextId++;
  t.username = name;
  t.salt = randomBytes(16);
  t.params = kMinParams;
  t.credential = randomBytes(32);  // no password: reached only by switching
  t.hasPassword = false;
  t.settings["joined_ms"] = p.now();
  t.settings["test_of"] = owner;
  if (auto o = p.accounts.find(owner); o != p.accounts.end()) {
    if (!o->second.settings["test_accounts"].is_array()) o->second.settings["test_accounts"] = json::array();
    o->second.settings["test_accounts"].push_back(t.id);
  }
  const std::uint64_t id = t.id;
  p.accounts[id] = std::move(t);
  return p.accounts[id];
}

// Deletes the test account as a player who deleted their account.
void dropTest(Peer::Impl& p, std::uint64_t id) {
  auto t = p.accounts.find(id);
  if (t == p.accounts.end()) return;
  if (auto o = p.accounts.find(ownerOf(t->second)); o != p.accounts.end()) {
    auto& list = o->second.settings["test_accounts"];
    if (list.is_array())
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->is_number_integer() && it->get<std::uint64_t>() == id) {
          list.erase(it);
          break;
        }
  }
  p.revokeSessions(id, {});
  p.accounts.erase(t);
}

bool testAccounts(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;
  const std::string& m = r.method;
  if (s.size() == 1 && m == "GET") {
    json list = json::array();
    for (Account* t : ownedBy(p, r.me.id)) list.push_back(entry(*t));
    std::size_t total = 0;
    for (auto& [id, a] : p.accounts) total += isTest(a);
    reply(r.res, {{"accounts", list}, {"total", total}, {"max", kTestLimit}});
    return true;
  }
  if (s.size() == 2 && s[1] == "all" && m == "GET") {
    json list = json::array();
    for (auto& [id, a] : p.accounts) {
      if (!isTest(a)) continue;
      json e = entry(a);
      auto o = p.accounts.find(ownerOf(a));
      e["attached"] = o != p.accounts.end();
      e["owner_name"] = o != p.accounts.end() ? o->second.username : "";
      e["former_owner"] = a.settings.value("former_owner", "");
      list.push_back(std::move(e));
    }
    reply(r.res, {{"accounts", list}});
    return true;
  }
  if (s.size() == 1 && m == "POST") {
    auto b = adminBody(r, {{"username", kText}});
    if (!b) return true;
    const std::string name = str(*b, "username");
    if (!testName(name))
      return refuse(r.res, 400, "bad_username", "A user name has 3 to 24 letters, digits or \"_\".", "username"), true;
    if (p.byLogin(name)) return refuse(r.res, 409, "username_taken", "That user name is taken.", "username"), true;
    if (ownedBy(p, r.me.id).size() >= kTestLimit)
      return refuse(r.res, 409, "too_many", fmt::format("At most {} test accounts.", kTestLimit)), true;
    makeTest(p, name, r.me.id);
    reply(r.res, json::object());
    return true;
  }
  if (s.size() == 3 && m == "POST" && (s[2] == "switch" || s[2] == "delete" || s[2] == "remove")) {
    if (!adminBody(r, {})) return true;  // nothing, or an empty object
    std::uint64_t id = 0;
    auto t = decimalId(s[1], id) ? p.accounts.find(id) : p.accounts.end();
    if (t == p.accounts.end() || !isTest(t->second))
      return refuse(r.res, 404, "not_found", "No such test account."), true;
    // Switching into one and deleting it are for its owner only; removing
    // is the super administrators' clean-up of anyone's.
    if (s[2] != "remove" && ownerOf(t->second) != r.me.id)
      return refuse(r.res, 404, "not_found", "No such test account."), true;
    if (s[2] == "switch") {
      reply(r.res, {{"token", p.newSession(t->second, {})}});
      return true;
    }
    dropTest(p, id);
    reply(r.res, json::object());
    return true;
  }
  return false;
}

bool ownerTests(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;
  if (s.size() != 3 || s[0] != "users" || s[2] != "test-accounts" || r.method != "GET") return false;
  std::uint64_t owner = 0;
  auto o = decimalId(s[1], owner) ? p.accounts.find(owner) : p.accounts.end();
  if (o == p.accounts.end()) return refuse(r.res, 404, "no_account", "There is no such account."), true;
  json list = json::array();
  for (Account* t : ownedBy(p, owner)) list.push_back(entry(*t));
  const bool allowed = o->second.superAdmin || o->second.testPermission;
  reply(r.res, {{"accounts", list}, {"max", allowed ? kTestLimit : 0}, {"own", owner == r.me.id}});
  return true;
}

void seedTests(Peer::Impl& p) {
  std::ifstream in(p.opts.fixtures + "/test-accounts.json", std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  json f = json::parse(ss.str(), nullptr, false);
  if (!f.is_object() || !f["accounts"].is_array()) return;
  for (auto& e : f["accounts"]) {
    if (!e.is_object() || !testName(str(e, "username")) || p.byLogin(str(e, "username"))) continue;
    Account* owner = p.byLogin(str(e, "owner"));
    Account& t = makeTest(p, str(e, "username"), owner ? owner->id : 0);
    if (!str(e, "former_owner").empty()) t.settings["former_owner"] = str(e, "former_owner");
  }
}

}  // namespace

void adminTestAccountsArea(Peer::Impl& p) {
  if (p.opts.control)
    p.svr.Post("/__peer/admin/test-accounts", [&p](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(p.mu);
      seedTests(p);
      reply(res, json::object());
    });
  p.adminAreas["test-accounts"] = {fullRights, testAccounts};
  auto& users = p.adminAreas["users"];
  users.handle = [before = users.handle](Peer::Impl& p, adminReq& r) {
    return ownerTests(p, r) || (before && before(p, r));
  };
}

}  // namespace qm::peer
