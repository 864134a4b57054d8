// The local test peer, login side: a loopback login server over an in-memory
// state seeded from fixture files, honest enough (credentials, tokens, session
// expiry, authenticator codes, rights) that a client test against it means
// something, and scriptable by the peer's own tests through control routes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qm::peer {

struct PeerOptions {
  std::string fixtures;          // folder of accounts.json, worlds.json, mail.json, store.json
  bool control = false;          // serve "/__peer/..." (tests only; never for a person's run)
  bool confirmEmail = false;     // new accounts wait for their address to be confirmed
  std::int64_t minVersion = 0;   // an "X-QM-Client-Version" below this gets 426 (0: any)
  std::chrono::milliseconds sessionTTL = std::chrono::hours(24);
  bool quiet = false;            // no request log lines on stderr
  // The world side: -1 none; 0 a free port; else that port (127.0.0.1).
  int worldPort = -1;
  // The update files under "/dl/": the build every channel offers (1, the
  // default build number, offers nothing newer), the desktop release file's
  // contents (empty: made-up bytes), its "min_version" (0: left out), and
  // the folder of the test keys that sign them (empty: tools/testsign/keys).
  std::int64_t releaseVersion = 1;
  std::string releaseFile;
  std::int64_t releaseMinVersion = 0;
  std::string signKeys;
  // The phone build's store version file ("/store/version.json", the staff
  // app's "/store/vedudir-version.json"): the build the store has, the
  // lowest that may still play (0: left out) and its display name.
  std::int64_t storeVersion = 1;
  std::int64_t storeRequiredFrom = 0;
  std::string storeName;
  // Run first on every thread the peer serves from (its HTTP workers and
  // accept loop, the world's thread), so that a test in the same process can
  // tell the peer's heap from its own; none by default.
  std::function<void()> onThread;
};

class WorldServer;

class Peer {
 public:
  explicit Peer(PeerOptions opts);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Loads the fixtures and starts serving on 127.0.0.1:port (0 picks a free
  // port) on a thread of its own. Returns the port, or 0 with `error()` set
  // when the fixtures do not load or the port cannot be bound.
  int start(int port);
  // Stops serving and joins the thread; safe to call twice.
  void stop();

  int port() const;
  const std::string& error() const;

  // The peer's clock: the system clock plus an offset that the control route
  // "/__peer/clock" moves, so that tests can let sessions and codes expire.
  std::int64_t nowMs() const;

  // The world side, when PeerOptions::worldPort asked for one (else null
  // and 0). Its worlds are the ids of worlds.json; tokens are this peer's.
  WorldServer* world() const;
  int worldPort() const;

  struct Impl;

 private:
  bool startWorld();
  void stopWorld();

  std::unique_ptr<Impl> impl_;
  std::shared_ptr<WorldServer> world_;
};

}  // namespace qm::peer
