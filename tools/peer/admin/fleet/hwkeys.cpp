// The register of hardware security keys and the upload policy as the
// login server keeps them: "hardware-keys" (the register with the machines
// that can take keys), "hardware-keys/policy", "hardware-keys/challenge",
// and the machine orders "authorize", "harden" and "clean".
//
// A change that weakens the protection (adding or removing a key, no longer
// requiring a hardware key for uploads) needs an approval once the register
// holds a key: a challenge handed out here, signed by a registered key under
// the approval namespace, good once, for five minutes of the peer's clock,
// for exactly the change it was made for. Only security-key lines are taken.
// One machine ("old-3") runs an agent too old for any order and refuses the
// key-only order. Every route needs full staff rights; writes two-factor
// sign-in (the guard). A refusal changes nothing.
#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <regex>

#include <fmt/core.h>

#include "admin/admin.h"
#include "core/update/update.h"

namespace qm::peer {
namespace {

// In milliseconds, as it is added to p.now(). handleChallenge sets the expiry with it and
// approvalGood compares against it: a challenge made at 1000000 is good up to and including
// 1300000.
constexpr std::int64_t kApprovalMs = 5 * 60 * 1000;
// In seconds, unlike the approval time above, so p.now() has to be divided by 1000 before it is
// compared with anything built from this.
constexpr std::int64_t kDayS = 86400;
// The lowest agent version that takes the machine orders. Of the machines in makeState, the two at
// version 9 pass and the one at 3 does not.
constexpr int kAgentNeeded = 7;

// The fingerprint is a key's identity here: duplicates and removals are found by it. The line is
// kept as it was sent, because approvalGood parses it again whenever a signature has to be
// checked.
struct hwKey {
  std::string line, fingerprint, label, type, addedBy;
  std::int64_t addedAt = 0;  // ms
};

struct hwMachine {
  std::string id, name;
  int agent = 0;
};

// One approval, from the asking to the spending. The change and the text are both kept on the
// server, so a later write sends only the id and the signature and cannot alter what was agreed
// to.
struct hwChallenge {
  json change;  // {"action", and "key", "fingerprint" or "which"}
  std::string text;
  std::int64_t expiresAt = 0;
  bool used = false;
};

// The one state behind every route of this area, kept in memory. The machines stay as makeState
// sets them, so pointers from machineOf stay valid; the challenges are in a map, whose entries do
// not move when others are added.
struct hwState {
  bool made = false;
  std::vector<hwKey> keys;
  std::vector<hwMachine> machines;
  json policy;
  std::map<std::string, hwChallenge> challenges;
  int nextChallenge = 1;
};

// Runs at the start of each request but fills the state only once; without the flag every request
// would put the policy back to its first values.
void makeState(Peer::Impl& p, hwState& s) {
  if (s.made) return;
  s.made = true;
  s.machines = {{"edge-1", "edge-1", 9}, {"standby-1", "standby-1", 9}, {"old-3", "old-3", 3}};
  const std::int64_t nowS = p.startedMs / 1000;
  // The last uploads signed with a hardware key are in seconds. Uploads start as proven three days
  // before the peer's start, inside handlePolicy's 30 days; the 0 for releases means never, which
  // handlePolicy refuses.
  s.policy = {{"require_deploys", false},
              {"last_deploy_hw", nowS - 3 * kDayS},
              {"require_releases", false},
              {"last_release_hw", 0}};
}

// "SHA256:" and the unpadded Base64 of the key's wire form, as ssh-keygen -l prints it.
std::string fingerprintOf(const std::string& wire) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(wire.data()), wire.size(), d);
  // The 32 bytes of the hash give 44 Base64 characters, the last one a "=". Without it 43 remain,
  // and the whole fingerprint has 50 characters with its prefix.
  std::string b = testsign::Base64(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
  while (!b.empty() && b.back() == '=') b.pop_back();
  return "SHA256:" + b;
}

// Built anew from the state for each answer, so it shows a change as soon as it is made. The
// stored key line is left out; a client removes a key by its fingerprint.
json registerView(const hwState& s) {
  json keys = json::array();
  for (const hwKey& k : s.keys)
    keys.push_back({{"fingerprint", k.fingerprint},
                    {"label", k.label},
                    {"type", k.type},
                    {"added_by", k.addedBy},
                    {"added_at", k.addedAt}});
  json machines = json::array();
  for (const hwMachine& m : s.machines) {
    const bool ready = m.agent >= kAgentNeeded;
    machines.push_back({{"name", m.name},
                        {"id", m.id},
                        {"agent_ver", m.agent},
                        {"can_take", ready},
                        {"can_harden", ready},
                        {"can_clean", ready}});
  }
  return {{"armed", !s.keys.empty()},
          {"has_keys", !s.keys.empty()},
          {"keys", keys},
          {"machines", machines},
          {"agent_version_needed", kAgentNeeded}};
}

// Takes the raw JSON value so that callers need no type check of their own: a missing or non-text
// id gives null, just as an unknown one does.
const hwMachine* machineOf(const hwState& s, const json& id) {
  if (!id.is_string()) return nullptr;
  for (const hwMachine& m : s.machines)
    if (m.id == id.get<std::string>()) return &m;
  return nullptr;
}

// The change a challenge or a write is about, in one form for comparing;
// null when the body does not name one.
json changeOf(const std::string& action, const json& b) {
  // A missing field and one of the wrong type both become JSON null, so the tests below need only
  // one comparison each.
  auto text = [&](const char* k) { return b.value(k, json()).is_string() ? b[k] : json(); };
  if (action == "key_add" && !text("key").is_null()) return {{"action", action}, {"key", text("key")}};
  if (action == "key_remove" && !text("fingerprint").is_null())
    return {{"action", action}, {"fingerprint", text("fingerprint")}};
  if (action == "policy_off" && (text("which") == "deploys" || text("which") == "releases"))
    return {{"action", action}, {"which", text("which")}};
  return nullptr;
}

// Whether the approval in b is good for change (refusing r when not). With
// an empty register nothing can sign, so none is needed. A good approval is
// spent only when the change is made (spend).
bool approvalGood(Peer::Impl& p, adminReq& r, hwState& s, const json& b, const json& change, hwChallenge** spend) {
  *spend = nullptr;
  // This is how the first key gets in: with no key registered, nobody could sign for it. From the
  // second key on, an approval is needed.
  if (s.keys.empty()) return true;
  const json id = b.value("approval_id", json()), sig = b.value("approval_sig", json());
  if (!id.is_string() || !sig.is_string() || id.get<std::string>().empty() || sig.get<std::string>().empty())
    return refuse(r.res, 403, "approval_required", "This change needs a hardware-key approval."), false;
  auto it = s.challenges.find(id.get<std::string>());
  if (it == s.challenges.end()) return refuse(r.res, 403, "bad_approval", "There is no such approval."), false;
  hwChallenge& c = it->second;
  if (c.used) return refuse(r.res, 403, "approval_used", "This approval was used already: ask for a new one."), false;
  if (p.now() > c.expiresAt)
    return refuse(r.res, 403, "approval_expired", "This approval is more than five minutes old: ask for a new one."),
           false;
  // Compares action and value together as JSON. An approval to remove one fingerprint fits neither
  // another fingerprint nor an addition, and for an addition the key text must be the same
  // character for character.
  if (c.change != change) return refuse(r.res, 403, "bad_approval", "This approval is for another change."), false;
  std::vector<std::string> lines;
  for (const hwKey& k : s.keys) lines.push_back(k.line);
  // The signature is checked over the stored text, with the keys registered now and not those at
  // the time of asking. An approval signed by a key that was removed since then fails here.
  if (!update::VerifyHardware(c.text, sig.get<std::string>(), update::ParseHardwareKeys(lines), update::ApprovalNamespace))
    return refuse(r.res, 403, "bad_signature",
                  "The signature is not a good one by a registered hardware key over this challenge."),
           false;
  *spend = &c;
  return true;
}

bool handleChallenge(Peer::Impl& p, adminReq& r, hwState& s, const json& b) {
  // An action that is not a text becomes "", which changeOf answers with null, so it ends in the
  // same refusal as an unknown action.
  const json change = changeOf(b.value("action", json()).is_string() ? b["action"].get<std::string>() : "", b);
  if (change.is_null()) return refuse(r.res, 400, "bad_action", "Ask for key_add, key_remove or policy_off."), true;
  if (change["action"] == "key_remove") {
    const bool known = std::any_of(s.keys.begin(), s.keys.end(),
                                   [&](const hwKey& k) { return k.fingerprint == change["fingerprint"]; });
    if (!known) return refuse(r.res, 404, "no_key", "No key with that fingerprint is registered."), true;
  }
  // Tells the client to send the change straight away; no challenge is stored, in step with
  // approvalGood, which asks for none while the register is empty.
  if (s.keys.empty()) {
    reply(r.res, {{"needed", false}});
    return true;
  }
  std::string what;
  if (change["action"] == "key_add") what = "add a key to the register";
  else if (change["action"] == "key_remove") what = "remove the key " + change["fingerprint"].get<std::string>();
  else what = "stop requiring a hardware key for " + std::string(change["which"] == "deploys" ? "program uploads" : "client releases");
  // The counter only goes up, so ids (ap1, ap2 and so on) do not repeat while the state lives, and
  // a new challenge never takes the place of an older one in the map.
  const std::string id = fmt::format("ap{}", s.nextChallenge++);
  // The text holds what a shell would expand or end a string at, so that a
  // command that quotes it badly shows.
  const std::string text = fmt::format("quellmarch-approval {} '{}' by {} at {}: $HOME `hostname`", id,
                                       change["action"].get<std::string>(), r.me.username, p.now());
  s.challenges[id] = {change, text, p.now() + kApprovalMs, false};
  reply(r.res, {{"needed", true}, {"what", what}, {"id", id}, {"text", text}});
  return true;
}

bool handleRegister(Peer::Impl& p, adminReq& r, hwState& s, const json& b) {
  const std::string action = b.value("action", json()).is_string() ? b["action"].get<std::string>() : "";
  if (action == "add") {
    const json key = b.value("key", json()), label = b.value("label", json());
    if (!key.is_string() || !label.is_string() || label.get<std::string>().size() > 60)
      return refuse(r.res, 400, "bad_body", "Send the key line and a name of at most 60 characters."), true;
    const auto parsed = update::ParseHardwareKeys({key.get<std::string>()});
    // A line that is not a security key yields nothing from the parser. This must come before
    // parsed[0] is read below.
    if (parsed.empty())
      return refuse(r.res, 400, "not_security_key",
                    "Only a security key is taken (sk-ecdsa-sha2-nistp256@openssh.com or sk-ssh-ed25519@openssh.com).",
                    "key"),
             true;
    const std::string fp = fingerprintOf(parsed[0].Wire);
    // Known keys are turned away before the approval is looked at, so a repeated addition does not
    // use one up.
    if (std::any_of(s.keys.begin(), s.keys.end(), [&](const hwKey& k) { return k.fingerprint == fp; }))
      return refuse(r.res, 409, "known_key", "That key is registered already."), true;
    hwChallenge* spend = nullptr;
    // The key was found to be a text above, so changeOf cannot return null here. The change is
    // built from this request's own body, which ties the approval to the key really being added.
    if (!approvalGood(p, r, s, b, changeOf("key_add", b), &spend)) return true;
    if (spend) spend->used = true;
    s.keys.push_back({key.get<std::string>(), fp, label.get<std::string>(), parsed[0].Type, r.me.username, p.now()});
    reply(r.res, registerView(s));
    return true;
  }
  if (action == "remove") {
    const json fp = b.value("fingerprint", json());
    // A missing or non-text fingerprint equals no stored one and ends as "no_key". The iterator
    // stays valid until the erase, since approvalGood does not change the list of keys.
    auto it = std::find_if(s.keys.begin(), s.keys.end(), [&](const hwKey& k) { return fp == k.fingerprint; });
    if (it == s.keys.end()) return refuse(r.res, 404, "no_key", "No key with that fingerprint is registered."), true;
    hwChallenge* spend = nullptr;
    if (!approvalGood(p, r, s, b, changeOf("key_remove", b), &spend)) return true;
    if (spend) spend->used = true;
    s.keys.erase(it);
    reply(r.res, registerView(s));
    return true;
  }
  return refuse(r.res, 400, "bad_action", "The action is add or remove."), true;
}

bool handlePolicy(Peer::Impl& p, adminReq& r, hwState& s, const json& b) {
  std::string which;
  for (const char* k : {"require_deploys", "require_releases"})
    if (b.contains(k)) which = k;
  const json v = which.empty() ? json() : b[which];
  // The loop above keeps the last name it finds, so a body with both settings has to be refused
  // here; otherwise one of them would be dropped without a word.
  if (which.empty() || !v.is_boolean() || (b.contains("require_deploys") && b.contains("require_releases")))
    return refuse(r.res, 400, "bad_body", "Send require_deploys or require_releases, true or false."), true;
  const std::string last = which == "require_deploys" ? "last_deploy_hw" : "last_release_hw";
  // Turning a requirement on strengthens the protection and needs no approval. It needs proof
  // instead that uploads can still get through afterwards: a spare key and a recent signed upload.
  if (v == true) {
    if (s.keys.size() < 2)
      return refuse(r.res, 409, "two_keys_needed", "Register two hardware keys first (one may be lost)."), true;
    const std::int64_t at = s.policy.value(last, std::int64_t{0});
    // p.now() is in milliseconds and the stored time in seconds. An upload exactly 30 days
    // (2592000 s) old still counts; a time of 0 means there was none.
    if (at <= 0 || p.now() / 1000 - at > 30 * kDayS)
      return refuse(r.res, 409, "path_not_proven",
                    "No upload signed with a hardware key has succeeded in the last 30 days."),
             true;
  } else {
    hwChallenge* spend = nullptr;
    // Cutting the 8 characters of "require_" turns "require_deploys" into "deploys", the form
    // changeOf gives a challenge's "which". Any other spelling would make approvalGood refuse
    // every approval for it.
    const json change = {{"action", "policy_off"}, {"which", which.substr(8)}};
    if (!approvalGood(p, r, s, b, change, &spend)) return true;
    if (spend) spend->used = true;
  }
  s.policy[which] = v;
  reply(r.res, s.policy);
  return true;
}

bool handleAuthorize(adminReq& r, hwState& s, const json& b) {
  const json agent = b.value("agent", json()), remove = b.value("remove", json());
  // "all" is compared first because machineOf knows only real ids and would return null for it.
  if (!remove.is_boolean() || !(agent == "all" || machineOf(s, agent)))
    return refuse(r.res, 400, "bad_body", "Send the machine (or all) and remove, true or false."), true;
  std::string user;
  if (b.contains("user")) {
    // The whole text must match: 1 to 32 characters, the first a small letter or "_". "deploy"
    // passes; "Deploy" and "9a" do not. Being static, the pattern is compiled only once.
    static const std::regex form("[a-z_][a-z0-9_-]{0,31}");
    if (!b["user"].is_string() || !std::regex_match(b["user"].get<std::string>(), form))
      return refuse(r.res, 400, "bad_user", "The account is a login name (letters, digits, _ and -).", "user"), true;
    user = b["user"].get<std::string>();
  }
  // Only putting keys on needs a filled register; taking them off is allowed with an empty one.
  if (s.keys.empty() && remove == false)
    return refuse(r.res, 409, "no_keys", "The register has no key to put on the machines."), true;
  json results = json::array();
  int done = 0, refused = 0;
  for (const hwMachine& m : s.machines) {
    if (agent != "all" && agent != m.id) continue;
    // A machine that is too old does not stop the order for the rest; it gets its own error line.
    // With "all" the three machines give done 2 and refused 1.
    if (m.agent < kAgentNeeded) {
      ++refused;
      results.push_back({{"ok", false},
                         {"name", m.name},
                         {"error", fmt::format("agent version {} is too old (needs {})", m.agent, kAgentNeeded)}});
      continue;
    }
    ++done;
    results.push_back({{"ok", true},
                       {"name", m.name},
                       {"error", ""},
                       {"results", {{"user", user.empty() ? "opc" : user}, {"changed", true}, {"sshd", "ok"}}}});
  }
  reply(r.res, {{"done", done}, {"refused", refused}, {"results", results}});
  return true;
}

bool handleHarden(Peer::Impl& p, adminReq& r, hwState& s, const json& b) {
  const hwMachine* m = machineOf(s, b.value("agent", json()));
  const json action = b.value("action", json());
  if (!m || !(action == "apply" || action == "confirm" || action == "revert"))
    return refuse(r.res, 400, "bad_body", "Send the machine and the action (apply, confirm or revert)."), true;
  // This check also covers the read of b["minutes"] further down: an apply without minutes, or
  // with a fraction, never gets that far.
  if (action == "apply" && !wholeIn(b.value("minutes", json()), 2, 60))
    return refuse(r.res, 400, "bad_minutes", "The minutes are a whole number from 2 to 60.", "minutes"), true;
  if (action != "apply" && b.contains("minutes"))
    return refuse(r.res, 400, "bad_body", "Only apply takes minutes."), true;
  // The request itself was well formed, so the machine's refusal goes out as a normal reply with
  // "ok" false, not through refuse. handleClean does the same.
  if (m->agent < kAgentNeeded) {
    reply(r.res, {{"name", m->name}, {"ok", false}, {"error", "both hardware keys must be on the machine first"}});
    return true;
  }
  json res;
  if (action == "apply") {
    // With 10 minutes, "undo_in" reads "10m0s" and "undo_at" is the present second plus 600, sent
    // as text.
    const std::int64_t min = b["minutes"].get<std::int64_t>();
    res = {{"state", "key-only, waiting for your confirmation"},
           {"undo_in", fmt::format("{}m0s", min)},
           {"undo_at", fmt::format("{}", p.now() / 1000 + min * 60)},
           {"sshd", "reloaded"},
           {"next_step", "log in with a hardware key from your PC, then press Confirm"}};
  } else if (action == "confirm") {
    res = {{"state", "key-only, confirmed"}, {"sshd", "ok"}};
  } else {
    res = {{"state", "as before"}, {"sshd", "reloaded"}};
  }
  reply(r.res, {{"name", m->name}, {"ok", true}, {"error", ""}, {"results", res}});
  return true;
}

bool handleClean(adminReq& r, hwState& s, const json& b) {
  const hwMachine* m = machineOf(s, b.value("agent", json()));
  const json mode = b.value("mode", json());
  if (!m || !(mode == "preview" || mode == "apply"))
    return refuse(r.res, 400, "bad_body", "Send the machine and the mode (preview or apply)."), true;
  if (m->agent < kAgentNeeded) {
    reply(r.res, {{"name", m->name}, {"ok", false}, {"error", "the agent cannot take this order"}});
    return true;
  }
  // Preview and apply differ only in the wording and in the backup path, which is empty for a
  // preview as nothing was written. Neither changes the state, so a repeated order gets the same
  // answer.
  const bool apply = mode == "apply";
  json res = {{"mode", mode},
              {"total", 2},
              {"backup", apply ? "/home/opc/.ssh/authorized_keys.qm-backup" : ""},
              {"opc", apply ? "1 removed" : "1 would go"},
              {"deploy", apply ? "1 removed" : "1 would go"}};
  reply(r.res, {{"name", m->name}, {"ok", true}, {"error", ""}, {"results", res}});
  return true;
}

// Returns false for a path or method it does not know, and true once the request has been
// answered, refusals included.
bool handleHWKeys(Peer::Impl& p, adminReq& r, hwState& s) {
  makeState(p, s);
  const auto& seg = r.seg;
  if (seg.size() > 2) return false;
  const std::string what = seg.size() == 2 ? seg[1] : "";
  if (r.method == "GET") {
    if (what.empty()) return reply(r.res, registerView(s)), true;
    if (what == "policy") return reply(r.res, s.policy), true;
    return false;
  }
  if (r.method != "POST") return false;
  // Unknown paths are sorted out before the body is read. It also lets the last branches below,
  // for the body and for the handler, stand for "clean" without naming it; a new order must be
  // added in all three places.
  if (!(what.empty() || what == "policy" || what == "challenge" || what == "authorize" || what == "harden" ||
        what == "clean"))
    return false;
  std::optional<json> b;
  if (what.empty())
    b = adminBody(r, {{"action", kText}, {"key", kText}, {"label", kText}, {"fingerprint", kText},
                      {"approval_id", kText}, {"approval_sig", kText}});
  else if (what == "policy")
    b = adminBody(r, {{"require_deploys", kFlag}, {"require_releases", kFlag}, {"approval_id", kText},
                      {"approval_sig", kText}});
  else if (what == "challenge")
    b = adminBody(r, {{"action", kText}, {"key", kText}, {"fingerprint", kText}, {"which", kText}});
  else if (what == "authorize")
    b = adminBody(r, {{"agent", kText}, {"remove", kFlag}, {"user", kText}});
  else if (what == "harden")
    b = adminBody(r, {{"agent", kText}, {"action", kText}, {"minutes", kWhole}});
  else
    b = adminBody(r, {{"agent", kText}, {"mode", kText}});
  if (!b) return true;
  // The handlers call value() on the body, which throws on JSON that is not an object, so this has
  // to come before any of them.
  if (!b->is_object()) return refuse(r.res, 400, "bad_body", "Send a JSON object."), true;
  if (what.empty()) return handleRegister(p, r, s, *b);
  if (what == "policy") return handlePolicy(p, r, s, *b);
  if (what == "challenge") return handleChallenge(p, r, s, *b);
  if (what == "authorize") return handleAuthorize(r, s, *b);
  if (what == "harden") return handleHarden(p, r, s, *b);
  return handleClean(r, s, *b);
}

}  // namespace

void adminFleetHWKeysRoutes(Peer::Impl& p) {
  // The handler holds the shared pointer, so the state outlives this function and lasts as long as
  // the area is registered. It is filled by the first request, not here.
  auto s = std::make_shared<hwState>();
  p.adminAreas["hardware-keys"] = {fullRights, [s](Peer::Impl& pp, adminReq& r) { return handleHWKeys(pp, r, *s); }};
}

}  // namespace qm::peer
