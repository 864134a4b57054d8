/*
 * Keeps a player's preferences in step with their account, as a flat map from key to JSON text. A
 * background thread fetches the account's map and posts it to the UI queue, where it is merged
 * into the local preferences, saved, and a push hook installed. From then on each call of the hook
 * hands the whole record to an acctSync, whose worker sends only what differs from the last known
 * account state. The mutex in acctSync guards the queued record, the known state and the busy
 * flag; a separate one guards the globally visible sync.
 */
#include "internal/desk/shell/acctstate.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/settings.h"
#include "core/jsontext/parse.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/settings.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Counts bytes of the full key, prefix included: 120 passes, 121 stays local.
constexpr std::size_t kMaxKey = 120;
constexpr auto kTimeout = 20s;

// Together with the prefixes below, this must match what acctEntries writes. A key left out here
// would still be sent, but ownAcctKey would refuse to delete it from the account.
constexpr std::string_view kPlainKeys[] = {"language", "notify_off", "hide_confidential", "full_vision", "pack",
                                           "seasons",  "zone_borders", "season",          "chat_tabs",   "hints_off"};
constexpr std::string_view kPrefixes[] = {"chat_alerts_off/", "overlays/",    "welcome_seen/", "dm_closed/",
                                          "reports_seen/",    "events_seen/", "hints_seen/"};

void acPut(acctState& m, std::string key, const json& v) {
  if (key.size() > kMaxKey) return;
  try {
    // The right side is evaluated first, so when dump throws no empty entry is left behind in the
    // map.
    m[std::move(key)] = v.dump();
  } catch (const json::exception&) {
    // A text that is not UTF-8 cannot travel as JSON; that key stays local.
  }
}

// Writes only fields that differ from the default; a default overlay becomes {}, which decodeInto
// reads back as the same default.
json overlayJson(const overlayPref& o) {
  json j = json::object();
  if (o.Off) j["off"] = true;
  if (!o.Colour.empty()) j["colour"] = o.Colour;
  return j;
}

template <class V>
void putMap(acctState& m, std::string_view prefix, const std::map<std::string, V>& src) {
  for (const auto& [k, v] : src) {
    if constexpr (std::is_same_v<V, overlayPref>) acPut(m, std::string(prefix) + k, overlayJson(v));
    else acPut(m, std::string(prefix) + k, json(v));
  }
}

// ---- decoding one value of the account state; false: leave the destination --

bool decodeInto(const json& v, std::string& d) {
  if (!v.is_string()) return false;
  d = v.get<std::string>();
  return true;
}
bool decodeInto(const json& v, bool& d) {
  if (!v.is_boolean()) return false;
  d = v.get<bool>();
  return true;
}
bool decodeInto(const json& v, uint64_t& d) {
  // Unsigned must be tested first, because is_number_integer is also true for unsigned values and
  // reading a large one as int64_t would change it. A negative number is refused.
  if (v.is_number_unsigned()) d = v.get<uint64_t>();
  else if (v.is_number_integer() && v.get<int64_t>() >= 0) d = static_cast<uint64_t>(v.get<int64_t>());
  else return false;
  return true;
}
bool decodeInto(const json& v, int64_t& d) {
  if (v.is_number_unsigned()) {
    // One above the int64_t maximum, 9223372036854775808, is refused here; the cast would turn it
    // negative.
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    d = static_cast<int64_t>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    d = v.get<int64_t>();
  } else {
    return false;
  }
  return true;
}
bool decodeInto(const json& v, overlayPref& d) {
  if (!v.is_object()) return false;
  // Decodes into a fresh value, so a bad colour after a good "off" leaves the destination whole.
  // Absent fields take their defaults.
  overlayPref o;
  if (auto it = v.find("off"); it != v.end() && !decodeInto(*it, o.Off)) return false;
  if (auto it = v.find("colour"); it != v.end() && !decodeInto(*it, o.Colour)) return false;
  d = std::move(o);
  return true;
}

template <class V>
bool decodeText(const std::string& text, V& d) {
  json v = jsontext::Parse(text);
  return !v.is_discarded() && decodeInto(v, d);
}

template <class V>
void acGet(const acctState& state, const std::string& key, V& dst) {
  if (auto it = state.find(key); it != state.end()) decodeText(it->second, dst);
}

// With replace, the result holds only what the account has, so local entries missing there
// disappear. Without it, the local map is the base and the account wins where both have a name.
template <class V>
std::map<std::string, V> acGetMap(const acctState& state, std::string_view prefix,
                                  const std::map<std::string, V>& current, bool replace) {
  std::map<std::string, V> out;
  if (!replace) out = current;
  // The map is sorted, so all keys with one prefix lie together: start at the first and stop when
  // the prefix ends. "events_seen/x" is stored under "x".
  for (auto it = state.lower_bound(std::string(prefix)); it != state.end() && it->first.starts_with(prefix); ++it) {
    V v{};
    if (decodeText(it->second, v)) out[it->first.substr(prefix.size())] = std::move(v);
  }
  return out;
}

std::mutex hookMu;
std::shared_ptr<acctSync> hooked;  // the sync behind acctPush (for tests)

}  // namespace

// Gives one spelling per account, so " ABC " and "abc" share the same entry in AcctSynced.
std::string acctKey(std::string_view username) {
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!username.empty() && isSpace(username.front())) username.remove_prefix(1);
  while (!username.empty() && isSpace(username.back())) username.remove_suffix(1);
  std::string out(username);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

acctState acctEntries(const prefs& p) {
  acctState m;
  acPut(m, "language", p.Language);
  acPut(m, "notify_off", p.NotifyOff);
  acPut(m, "hide_confidential", p.HideConfidential);
  acPut(m, "full_vision", p.FullVision);
  acPut(m, "pack", p.Pack);
  acPut(m, "seasons", p.Seasons);
  acPut(m, "zone_borders", p.ZoneBorders);
  acPut(m, "season", p.Season);
  acPut(m, "chat_tabs", json(p.ChatTabs));  // an absent list goes as []
  putMap(m, "chat_alerts_off/", p.ChatAlertsOff);
  putMap(m, "overlays/", p.Overlays);
  putMap(m, "welcome_seen/", p.WelcomeSeen);
  putMap(m, "dm_closed/", p.DMClosed);
  putMap(m, "reports_seen/", p.ReportsSeen);
  putMap(m, "events_seen/", p.EventsSeen);
  putMap(m, "hints_seen/", p.HintsSeen);
  acPut(m, "hints_off", p.HintsOff);
  return m;
}

bool ownAcctKey(std::string_view key) {
  for (auto k : kPlainKeys)
    if (key == k) return true;
  for (auto pre : kPrefixes)
    if (key.size() > pre.size() && key.starts_with(pre)) return true;
  return false;
}

// The replace flag matters for the maps only. Single settings take the account's value whenever it
// decodes, and otherwise keep the local one.
void applyAcct(const acctState& state, bool replace, prefs& p) {
  acGet(state, "language", p.Language);
  acGet(state, "notify_off", p.NotifyOff);
  acGet(state, "hide_confidential", p.HideConfidential);
  acGet(state, "full_vision", p.FullVision);
  acGet(state, "pack", p.Pack);
  acGet(state, "seasons", p.Seasons);
  acGet(state, "zone_borders", p.ZoneBorders);
  acGet(state, "season", p.Season);
  if (auto it = state.find("chat_tabs"); it != state.end()) {
    json v = jsontext::Parse(it->second);
    // Checked as a whole before conversion, because get would throw on an element that is not a
    // string. An empty array passes and clears the tabs.
    if (v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); }))
      p.ChatTabs = v.get<textList>();
  }
  p.ChatAlertsOff = acGetMap(state, "chat_alerts_off/", p.ChatAlertsOff, replace);
  p.Overlays = acGetMap(state, "overlays/", p.Overlays, replace);
  p.WelcomeSeen = acGetMap(state, "welcome_seen/", p.WelcomeSeen, replace);
  p.DMClosed = acGetMap(state, "dm_closed/", p.DMClosed, replace);
  p.ReportsSeen = acGetMap(state, "reports_seen/", p.ReportsSeen, replace);
  p.EventsSeen = acGetMap(state, "events_seen/", p.EventsSeen, replace);
  p.HintsSeen = acGetMap(state, "hints_seen/", p.HintsSeen, replace);
  acGet(state, "hints_off", p.HintsOff);
}

// ---- pushing --------------------------------------------------------------------

acctSync::acctSync(std::string login, std::string token, acctState known)
    : login(std::move(login)), token(std::move(token)), known_(std::move(known)) {}

acctState acctSync::known() {
  std::lock_guard lock(mu_);
  return known_;
}

// Returns once the worker has nothing queued, which also happens after a failed send; it does not
// promise that the account took the record.
void acctSync::waitIdle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return !busy_; });
}

// Queues a record and returns without waiting for the network.
void acctSync::push(acctState entries, bool deletes) {
  std::lock_guard lock(mu_);
  // A newer record replaces a queued one whole: it is what the account must hold.
  if (want_) deletes = deletes || want_->deletes;
  want_ = wish{std::move(entries), deletes};
  // One worker at a time: a running one picks up the new wish on its next round.
  if (busy_) return;
  busy_ = true;
  // The thread is detached, so it holds a shared_ptr to keep this object alive. The object must
  // therefore be owned by one, or shared_from_this throws.
  std::thread([self = shared_from_this()] { self->pump(); }).detach();
}

void acctSync::pump() {
  auth::Client c;
  c.BaseURL = login;
  c.Version = clientVersion;
  for (;;) {
    acctState set;
    std::vector<std::string> del;
    {
      std::lock_guard lock(mu_);
      // The empty check and the clearing of busy_ happen under one lock, so a push cannot slip in
      // between and leave its record without a worker.
      if (!want_) {
        busy_ = false;
        idle_.notify_all();
        return;
      }
      wish w = std::move(*want_);
      want_.reset();
      // With a=1 and b=2 known and a=1 and c=3 wanted, only c is sent, and b is deleted if deletes
      // are asked for and b is one of our keys. Foreign keys in the account stay untouched.
      for (const auto& [k, v] : w.entries) {
        auto it = known_.find(k);
        if (it == known_.end() || it->second != v) set[k] = v;
      }
      if (w.deletes)
        for (const auto& [k, v] : known_)
          if (!w.entries.contains(k) && ownAcctKey(k)) del.push_back(k);
    }
    if (set.empty() && del.empty()) continue;
    // Called without the lock, so push and known do not wait on the server.
    auto r = c.SetClientState(auth::Ctx::withTimeout(kTimeout), token, set, del);
    if (!r) continue;  // known stays: the next push computes the difference again
    std::lock_guard lock(mu_);
    // Recorded only after success, so known_ does not run ahead of what the server accepted.
    for (auto& [k, v] : set) known_[k] = std::move(v);
    for (const auto& k : del) known_.erase(k);
  }
}

std::shared_ptr<acctSync> currentAcctSync() {
  std::lock_guard lock(hookMu);
  return hooked;
}

// ---- fetching and applying --------------------------------------------------------

void syncAccountState(Game& g) {
  if (g.sess.Token.empty()) return;
  // The fetch may still wait on the server when the run ends: it holds the
  // queue and copies of the session, never the Game.
  std::thread([ui = g.ui(), login = g.sess.LoginURL, token = g.sess.Token, user = g.sess.Username] {
    auth::Client c;
    c.BaseURL = login;
    c.Version = clientVersion;
    auto r = c.ClientState(auth::Ctx::withTimeout(kTimeout), token);
    // The result goes through the UI queue, so preferences and hook are changed there and not on
    // this thread.
    ui.post([r = std::move(r), login, token, user](Game& g) {
      // The player may have logged out or switched accounts during the fetch; a differing token
      // means the answer belongs to another session.
      if (!r || g.sess.Token != token) return;
      applyAccountState(g, login, token, user, *r);
    });
  }).detach();
}

void applyAccountState(Game& g, const std::string& login, const std::string& token, const std::string& username,
                       const acctState& state) {
  const std::string& dir = g.cfg.StateDir;
  prefs p = loadPrefs(dir);
  const std::string key = acctKey(username);
  // On an account's first sync here the local entries are merged in; after that the account's maps
  // replace them, so removals made elsewhere take effect.
  const bool first = std::find(p.AcctSynced.begin(), p.AcctSynced.end(), key) == p.AcctSynced.end();
  applyAcct(state, !first, p);
  // Starts with the fetched state as known, which limits the first push to real differences.
  auto sync = std::make_shared<acctSync>(login, token, state);
  if (first) p.AcctSynced.push_back(key);

  // Must come before the save below, or a hook left from an earlier session would push this record
  // with its own token.
  acctPush = nullptr;
  {
    std::lock_guard lock(hookMu);
    hooked.reset();
  }
  p.save(dir);  // no hook: this save pushes nothing
  lang::Set(p.Language);

  // The account receives the local values it lacked; nothing is deleted.
  if (first) sync->push(acctEntries(p), false);

  {
    std::lock_guard lock(hookMu);
    hooked = sync;
  }
  // The hook stays installed after its Game is gone (a later Game of the
  // process replaces it); an ended session, or a gone Game, pushes nothing.
  acctPush = [alive = std::weak_ptr<char>(g.life), gp = &g, sync](const prefs& rec) {
    // The order matters: gp may be read only after alive shows that its Game still exists.
    if (!alive.lock() || gp->sess.Token != sync->token) return;
    // Deletes are on here, so an entry removed locally is removed from the account too.
    sync->push(acctEntries(rec), true);
  };
}

}  // namespace qm::desk
