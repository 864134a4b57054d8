// The account-state mirror: part of the settings file follows the player
// between machines through the login server's account state (a flat map of
// key -> JSON value). A session's fetched state is applied to the local
// settings once; from then on every settings save sends the keys that changed.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::desk {

struct Game;
struct prefs;

// Key -> the value's compact JSON text (compared byte for byte).
using acctState = std::map<std::string, std::string>;

// The account key of a session: the user name trimmed and in lower case.
std::string acctKey(std::string_view username);

// The mirrored keys of a settings record ("language", "chat_alerts_off/zone", ...).
// A key longer than 120 bytes, or a value that cannot be encoded, is left out.
acctState acctEntries(const prefs& p);

// Whether key lies in this client's key space: one of the plain keys it
// writes or below one of its map prefixes. Only such keys are ever deleted.
bool ownAcctKey(std::string_view key);

// Writes the state's values into p. replace: map fields become exactly the
// account's entries (a later sync); otherwise the account's entries are
// merged over the local ones (the first sync on this machine). Plain keys
// that are absent or do not decode leave the local value.
void applyAcct(const acctState& state, bool replace, prefs& p);

// One applied account state: the server's state as this client knows it and
// the pushes that keep it in step. Pushes go one at a time; a change made
// while one is in flight is folded into the next, which is computed from the
// newest record, so the server never ends up holding an older value.
class acctSync : public std::enable_shared_from_this<acctSync> {
 public:
  acctSync(std::string login, std::string token, acctState known);

  const std::string login;  // the session's login server address
  const std::string token;  // the session token it was made for

  // Makes the account hold entries (acctEntries of the newest record):
  // sends the keys that are missing or differ and, with deletes, removes
  // the keys of this client's key space that entries no longer hold. Runs
  // in the background; a failure leaves `known` as it was, so the next
  // push sends the same difference again.
  void push(acctState entries, bool deletes);

  // A copy of the state as the server holds it, as far as this client knows.
  acctState known();
  // Waits until no push is in flight or queued (tests, shutdown).
  void waitIdle();

 private:
  struct wish {
    acctState entries;
    bool deletes = false;
  };
  void pump();

  std::mutex mu_;  // guards everything below
  std::condition_variable idle_;
  acctState known_;
  std::optional<wish> want_;
  bool busy_ = false;
};

// The sync of the push hook that is installed now, or null (tests).
std::shared_ptr<acctSync> currentAcctSync();

// Fetches the session's account state in the background and applies it on
// the UI thread; without a session token does nothing. A failed fetch, or
// one whose token is no longer the session's, is dropped without a word.
void syncAccountState(Game& g);

// Applies a fetched state (UI thread): merges or replaces the mirrored
// settings, saves them without pushing, switches the interface language,
// sends the account what it lacked on a first sync, and installs the push
// hook for this session.
void applyAccountState(Game& g, const std::string& login, const std::string& token, const std::string& username,
                       const acctState& state);

}  // namespace qm::desk
