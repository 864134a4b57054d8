// The repair orders to the machines' agents, "machines/repair": the
// diagnosis and the four repairs ("db_unfence", "wg_peer_set",
// "sql_hosts_set", "updater_setup"). A value of the wrong form is refused
// before any agent hears of it (a WireGuard key, an IPv4 address and port,
// lists of addresses and of address ranges, an https address, whole
// minutes). The core pair's agents answer every order as an agent would,
// checking their own conditions and refusing with the reason; any other
// machine goes on to the machine list, which knows the diagnosis only.
// Full staff rights and two-factor sign-in (the guard); a refusal changes
// nothing. Seeds: fixtures/fleet-repair.json (what each core agent sees).
#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corepair.h"

namespace qm::peer {
namespace {

// The pubkey identifies the peer; a wg_peer_set order replaces the other two fields and leaves the
// key as it is.
struct rpTunnelPeer {
  std::string pubkey, endpoint, allowed;
};

// What one core machine's agent sees and changes.
struct rpAgent {
  // Shown and lifted only on a primary; a replica's diagnosis says "replica" whatever this holds.
  bool fenced = false;
  std::vector<rpTunnelPeer> tunnel;  // the peers of its tunnel file
  std::string sqlHosts;
  bool updater = false;
  // Minutes as text and the alert address, both set by updater_setup; hold is read only once
  // updater is true.
  std::string hold, ntfy;
  int kept = 0;  // copies of old files kept beside the new ones
};

// Lives as long as the route, which shares it between requests, so a repair made by one order is
// seen by the next diagnosis.
struct rpState {
  bool made = false;
  std::map<std::string, rpAgent> agents;  // by agent id
};

// Whether o holds k with the boolean true.
bool rpFlag(const json& o, const char* k) {
  // Only the JSON boolean counts: a missing key, the number 1 or the text "true" all read as
  // false.
  auto it = o.find(k);
  return it != o.end() && *it == true;
}

// Loads the fixture once. The flag is set before reading, so a missing or malformed file leaves no
// seeded agents and is not tried again.
void makeRepair(Peer::Impl& p, rpState& st) {
  if (st.made) return;
  st.made = true;
  json f = readJson(p.opts.fixtures + "/fleet-repair.json").value_or(json::object());
  const json agents = f.is_object() && f.contains("agents") ? f["agents"] : json::object();
  if (!agents.is_object()) return;
  for (const auto& [id, a] : agents.items()) {
    if (!a.is_object()) continue;
    // The updater fields and the count of kept copies are not seeded; they start at their defaults
    // and change only through orders.
    rpAgent& s = st.agents[id];
    s.fenced = rpFlag(a, "fenced");
    s.sqlHosts = str(a, "sql_hosts");
    const json tunnel = a.contains("tunnel") ? a["tunnel"] : json::array();
    for (const json& t : tunnel)
      if (t.is_object()) s.tunnel.push_back({str(t, "pubkey"), str(t, "endpoint"), str(t, "allowed")});
  }
}

bool rpIPv4(std::string_view s) {
  // The parsed bytes are dropped, as only the form matters. inet_pton needs a terminated string,
  // hence the copy, and takes four decimal parts only, so "10.0.1" fails.
  unsigned char a[4];
  return inet_pton(AF_INET, std::string(s).c_str(), a) == 1;
}

// The number must fill the whole text: "80x", "+80" and " 80" fail, and so does a value too large
// for int, which from_chars reports as an error. Both bounds are included.
bool rpWhole(std::string_view s, int lo, int hi) {
  int n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() && n >= lo && n <= hi;
}

// The comma-separated items of s, each trimmed; none when one is empty.
std::vector<std::string> rpItems(const std::string& s) {
  // "a, b" gives {"a", "b"}, while "a,,b", "a," and an empty text give an empty list. Callers must
  // therefore take an empty list as a badly formed value.
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = s.find(',', from);
    out.push_back(trim(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (out.back().empty()) return {};
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

bool rpEndpoint(const std::string& s) {
  const std::size_t colon = s.rfind(':');
  return colon != std::string::npos && rpIPv4(std::string_view(s).substr(0, colon)) &&
         rpWhole(std::string_view(s).substr(colon + 1), 1, 65535);
}

bool rpRanges(const std::string& s) {
  const std::vector<std::string> list = rpItems(s);
  for (const std::string& r : list) {
    const std::size_t slash = r.find('/');
    if (slash == std::string::npos || !rpIPv4(std::string_view(r).substr(0, slash)) ||
        !rpWhole(std::string_view(r).substr(slash + 1), 0, 32))
      return false;
  }
  // The loop passes over an empty list without complaint, so the list that rpItems returns for a
  // bad text has to be refused here.
  return !list.empty();
}

bool rpAddresses(const std::string& s) {
  const std::vector<std::string> list = rpItems(s);
  for (const std::string& a : list)
    if (!rpIPv4(a)) return false;
  return !list.empty();
}

bool rpHTTPS(const std::string& s) {
  constexpr std::string_view scheme = "https://";
  if (!s.starts_with(scheme) || s.size() == scheme.size() || s[scheme.size()] == '/') return false;
  // The bytes are read as unsigned so that those from 0x80 up are not negative, where char is
  // signed, and taken for control characters.
  for (unsigned char c : s)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

struct rpFault {
  std::string field, message;
};

// Why the order's values are not of their form; nothing when they are.
std::optional<rpFault> rpBadForm(const json& b, const std::string& action) {
  // Runs before the checks of each action and covers all six texts, so a value of the wrong type
  // is refused even when the action does not use it.
  for (const char* k : {"pubkey", "endpoint", "allowed", "hosts", "ntfy_url", "hold_minutes"})
    if (b.contains(k) && !b[k].is_string()) return rpFault{k, std::string("\"") + k + "\" is a text."};
  const std::string pub = str(b, "pubkey"), end = str(b, "endpoint"), allowed = str(b, "allowed");
  if (action == "wg_peer_set") {
    if (!wireguardKey(pub))
      return rpFault{"pubkey", "That is not a WireGuard public key: 44 characters of Base64 ending with =, 32 bytes."};
    if (!rpEndpoint(end))
      return rpFault{"endpoint", "The address and port are an IPv4 address, a colon and a port from 1 to 65535."};
    if (!rpRanges(allowed))
      return rpFault{"allowed",
                   "The allowed addresses are IPv4 ranges separated by commas, each an address, a slash and 0 to 32."};
  }
  if (action == "sql_hosts_set") {
    if (!rpAddresses(str(b, "hosts")))
      return rpFault{"hosts", "The addresses are IPv4 addresses separated by commas."};
    // rpCarryOut reads "restart" without looking whether it is there, so this check is what makes
    // that read valid.
    if (!b.contains("restart") || !b["restart"].is_boolean()) return rpFault{"restart", "\"restart\" is true or false."};
  }
  if (action == "updater_setup") {
    // Both are optional: an empty text passes, and rpCarryOut later turns an empty hold time into
    // 15.
    const std::string url = str(b, "ntfy_url"), hold = str(b, "hold_minutes");
    if (!url.empty() && !rpHTTPS(url))
      return rpFault{"ntfy_url", "The alert address is an https address, or empty for none."};
    if (!hold.empty() && !rpWhole(hold, 1, 1440))
      return rpFault{"hold_minutes", "The hold time is a whole number of minutes from 1 to 1440, or empty for 15."};
  }
  return std::nullopt;
}

// The record's machines; an empty list when it has none.
const json& pairNodes(const corePairState& pair) {
  // Static because the function returns a reference, which must outlive the call.
  static const json none = json::array();
  auto it = pair.rec.find("nodes");
  return it != pair.rec.end() && it->is_array() ? *it : none;
}

// Returns a pointer into the pair's record, good only while the record's list is unchanged. An
// empty agent finds nothing, so a node without an agent id cannot be matched by accident.
const json* pairNode(const corePairState& pair, const std::string& agent) {
  if (agent.empty()) return nullptr;
  for (const json& n : pairNodes(pair))
    if (n.is_object() && str(n, "agent_id") == agent) return &n;
  return nullptr;
}

// The address of the first node marked primary, or an empty text when none is.
std::string pairPrimaryIP(const corePairState& pair) {
  for (const json& n : pairNodes(pair))
    if (n.is_object() && rpFlag(n, "primary")) return str(n, "private_ip");
  return "";
}

// A 44-character key is shown as its first 8 characters and dots; one of 10 or fewer is shown
// whole.
std::string rpShortKey(const std::string& k) { return k.size() > 10 ? k.substr(0, 8) + "..." : k; }

// The order as the core machine's agent carries it out; true when answered.
bool rpCarryOut(adminReq& r, const json& b, const std::string& action, const json& node, rpAgent& a,
              const corePairState& pair) {
  const std::string name = str(node, "name");
  const bool primary = rpFlag(node, "primary");
  // Both helpers write the response and yield true, so each branch can return their result
  // directly as "answered". A condition the agent does not meet is a 409 and names the machine.
  auto refused = [&](const std::string& why) { return refuse(r.res, 409, "agent_refused", name + ": " + why), true; };
  auto answer = [&](json results) { return reply(r.res, {{"machine", name}, {"results", results}}), true; };
  // Made before the count goes up, hence the + 1: with kept at 0 the answer says copy 1, and the
  // branch that writes then raises kept to 1.
  const std::string kept = "kept the old file as its copy " + std::to_string(a.kept + 1);
  if (action == "diagnose")
    return answer({{"database", primary ? (a.fenced ? "primary, FENCED (read-only)" : "primary, writable") : "replica"},
                   {"tunnel_peers", a.tunnel.size()},
                   {"sql_hosts", a.sqlHosts.empty() ? "not set" : a.sqlHosts},
                   {"updater", a.updater ? "installed, hold " + a.hold + " min" : "not installed"},
                   {"agent", "answers"}});
  if (action == "db_unfence") {
    if (!primary) return refused("its database is a replica; there is no fence to lift.");
    if (!a.fenced) return refused("its database is not fenced; there is nothing to lift.");
    // Compares addresses to skip the machine itself, so node must be the very element of the
    // pair's record and not a copy; a copy would find itself as the other primary and refuse.
    for (const json& n : pairNodes(pair))
      if (n.is_object() && &n != &node && rpFlag(n, "primary"))
        return refused("the other machine's database is a primary too; two machines could be writing.");
    // Changed only after all three refusals are behind, so a refused order leaves the fence as it
    // was.
    a.fenced = false;
    return answer({{"fence", "lifted"}, {"other_database", "a replica"}});
  }
  if (action == "wg_peer_set") {
    const std::string pub = str(b, "pubkey");
    // Changes the matching peer in place and never adds one; an unknown key falls through to the
    // refusal below.
    for (rpTunnelPeer& t : a.tunnel)
      if (t.pubkey == pub) {
        t.endpoint = str(b, "endpoint");
        t.allowed = str(b, "allowed");
        ++a.kept;
        return answer({{"peer", rpShortKey(pub)}, {"endpoint", t.endpoint}, {"allowed", t.allowed}, {"file", kept}});
      }
    return refused("the peer " + rpShortKey(pub) + " is not in its tunnel file; only a peer that is there is changed.");
  }
  if (action == "sql_hosts_set") {
    const std::string hosts = str(b, "hosts");
    bool writable = false;
    for (const std::string& h : rpItems(hosts)) writable = writable || h == pairPrimaryIP(pair);
    if (!writable) return refused("no writable database answers through " + hosts + "; nothing was written.");
    // Keeps the text as it was sent, spaces included; the trimmed items serve only for the check.
    a.sqlHosts = hosts;
    ++a.kept;
    const bool restart = b["restart"] == true;
    return answer({{"hosts", hosts}, {"restarted", restart ? "world, chat, forum, mail" : "nothing"}, {"file", kept}});
  }
  // updater_setup
  a.updater = true;
  // The default is filled in before storing, so the diagnosis and this answer show 15 and not an
  // empty text.
  a.hold = str(b, "hold_minutes").empty() ? "15" : str(b, "hold_minutes");
  a.ntfy = str(b, "ntfy_url");
  return answer({{"updater", "installed"},
                 {"hold_minutes", a.hold},
                 {"alerts", a.ntfy.empty() ? "none" : a.ntfy},
                 {"timer", "every five minutes"}});
}

}  // namespace

void corePairRepairRoutes(Peer::Impl& p, std::shared_ptr<corePairState> pair) {
  auto st = std::make_shared<rpState>();
  // The handler already in place is copied before it is replaced, and becomes the fallback. The
  // machine list must be registered before this call, or there is nothing to pass requests on to.
  adminArea before = p.adminAreas["machines"];
  p.adminAreas["machines"] = {fullRights, [st, pair, before](Peer::Impl& pp, adminReq& r) {
                                // Gives false, meaning not handled, when no earlier handler
                                // exists.
                                auto next = [&] { return before.handle && before.handle(pp, r); };
                                if (r.method != "POST" || r.seg.size() != 2 || r.seg[1] != "repair") return next();
                                auto b = adminBody(r, {{"agent", kText},
                                                       {"action", kText},
                                                       {"pubkey", kText},
                                                       {"endpoint", kText},
                                                       {"allowed", kText},
                                                       {"hosts", kText},
                                                       {"restart", kFlag},
                                                       {"ntfy_url", kText},
                                                       {"hold_minutes", kText}});
                                if (!b) return true;
                                const std::string action = str(*b, "action");
                                static const std::vector<std::string> actions = {
                                    "diagnose", "db_unfence", "wg_peer_set", "sql_hosts_set", "updater_setup"};
                                // Checked before the agent is looked up, so an unknown action is a
                                // 400 for any machine. The four repairs pass here even for a
                                // machine outside the pair, and the machine list then refuses them
                                // itself.
                                if (std::find(actions.begin(), actions.end(), action) == actions.end())
                                  return refuse(r.res, 400, "bad_action",
                                                "There is no such repair: diagnose, db_unfence, wg_peer_set, "
                                                "sql_hosts_set or updater_setup.",
                                                "action"),
                                         true;
                                if (auto f = rpBadForm(*b, action))
                                  return refuse(r.res, 400, "bad_value", f->message, f->field), true;
                                // Comes after the checks of form, so the seeds are read at the
                                // first well-formed order.
                                makeRepair(pp, *st);
                                const std::string agent = str(*b, "agent");
                                const json* node = pairNode(*pair, agent);
                                if (!node) return next();  // not a core machine: the machine list's
                                // Indexing creates the agent when the fixture has no entry for
                                // this core machine: not fenced, with no tunnel peers, no SQL
                                // hosts and no updater.
                                return rpCarryOut(r, *b, action, *node, st->agents[agent], *pair);
                              }};
}

}  // namespace qm::peer
