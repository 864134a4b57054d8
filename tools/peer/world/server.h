// The local test peer, world side: a loopback world server for the client's
// world link. It serves one or more worlds on its own port, each under the
// path of its id ("/w1/api/me"), and the websocket "/ws?ticket=..." shared by
// them (the ticket names the world). Bearer tokens are the login side's
// session tokens, checked against the login side on every request. Tests
// script it through the member functions below (no control routes).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::peer {

// The account a session token belongs to, as the login side knows it.
struct WorldAccount {
  std::uint64_t id = 0;
  std::string username;
  std::map<std::string, int> roles;  // staff level by world id
  bool superAdmin = false;            // may see the whole map ("full_vision")
  bool twoFactor = false;             // signs in with an authenticator code
  bool staffView = false;             // may read the staff lists without acting
};

struct WorldOptions {
  // Run first on the world's thread (see PeerOptions::onThread); none by default.
  std::function<void()> onThread;
  // The account of a live session token, or none.
  std::function<std::optional<WorldAccount>(const std::string& token)> verify;
  // The peer's clock in Unix ms (tickets expire by it).
  std::function<std::int64_t()> now;
  std::vector<std::string> worlds = {"w1"};  // the ids served
  // The map fixture (world-map.json): players and entities of one world.
  // Empty: every world starts without players or entities.
  std::string mapFile;
  // A second map fixture (world-seeded.json) whose nature the peer generates
  // from its "seed". Empty or absent: none.
  std::string seededFile;
  // The pictures "/api/images/<id>" serves, as <id>.png (fixtures/images). Empty: none.
  std::string imagesDir;
  // The published rules: the reply of "/api/catalog" (catalog.json) and the
  // rule book of "/api/rules" (rules.json). Empty or absent: 404 "not_found".
  std::string catalogFile, rulesFile;
  // The world's items with their use limits (inventory.json), and the item
  // counts an account holds in the store, read at every "inventory" order
  // (the login side's, so a bought item counts at once). Empty or absent:
  // "inventory" answers an empty list.
  std::string inventoryFile;
  std::function<std::map<std::string, std::int64_t>(std::uint64_t account)> heldItems;
  // The quests and the daily chain (rewards.json), and how a reward's items
  // reach the account's store (the login side's). Empty or absent: no quests
  // and daily rewards off.
  std::string rewardsFile;
  // The world events, their boards and prizes, the activity packs and the
  // final assault's states (events.json). Empty or absent: none.
  std::string eventsFile;
  std::function<void(std::uint64_t account, const std::string& item, std::int64_t n)> grantItem;
  // How a reward's QMC reach the account's balance (the login side's), with
  // the words of its ledger line.
  std::function<void(std::uint64_t account, std::int64_t n, const std::string& text)> grantQmc;
  // Whether the login side's store makes the account a member of the world
  // (paid, permanent or on a free slot); the player record's "world_member"
  // follows it. Absent: the map fixture's value stands.
  std::function<bool(std::uint64_t account, const std::string& world)> worldMember;
  // Whether the login side's store gives the account a premium membership;
  // the daily rewards' premium rows follow it. Absent: the chain's own flag.
  std::function<bool(std::uint64_t account)> accountMember;
  // The start zones of "/api/join-zones" and "/api/join-areas", by world
  // (join-zones.json). Empty or absent: no world offers zones.
  std::string zonesFile;
  // The market's book (market.json): worths, standing rules, other players'
  // markets and orders, blacklists, trades on hold and logs. Empty or
  // absent: markets start empty at worths of 100.
  std::string marketFile;
  std::int64_t msPerCell = 1000;             // a unit's journey takes this long per cell
  std::int64_t ticketTTLms = 30000;          // a ticket is good once, for this long
  std::size_t readLimit = 1u << 20;          // the largest message a client may send
  bool quiet = false;                        // no log lines on stderr
};

class WorldServer {
 public:
  explicit WorldServer(WorldOptions opts);
  ~WorldServer();
  WorldServer(const WorldServer&) = delete;
  WorldServer& operator=(const WorldServer&) = delete;

  // Serves on 127.0.0.1:port (0: a free port) on a thread of its own.
  // Returns the port, or 0 (with error() set) when a fixture does not load
  // or the port cannot be bound.
  int start(int port);
  void stop();
  int port() const;
  const std::string& error() const;
  // Whether the account plays in the world (the login side's world list).
  bool joined(const std::string& world, std::uint64_t account) const;
  // How many players the world knows (its player records and the holders of
  // its castle areas), for the world list's card; none for a world without
  // start zones where nobody plays (its card keeps the fixture's count).
  std::optional<int> players(const std::string& world) const;

  // The world's ban book as staff read it, in the book's order (the login
  // side's Bans tab); none for a world this side does not serve.
  std::optional<nlohmann::json> bans(const std::string& world);
  // A staff decision on a waiting ban of the world, taken on the login side
  // (who may decide is the login side's check): undone with its reason, or
  // permanent. The refusal's code ("not_found", "already_decided",
  // "reason_required"), empty when decided.
  std::string decideBan(const std::string& world, std::uint64_t ban, bool permanent, const std::string& by,
                        const std::string& reason);

  // ---- scripting (tests) ----
  // The next client that asks for a ticket waits in a line of `places`
  // places: 202 answers with its place ("ticket"), "position" counting down,
  // "eta_seconds" and "retry_after", then the ticket. With placeInHeader the
  // place comes in the "X-QM-Ticket" header instead of the body.
  void queue(int places, std::int64_t retryAfter = 1, bool placeInHeader = false);
  // The next `times` ticket requests get exactly this answer.
  void scriptTicket(int status, nlohmann::json body, std::vector<std::pair<std::string, std::string>> headers = {},
                    int times = 1);
  // While on, orders are recorded but not answered.
  void stall(bool on);
  // From now on every order with this op is refused with this code (and
  // message); an empty code answers the op as usual again.
  void refuseOp(const std::string& op, const std::string& code, const std::string& message = "");
  // While on, orders with this op are recorded but never answered.
  void ignoreOp(const std::string& op, bool on);
  // The next order with this op, or request to this route ("/api/..."),
  // throws in its handling, as a fault in the op's code would: the backstop
  // answers it.
  void throwNext(const std::string& opOrRoute);
  // The next order with this op is answered only at releaseHeld (a slow
  // answer that arrives after later ones).
  void holdNext(const std::string& op);
  void releaseHeld();
  // The next `times` requests to `route` (a route ending in "/": to the
  // routes under it; with this method, when given) are answered as usual,
  // but their answers are kept back until releaseRoutes, which sends them
  // newest first: slow answers that arrive after later ones.
  void holdRoute(const std::string& route, int times = 1, const std::string& method = "");
  void releaseRoutes();
  // How many answers are kept back now.
  int heldRoutes() const;
  // The next `times` requests to `route` (matched as holdRoute matches; with
  // this method, when given) are refused with this status, code and message
  // (any of them) before the route runs.
  void refuseRoute(const std::string& route, int status, const std::string& code, const std::string& message = "",
                   int times = 1, const std::string& method = "");
  // Members merged over every "daily" answer from now on (a fractional
  // "waiting", say); an empty object ends it.
  void scriptDaily(const nlohmann::json& extra);
  // Pairs merged into every "relations" answer from now on (keys that are
  // no owner ids included); an empty object ends it.
  void scriptRelations(const nlohmann::json& extra);
  // The next `times` "minimap" answers carry a fault: "unreadable" (data
  // that is no minimap), "bad_base64", "short" (the grid one byte short),
  // "w0" or "w4097" (a grid of that width), "no_tiles" (a detail without its
  // grid). False for another fault or times below 1.
  bool faultMinimap(const std::string& fault, int times = 1);
  // While on, "minimap" answers are kept back; turning it off sends them.
  void holdMinimap(bool on);
  // Off: the world keeps no activity, and every "activity" answer says so
  // ("enabled" false). On at start.
  void keepActivity(bool on);
  // Puts a welcome message in the world as staff would (a new hash, as
  // every change gives); an empty text removes it.
  void setWelcome(const std::string& world, const std::string& text);
  // Every "tutorial_do" the world took, in order: the account and its text.
  std::vector<std::pair<std::uint64_t, std::string>> tutorialSteps() const;
  // The next "bunker_info" answers carry a fault: "next_ms_0" (a timer of
  // 0) or "not_json" (data that is no object); "" answers as usual again.
  void scriptBunkerInfo(const std::string& fault);
  // Bunkers stop shooting in the world (its rule book's "period_seconds" is 0
  // from now on), or shoot again.
  void bunkersOff(const std::string& world, bool off);
  // The world runs at this speed from now on: its general speed-ups bring a
  // timer forward by their size divided by it ("effective_seconds").
  void worldSpeed(const std::string& world, int speed);
  // Every job of the building's queue ends this many seconds later (or
  // sooner), as when the world reorders it: a job named by its old end is
  // then no longer there. False without such a building or jobs.
  bool moveJobs(const std::string& world, std::uint64_t entity, std::int64_t seconds);
  // The map fixture's "empire_structures_more" of the empire (by tag) join
  // its buildings reply, their "ready_in_s" counted from the world's start
  // (the gates, bunkers and towers of the structure tests, kept out of the
  // reply the other tests read). False when the fixture has none for it or
  // they have joined already.
  bool addEmpireStructures(const std::string& world, const std::string& tag);
  // The account sees the cells from (x0, y0) to (x1, y1) from now on, as
  // through a Vision Orb that does not wear off; its new sight is pushed.
  // False for a player the world lacks.
  bool reveal(const std::string& world, std::uint64_t account, int x0, int y0, int x1, int y1);
  // Merges fields into a player's record (null members delete) and pushes the
  // record to that player's sockets. False for a player the world lacks.
  bool patchPlayer(const std::string& world, std::uint64_t account, const nlohmann::json& fields);
  // While on, nothing at all is sent on the sockets: answers and pushes are
  // dropped (messages are still recorded).
  void silence(bool on);
  // A slow server: every message to the sockets leaves this much later than
  // it would, in the order sent (answers, pushes and the closing handshake
  // alike); zero ends it for messages sent from then on.
  void lag(std::chrono::milliseconds by);
  // How many messages and requests the backstop refused: their handling
  // threw instead of refusing a bad field itself.
  int backstopped() const;
  // While on, every new connection (HTTP or socket) is cut at once, as if the
  // server were gone; turning it on also kills the open sockets.
  void offline(bool on);
  // Changes the world and pushes {"type": "change", "kind", "entity"} to the
  // sockets whose player sees the entity (before or after the change). Kind
  // "remove" deletes the entity with its id; any other kind merges the entity
  // over the one held with its id (a null member deletes that member).
  // False when the entity has no integer "id".
  bool change(const std::string& kind, const nlohmann::json& entity, const std::string& world = "w1");
  // The same for a list of {"kind", "entity"}: one "change_batch" per socket
  // holding the changes it sees. False when an entry has no entity id.
  bool changeBatch(const nlohmann::json& changes, const std::string& world = "w1");
  // The next `times` chunk requests are refused with this code.
  void refuseChunks(const std::string& code, int times = 1, const std::string& message = "");
  // Off: the catalog comes without "train_factors" (on at start).
  void trainFactors(bool on);
  // The next `times` requests to this route ("/api/catalog", of any world)
  // fail: "not_json" (200 with a page), "unavailable" (503 with a page) or
  // "drop" (the connection closes unanswered); then the route answers again.
  // False for another fault or times below 1.
  bool faultRoute(const std::string& route, const std::string& fault, int times = 1);
  // How the next relocations tell the moved castle to those who see it:
  // "" right after the answer, "first" just before it, "late" only at
  // releaseRelocation, "never" not at all (the world has moved it all the same).
  void relocationPush(const std::string& mode);
  void releaseRelocation();
  // Merges fields over the world's inventory item with this id from now on
  // (its "limit" and "left", say). False when the world has no such item.
  bool patchItem(const std::string& id, const nlohmann::json& fields);
  // Gives (n > 0) or takes (n < 0) items of the account's store, as a
  // purchase would.
  void grantItem(std::uint64_t account, const std::string& item, std::int64_t n);
  // Another player founds a castle at this area now. False when the zone is
  // unknown, the area lies outside its grid or is taken already.
  bool takeArea(const std::string& world, int zone, int col, int row);
  // The console's view of the world's zones (world/adminzones.cpp): the
  // zones record with every zone's figures; one zone's grid of castle areas
  // as staff see it (none for an unknown zone); and a change of them (the
  // body's "action": "flag", "create", "place", "delete_castle" or
  // "fill_nature"), answered with its status and reply or refusal.
  nlohmann::json adminZones(const std::string& world);
  std::optional<nlohmann::json> adminZoneMap(const std::string& world, int zone);
  std::pair<int, nlohmann::json> adminZoneChange(const std::string& world, const nlohmann::json& body);
  // The next `times` join-areas replies carry only the first n letters of "cells".
  void shortenCells(int n, int times = 1);
  // The world's placement rule from now on; none: the replies carry no
  // "placement". False for a world without start zones.
  bool placement(const std::string& world, std::optional<std::string> rule);
  // The world's start zones go: with `emptyList` the join-zones reply offers
  // an empty list from now on, else the world has no zone list at all and the
  // route answers 404 "not_found", as for a world that never had one. A join
  // then names no zone. False for a world without start zones.
  bool withdrawZones(const std::string& world, bool emptyList);
  // Announces a restart of the world at the peer's time atMs with this kind
  // ("update" or any other); 0 takes the announcement back. Every socket of
  // the world gets its player record again.
  void restartAt(const std::string& world, std::int64_t atMs, const std::string& kind = "");
  // Moves every scheduled step of the event by byMs; false for an event the
  // world does not schedule.
  bool moveEvent(const std::string& world, const std::string& event, std::int64_t byMs);
  // The final assault's state from now on: the named state of events.json
  // ("before", "running", "inactive"), its times counted from now; "" for
  // none. False for an unknown name.
  bool apocState(const std::string& world, const std::string& name);
  // An empire event's state ("invasion", "hill", "endworld") from events.json
  // by name ("" for none, which also forgets the invasion's placements). False for
  // an unknown kind or name.
  bool empireEventState(const std::string& world, const std::string& kind, const std::string& name);
  // Merges patch into an empire's buildings reply (by its tag), as the
  // world's own economy would change it (its XP, its pool) or as a test
  // scripts it ("donate_free" below zero). False when the patch is no object.
  bool empireBuildingsPatch(const std::string& world, const std::string& empire, const nlohmann::json& patch);
  // Every open socket gets the "replaced" result and is closed.
  void replace();
  // Every unit on its way arrives now.
  void finishMoves();
  // Sends text as one text message to every open socket.
  void push(const std::string& text);
  // Sends a valid JSON message of `bytes` bytes to every open socket.
  void pushLarge(std::size_t bytes);
  // Closes every open socket's TCP connection, without a closing handshake.
  void killSockets();
  // Starts the closing handshake on every open socket (code, reason).
  void closeSockets(int code, const std::string& reason);

  // The account writes in the chat as though from its own socket (the
  // order "chat" with its fields), with the same checks; the line is pushed
  // to its readers. False with the refusal's code when it is refused.
  bool chatAs(const std::string& world, std::uint64_t account, const nlohmann::json& order, std::string* code = nullptr);

  // ---- what the clients did ----
  // Every report filed: the fields a report has, with "by" (the account) and "world".
  nlohmann::json chatReports() const;
  // The reports a world filed (with "id", "status", "count", "by") and its
  // staff writes ({"op", "by", "ok", "fields"}), refused ones too.
  nlohmann::json reportsFiled(const std::string& world = "w1") const;
  nlohmann::json staffWrites(const std::string& world = "w1") const;
  // The websocket messages received, oldest first, as sent.
  std::vector<std::string> received() const;
  // The websocket messages sent to clients, oldest first.
  std::vector<std::string> sent() const;
  // One entry per socket opened: {"account", "world", "headers"} with the
  // identity headers of its opening request that were present.
  nlohmann::json handshakes() const;
  // The world's entity with this id, or null.
  nlohmann::json entity(std::uint64_t id, const std::string& world = "w1") const;
  // The world's entities on the cells from (x0, y0) to (x1, y1), inclusive.
  nlohmann::json entitiesIn(const std::string& world, int x0, int y0, int x1, int y1) const;
  // The HTTP requests served: {"method", "path", "headers"}, "query" as sent
  // (none with a ticket in it), and "body" for a POST (its JSON, or its text
  // when it is not JSON); Authorization reads "(redacted)".
  nlohmann::json requests() const;
  // The closing handshakes clients started: {"code", "reason"}.
  nlohmann::json closes() const;
  int openSockets() const;
  // Forgets what was recorded so far (messages both ways, requests, closes
  // and handshakes), so that a long run's records do not grow without end.
  void forgetTraffic();
  // Waits until pred() holds (checked as state changes) or timeout passes.
  bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qm::peer
