// The world server's inner state, shared by its route and socket files.
#pragma once

#include "world/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>

namespace qm::peer {

namespace wnet = boost::asio;
namespace whttp = boost::beast::http;
using HttpRequest = whttp::request<whttp::string_body>;
using HttpResponse = whttp::response<whttp::string_body>;

class wsSession;

// A reward paid into a player record (quests, daily rewards, event prizes,
// activity packs): the sentence saying which stock it would overflow ("" when
// it fits), and the payment, each stock capped at the storage, the items
// handed to grantItem and the QMC ("qmc") to grantQmc.
std::string rewardShortage(const nlohmann::json& me, const nlohmann::json& reward);
void creditReward(nlohmann::json& me, const nlohmann::json& reward,
                  const std::function<void(const std::string& item, std::int64_t n)>& grantItem,
                  const std::function<void(std::int64_t n)>& grantQmc);

// A rectangle of cells [x0, y0, x1, y1], inclusive.
using Rect = std::array<int, 4>;

// The map's zones: squares of this many cells, numbered row by row from 1
// (zone 0 names no zone). A castle's "zone" is always the zone of its cell.
inline constexpr int kZoneSpan = 64;

// The energy a teleport takes from a unit.
inline constexpr std::int64_t kTeleportEnergy = 10;

// One world's map: its size, sight rules and entities.
struct WorldMap {
  int width = 256, height = 256;
  std::map<std::string, int> sight = {{"castle", 12}, {"building", 5}, {"unit", 4}};
  std::set<std::int64_t> castleTypes;
  std::int64_t payoutEvery = 0;  // "payout_every_s": the world's payout period for players who join
  std::map<std::uint64_t, nlohmann::json> entities;                // by id
  std::map<std::pair<int, int>, std::uint64_t> versions;           // by chunk; absent: 1
  // Squares an account revealed with a Vision Orb, part of its sight until then.
  struct Reveal {
    std::array<int, 4> area;
    std::int64_t until = 0;
  };
  std::map<std::uint64_t, std::vector<Reveal>> reveals;
  // The empire tag of an account ("" for none): the standing buildings of
  // its empire are part of its sight.
  std::function<std::string(std::uint64_t)> empireTag;
  // What the empire towers show the members of their empire: by account, then tower.
  std::map<std::uint64_t, std::map<std::uint64_t, std::array<int, 4>>> towerSight;
};

// A change in the entity's cell: its chunk gets a new version.
void bumpCell(WorldMap& m, const nlohmann::json& e);
// Every "<key>_in_ms" member of v (at any depth) as "<key>_ms" counted from base.
nlohmann::json evStamp(nlohmann::json v, std::int64_t base);
// A positive id under key of an action's body; none when missing or not one.
std::optional<std::uint64_t> idIn(const nlohmann::json& b, const char* key);
// ASCII lower case (the login side's, peer.cpp).
std::string lower(std::string_view s);
// Two tags or names equal but for ASCII case, as the world compares them.
bool sameTag(std::string_view a, std::string_view b);

// The zone of a cell of the map (kZoneSpan), 0 for a cell off it.
int zoneOfCell(const WorldMap& m, std::int64_t x, std::int64_t y);

// A message for one socket (by its number), or the order to close it.
struct Outgoing {
  std::uint64_t sid = 0;
  std::string text;
  bool close = false;
  int code = 1000;
  std::string reason;
};
using Outbox = std::vector<Outgoing>;

// A castle area's holder: a player's castle (owner), a castle of the Ruined,
// or neither (a nature village, or someone the peer does not know).
struct AreaHolder {
  std::uint64_t owner = 0;
  bool ruined = false;
  // What staff see stands there when the holder alone does not say: 'v' a
  // Ruined village, 'a' the Admin's village, 'x' an area kept back; 0 reads
  // the holder ('r' Ruined, 'p' a player's castle, else 'n' nature).
  char kind = 0;
  bool full = false;  // a full Ruined village, with an extra node of each resource
};

// One start zone: a square grid of castle areas.
struct JoinZone {
  int number = 0;
  std::string name;
  int size = 0;
  bool recommended = false;
  int gx = 0, gy = 0;  // the zone's column and row in the world's zone layout (row 0 at the bottom)
  bool newPlayers = true;  // brand-new players may spawn here
  std::map<std::pair<int, int>, AreaHolder> taken;  // by (col, row)
};

// A world's start zones, its placement rule and who shares an empire.
struct WorldZones {
  std::optional<std::string> placement;  // none: the replies carry no "placement"
  std::vector<JoinZone> zones;
  std::map<std::uint64_t, std::string> empireOf;  // by account
  // What staff set for the world's zones: the fill at which a zone stops
  // taking new players, the sites of a new zone (0: as the largest zone),
  // whether the Ruined are on, and a new zone's usual nature figures.
  int threshold = 90;
  int zoneSites = 0;
  bool ruinedOn = false;
  nlohmann::json defaults = {{"nature_min", 2}, {"nature_max", 6}, {"full_percent", 25}};
};

struct WorldServer::Impl {
  WorldOptions opts;
  wnet::io_context ioc;
  std::optional<wnet::ip::tcp::acceptor> acceptor;
  std::thread thread;
  int port = 0;

  struct Ticket {
    std::uint64_t account = 0;
    std::string world;
    std::int64_t expires = 0;
    bool superAdmin = false;
    WorldAccount who;  // the staff rights the socket's orders are checked against
  };
  // An open socket as the world sees it.
  struct Sock {
    std::uint64_t account = 0;
    std::string world;
    bool superAdmin = false;
    bool fullVision = false;
    bool replaced = false;  // told so and being closed: gets nothing more
    WorldAccount who;
  };
  struct Journey {
    std::string world;
    std::uint64_t entity = 0;
    int toX = 0, toY = 0;
    std::int64_t arrivesAt = 0;
  };
  struct ChunkRefusal {
    std::string code, message;
    int times = 1;
  };
  struct Place {
    std::uint64_t account = 0;
    int left = 0;
  };
  struct Scripted {
    int status = 200;
    nlohmann::json body;
    std::vector<std::pair<std::string, std::string>> headers;
    int times = 1;
  };

  mutable std::mutex mu;  // guards everything below up to `sockets`
  mutable std::condition_variable changed;
  std::map<std::string, Ticket> tickets;
  std::map<std::string, Place> places;
  int linePlaces = 0;
  std::int64_t lineRetry = 1;
  bool lineHeader = false;
  std::vector<Scripted> ticketScripts;
  std::map<std::pair<std::string, std::uint64_t>, nlohmann::json> players;  // by world and account
  bool stalled = false;
  std::map<std::string, std::pair<std::string, std::string>> opRefusals;  // op -> (code, message)
  std::set<std::string> opIgnored;
  std::set<std::string> throwing;  // ops and routes whose next handling throws (throwNext)
  bool silenced = false;
  std::chrono::milliseconds lag{0};  // how late each message leaves (lag)
  std::vector<std::string> received, sent;
  nlohmann::json requests = nlohmann::json::array();
  nlohmann::json closes = nlohmann::json::array();
  nlohmann::json handshakes = nlohmann::json::array();
  int open = 0;
  std::string error;
  std::map<std::string, WorldMap> maps;  // by world id
  std::map<std::uint64_t, Sock> socks;   // by socket number
  std::uint64_t nextSid = 1;
  std::vector<Journey> journeys;
  // Houses and hotels being built, by world and id, with their role: each
  // adds its room for people to its owner's "max_pop" once it stands
  // finished (world/buildings.cpp).
  std::map<std::pair<std::string, std::uint64_t>, std::string> housesDue;
  // Constructions and upgrades under way, by world and id, with the
  // development they bring: the rule book's "score_per_level" of the role,
  // added to the owner's "score" once the work is over (housesDoneL).
  std::map<std::pair<std::string, std::uint64_t>, std::int64_t> developmentDue;
  // The development a building of role brings a level (0 for none).
  std::int64_t developmentOfL(const std::string& world, const std::string& role) const;
  std::vector<ChunkRefusal> chunkRefusals;
  // The rules fixtures (world/rules.cpp): none when the file is absent.
  std::optional<nlohmann::json> catalog, rules;
  std::optional<nlohmann::json> inventoryDef;  // inventory.json
  std::optional<nlohmann::json> rewardsDef;    // rewards.json
  // The peer's clock when the daily chain was read: its "..._from_now" times
  // count from here, so moving the clock lets days open, run out and reset.
  std::int64_t dailyEpoch = 0;
  nlohmann::json dailyExtra = nlohmann::json::object();  // scriptDaily
  // What each player claimed, by world and account: quest ids, daily slots,
  // owed premium parts and earlier-chain ids.
  struct Claims {
    std::set<std::string> quests;
    std::set<std::int64_t> days, owed, other;
  };
  std::map<std::pair<std::string, std::uint64_t>, Claims> claims;
  // The events, boards, prizes, packs and final-assault states (events.json,
  // world/events.cpp); what each player claimed of them; the steps moved and
  // the final-assault state set by the control routes.
  std::optional<nlohmann::json> eventsDef;
  struct EventClaims {
    std::set<std::int64_t> prizes;
    std::set<std::tuple<std::string, std::int64_t, std::string>> packs;  // pack, run, item
  };
  std::map<std::pair<std::string, std::uint64_t>, EventClaims> eventClaims;
  std::map<std::pair<std::string, std::string>, std::int64_t> eventShifts;
  std::map<std::string, nlohmann::json> apocStates;
  const nlohmann::json& eventsOfL(const std::string& world) const;
  bool trainFactors = true;
  struct RouteFault {
    std::string route, fault;
    int times = 1;
  };
  std::vector<RouteFault> routeFaults;
  // The start zones by world (world/zones.cpp).
  std::map<std::string, WorldZones> zones;
  int cellsCut = 0, cellsCutTimes = 0;  // the next join-areas replies cut "cells"
  std::uint64_t nextStranger = 1'000'000'001;  // owners of areas taken by takeArea

  std::atomic<bool> offline{false};

  // Touched on the io thread only.
  std::map<std::uint64_t, std::weak_ptr<wsSession>> sockets;  // by socket number
  std::optional<wnet::steady_timer> ticker;

  // Loads the map fixture (players and entities); false with `error` set.
  bool seed();
  // Loads one map fixture's JSON (world, size, sight, players, entities);
  // false with `error` set, naming file.
  bool seedMap(const nlohmann::json& j, const std::string& file);
  // Every served world that no map fixture seeds gets a generated map
  // (world/seeded.cpp), its nature made from the world's id on first use, so
  // a newcomer to any world founds the castle among woods and water.
  void seedUnmapped();
  std::set<std::string> mapped;  // the worlds a map fixture seeds
  // Loads the seeded world's fixture (world/seeded.cpp); true when there is
  // none. Its nature, made by the generator from the "seed", is added on the
  // world's first use (natureL, `mu` held), so starts that never touch that
  // world do not pay for it.
  bool seedGenerated();
  void seedRelative(nlohmann::json& j, const std::string& world);
  void seedRelations(const nlohmann::json& j, const std::string& world);
  void natureL(const std::string& world);
  struct PendingNature {
    std::uint64_t seed = 0;
    int width = 0, height = 0;
  };
  std::map<std::string, PendingNature> pendingNature;  // by world
  // Loads the catalog, rule book and start-zone fixtures; false with `error` set.
  bool seedRules();
  bool seedZones();
  void accept();
  // An HTTP route's answer (world/server.cpp); none: the connection is cut unanswered.
  std::optional<HttpResponse> handle(const HttpRequest& req);
  // The fault scripted for this route's next answer, taken; none when none is due.
  std::optional<std::string> takeFault(const std::string& route);
  // The routes served without a token: the published rules; none for other routes.
  std::optional<HttpResponse> openRoute(const HttpRequest& req, const std::string& route, const std::string& world);
  // The start-zone routes and the join (world/zones.cpp); `mu` held.
  std::optional<HttpResponse> zoneRouteL(const HttpRequest& req, const std::string& world, const std::string& route,
                                         const WorldAccount& who);
  HttpResponse joinL(const HttpRequest& req, const std::string& world, const WorldAccount& who);
  // One zone's castle-area grid as the account sees it (the join-areas
  // reply, and the data of "settler_areas").
  nlohmann::json zoneGridL(const std::string& world, const JoinZone& z, std::uint64_t account);
  // Takes a ticket: it must exist and not have expired; it is gone after.
  std::optional<Ticket> takeTicket(const std::string& ticket);
  void record(const HttpRequest& req);
  void log(std::string_view method, std::string_view target, int status) const;
  // Runs f on the io thread for each open socket.
  void eachSocket(std::function<void(wsSession&)> f);

  // ---- the world (world/map.cpp); the *L functions need `mu` held ----
  // A socket has opened: it is numbered, an older socket of the same account
  // in the same world is replaced, and the new one gets its snapshot.
  Outbox openedL(std::uint64_t sid, const Ticket& who);
  // The answers to one websocket message from socket sid.
  Outbox answer(std::uint64_t sid, const std::string& text);
  // answer and handle behind a backstop: a message or request whose handling
  // throws (a field of a type its op's code did not expect) is answered
  // "bad_request" (400 over HTTP) and logged, and the peer serves on.
  Outbox answerGuarded(std::uint64_t sid, const std::string& text);
  std::optional<HttpResponse> handleGuarded(const HttpRequest& req);
  std::atomic<int> backstopped{0};  // how often the backstop answered
  // Journeys that are due arrive.
  Outbox arriveDueL(bool all);
  // Houses whose construction is over add their room for people; each owner
  // online gets the new player record.
  Outbox housesDoneL();
  // The room for people a house or a hotel gives: "house_pop" of the rule
  // book's "buildings" for its level (1, 2, 3), and with the entity's "water"
  // flag the collection's water bonus on top for a water-bonus role; 0 for
  // every other role.
  std::int64_t housePopL(const std::string& world, const std::string& role, const nlohmann::json& e) const;
  // Pushes changes {kind, before, after} to the sockets that see them.
  struct Changed {
    std::string kind;
    nlohmann::json before, after;  // null: absent
  };
  Outbox pushChangesL(const std::string& world, const std::vector<Changed>& changes, bool batch);
  // Jobs whose time is over leave their building's queue and bring what was
  // paid for (world/economy.cpp): a worker idle in the castle's village, a
  // settler ready in the castle, a troop beside the building, a technology
  // known in the castle. Each owner online gets the new player record.
  Outbox jobsDoneL();
  // The same for one building, its changes added to changed and its owner
  // to owners; whether any job was over. An order that rewrites a queue
  // calls it first, so that no finished job is dropped unpaid.
  bool deliverJobsL(const std::string& world, std::uint64_t building, std::vector<Changed>& changed,
                    std::set<std::uint64_t>& owners);
  // deliverJobsL for one building, with those who see it and its owner told
  // (posted to the io thread, after the answer being made).
  void deliverJobsNowL(const std::string& world, std::uint64_t building);
  // Each collection pays what the player's sites make in one interval of
  // "payout_every_s", bounded by storage (world/economy.cpp); each owner online
  // gets the new record.
  Outbox payoutsDueL();
  // The last collection paid, by world and account (payoutsDueL).
  std::map<std::pair<std::string, std::uint64_t>, std::int64_t> paidThrough;
  // The player records of owners, to their open sockets.
  Outbox recordsToL(const std::string& world, const std::set<std::uint64_t>& owners);
  // Runs change, then tells every socket of the world whose sight it changed
  // the new vision and the entities it now sees or no longer sees.
  Outbox sightShiftL(const std::string& world, const std::function<void()>& change);
  bool applyChangeL(const std::string& world, const std::string& kind, const nlohmann::json& entity, Changed& out);
  WorldMap& mapOf(const std::string& world);
  // Founds a new player's castle of its race (world/zones.cpp): in its castle
  // area of a start zone, or near the map's middle in a world without zones,
  // on the nearest free cell (nothing on it or around it, no other castle
  // within two castle radii). The cell, or none when the world knows no castle
  // of that race or has no room.
  std::optional<std::pair<int, int>> foundCastleL(const std::string& world, const JoinZone* zone,
                                                  std::optional<std::pair<int, int>> area, std::uint64_t owner,
                                                  int race);
  // The cell where a castle goes for that castle area of the zone (see
  // foundCastleL), or none when the map has no room; ignore names a castle
  // whose own cells and area's buildings count as free (it is moving).
  std::optional<std::pair<int, int>> castleSiteL(const std::string& world, const JoinZone* zone,
                                                 std::optional<std::pair<int, int>> area, std::uint64_t ignore);
  int castleRadiusL(const std::string& world) const;
  // Whether e moves along with the castle (its owner's building in its area).
  bool movesWithL(const WorldMap& m, const nlohmann::json& e, std::uint64_t castle, int radius) const;
  // The empire of a player of the world: its player record's "empire", else
  // what the start-zone fixture says; empty for none.
  std::string empireOfL(const std::string& world, std::uint64_t account) const;
  // The castle type of a race in the world: the catalog's, else the map's
  // castle types in ascending order; none when the world knows no castles.
  std::optional<std::int64_t> castleTypeL(const std::string& world, int race);
  // The rule book as the world publishes it (the fixture with the world's own
  // rules laid over it); an empty object without one.
  nlohmann::json bookOfL(const std::string& world) const;
  // The players the world knows: its player records and the holders of its
  // castle areas; 0 when it knows none.
  int playerCountL(const std::string& world) const;
  // Sends each message on the io thread (dispatch) or from another thread (post).
  void dispatch(const Outbox& out);
  void post(Outbox out);
  // Runs the journeys' clock on the io thread.
  void tick();

  // The "minimap" order of an account that sees sight (world/minimap.cpp; `mu`
  // held): its data, or a refusal's code and message for bad input.
  struct MinimapAnswer {
    nlohmann::json data;
    std::string code, message;
  };
  // The side panel's, staff menu's and empire marks' orders (world/panel.cpp;
  // `mu` held): "set_fold", "reports", "empire_log_seen". handled false for
  // any other op; else the data, or a refusal's code and message.
  struct PanelAnswer {
    bool handled = false;
    nlohmann::json data;
    std::string code, message;
    std::vector<Changed> changed;  // entity changes, told to those who see them after the answer
    bool changedFirst = false;     // ... or just before it
    // The refusal of an order whose field has the wrong kind (badField).
    static PanelAnswer malformed(std::string message) { return {true, nullptr, "bad_request", std::move(message), {}}; }
  };
  PanelAnswer panelOpL(const Sock& s, const std::string& op, const nlohmann::json& order);

  // ---- the empires (world/empire.cpp; `mu` held) ----
  struct EmpireMember {
    std::uint64_t player = 0;
    std::string powers;  // letters of IDKRFPXBTGM
    std::string handle;     // the fixture's name and development of a member
    std::int64_t score = 0;  // without a player record (directory fillers)
  };
  struct EmpireInvite {
    std::uint64_t player = 0;
    std::string sender;
    std::int64_t at = 0;  // Unix seconds
  };
  struct Empire {
    std::uint32_t number = 0;
    std::string name, tag, message, profile;
    bool priv = false;
    std::uint64_t leader = 0;
    std::int64_t power = 0;
    std::vector<EmpireMember> roster;  // in joining order
    std::vector<EmpireInvite> invites;
    nlohmann::json log = nlohmann::json::array();      // newest first: {at (s), text}
    nlohmann::json changes = nlohmann::json::array();  // {at (ms), kind, who}
  };
  struct EmpireBook {
    bool seeded = false;
    std::vector<Empire> list;
    std::uint32_t next = 1;
    std::map<std::uint64_t, std::int64_t> leftAt;  // when a player last left or was removed (ms)
  };
  std::map<std::string, EmpireBook> empireBooks;  // by world, seeded at first use
  EmpireBook& empireBookL(const std::string& world);
  Empire* empireOfPlayerL(const std::string& world, std::uint64_t player);
  std::string empHandleL(const std::string& world, std::uint64_t player) const;  // "player<id>" when unknown
  // A change of this kind and a log line (the members' records learn of it).
  void empireNoteL(const std::string& world, Empire& e, std::int64_t kind, std::uint64_t who, const std::string& text);
  // The player's record names the empire by its tag (empty: none) and counts the invitations.
  void empireJoinL(const std::string& world, std::uint64_t player, const std::string& name);
  void empireInvitesCountL(const std::string& world, std::uint64_t player);
  nlohmann::json empireReplyL(const std::string& world, std::uint64_t player);
  // The empire's buildings reply as the world holds it, seeded from the map
  // fixture's "empire_buildings" by the tag the members' records hold
  // ("enabled" false without one).
  std::map<std::pair<std::string, std::string>, nlohmann::json> empireBlds;  // by world and tag
  nlohmann::json& empireBldL(const std::string& world, const std::string& empire);
  std::uint64_t nextStructure = 9100;
  // The structure actions: rebuild, promote, abandon, found_hq, found_outpost.
  std::optional<HttpResponse> empireStructureL(const HttpRequest& req, const std::string& world,
                                               const std::string& action, const nlohmann::json& body, Empire& e,
                                               std::uint64_t who);
  // "build": an empire building on a free cell of a standing structure's area, paid from the pool.
  std::optional<HttpResponse> empireBuildL(const HttpRequest& req, const std::string& world, const nlohmann::json& body,
                                           Empire& e, std::uint64_t who);
  // GET "/api/empire" and the POST actions; none for another route.
  std::optional<HttpResponse> empireRouteL(const HttpRequest& req, const std::string& world, const std::string& route,
                                           const WorldAccount& who);
  // The directory of open empires and an empire's public profile, GET
  // "/api/empires" and "/api/empires/{tag}" (world/empires.cpp; `mu` held).
  // "tax" {resource, gradual, pct}: the leader or letter T; a whole pct 0 to "tax_max" (world/empires.cpp).
  // The heroes' and sites' actions (world/empire_heroes.cpp): workers,
  // train_hero, hero_attack, spawn_hero, donate_xp; none for another action.
  std::optional<HttpResponse> empireHeroesL(const HttpRequest& req, const std::string& world, const std::string& action,
                                            const nlohmann::json& body, Empire& e, std::uint64_t who);
  HttpResponse empireTaxL(const HttpRequest& req, const std::string& world, const nlohmann::json& body, Empire& e,
                          std::uint64_t who);
  std::optional<HttpResponse> empiresRouteL(const HttpRequest& req, const std::string& world, const std::string& route,
                                            const WorldAccount& who);
  // A member as every empire reply tells it: the player record's name and
  // development where the player plays here, else the fixture's own; the
  // empire's development is the sum of its members'.
  std::string empMemberNameL(const std::string& world, const EmpireMember& m) const;
  std::int64_t empMemberScoreL(const std::string& world, const EmpireMember& m) const;
  std::string empLeaderNameL(const std::string& world, const Empire& e) const;  // empty: no leader on the roster
  std::int64_t empScoreL(const std::string& world, const Empire& e) const;
  // ---- diplomacy, pacts, marks and the pool's income (world/empire_dip.cpp; `mu` held) ----
  struct EmpirePact {
    std::uint32_t id = 0;
    std::string kind, sender;  // "alliance" or "nap"; the proposing empire's tag
    bool forming = false;      // until every invited empire has answered
    struct Member {
      std::uint32_t empire = 0;
      std::int64_t leavingUntil = 0;  // ms; 0 while staying
    };
    struct Invite {
      std::uint32_t empire = 0;
      std::set<std::uint32_t> approved;  // the members that approved it
    };
    std::vector<Member> members;
    std::vector<Invite> invites;
  };
  struct DiplomacyBook {
    bool seeded = false;
    std::set<std::pair<std::uint32_t, std::uint32_t>> wars;  // (declaring, declared on), by empire number
    std::set<std::uint32_t> noWar;                           // under protection from declarations
    std::vector<EmpirePact> pacts;
    std::map<std::uint32_t, std::map<std::uint32_t, std::string>> marks;  // empire -> marked empire -> mark
    std::uint32_t nextPact = 23500;
  };
  std::map<std::string, DiplomacyBook> diplomacyBooks;  // by world, seeded from the fixture's "diplomacy"
  std::map<std::pair<std::string, std::string>, std::int64_t> collectedAt;  // the pool's last cycle, by world and tag
  DiplomacyBook& diplomacyBookL(const std::string& world);
  // Notice served ends a membership; a pact of one member ends.
  void diplomacyTickL(const std::string& world);
  // A disbanded empire's diplomacy ends with it: its wars both ways, its
  // protection, its places in pacts (a pact it leaves with one member ends),
  // its invitations and approvals, its marks, the marks on it and its forums.
  void empireGoneL(const std::string& world, const Empire& e);
  const Empire* empireByNumberL(const std::string& world, std::uint32_t number);
  // "self", "alliance", "nap", "war", "at_war_with_us" or "" as mine sees other.
  std::string empireRelationL(const std::string& world, const Empire* mine, const Empire& other);
  std::string empireMarkOnL(const std::string& world, const Empire* mine, const Empire& other);  // "none" for none
  bool playerMarkLockedL(const std::string& world, std::uint64_t asker, std::uint64_t target);
  // The reply's "diplomacy", "at_war_with_us", "pacts", "pact_offers" and "marks" of e.
  void empireDiplomacyReplyL(const std::string& world, const Empire& e, nlohmann::json& out);
  // "relation", "pact/*" and "mark" (letter D); none for another action.
  std::optional<HttpResponse> empireDiplomacyRouteL(const HttpRequest& req, const std::string& world,
                                                    const std::string& route, const WorldAccount& who);
  // The pool's worker and tax income, added once for every whole cycle since the last.
  void empireCollectL(const std::string& world, const std::string& tag);
  // ---- the gates, bunkers, towers and areas (world/empire_structures.cpp; `mu` held) ----
  // GET "/api/empire/areas" and the actions of the gate, the bunker and the tower; none for another route.
  std::optional<HttpResponse> empireStructuresL(const HttpRequest& req, const std::string& world,
                                                const std::string& route, const WorldAccount& who);
  nlohmann::json empireAreasL(const std::string& world, std::uint64_t asker);
  // Charges the towers' upkeep that is due; a tower the pool cannot pay stops looking.
  Outbox settleTowersL(const std::string& world, Empire& e);
  // A tower's square shown to (or, without area, taken from) every member.
  Outbox towerSightL(const std::string& world, const Empire& e, std::uint64_t tower, std::optional<Rect> area);
  // The empire's buildings reply, GET "/api/empire/buildings" (world/empire_buildings.cpp; `mu` held).
  std::optional<HttpResponse> empireBuildingsRouteL(const HttpRequest& req, const std::string& world,
                                                    const std::string& route, const WorldAccount& who);
  // The empire forum's unread count, GET "/api/forum" (world/panel.cpp; `mu` held).
  std::optional<HttpResponse> forumRouteL(const HttpRequest& req, const std::string& world, const std::string& route,
                                          const WorldAccount& who);
  // The store's and the quests' orders (world/store.cpp; `mu` held, and the
  // login side's lock taken inside it, never the other way round):
  // "inventory", "quests", "quest_claim", "daily", "daily_claim" and
  // "daily_claim_all". handled false for any other op.
  PanelAnswer storeOpL(const Sock& s, const std::string& op, const nlohmann::json& order);
  PanelAnswer rewardOpL(const Sock& s, const std::string& op, const nlohmann::json& order);
  // "world_events", "world_event_boards", "event_rewards", "event_claim",
  // "packs", "pack_claim" and "apoc_state" (`mu` held); handled false for any other op.
  PanelAnswer eventsOpL(const Sock& s, const std::string& op, const nlohmann::json& order);
  // ---- economy: the empire events (world/empire_events.cpp; `mu` held) ----
  // "invasion_state", "hill_state", "endworld_state", "invasion_relic" and
  // "invasion_bunker"; handled false for any other op.
  PanelAnswer empireEventsOpL(const Sock& s, const std::string& op, const nlohmann::json& order);
  nlohmann::json invasionOfL(const std::string& world, const std::string& empire);
  std::map<std::pair<std::string, std::string>, nlohmann::json> empireEvents;  // by world and kind
  struct InvasionPlaced {
    std::optional<std::pair<std::int64_t, std::int64_t>> relic;
    std::vector<std::pair<std::int64_t, std::int64_t>> bunkers;
  };
  std::map<std::pair<std::string, std::string>, InvasionPlaced> invasionPlaced;  // by world and empire
  // The economy routes (world/empire_economy.cpp; `mu` held): "upgrade",
  // "workers", "research", "return", "donate" and GET "donate_info"; none for
  // another route. The fixture's economy patched into a fresh buildings
  // reply; the area that takes donations; the "admin_pool" order.
  std::optional<HttpResponse> empireEconomyRouteL(const HttpRequest& req, const std::string& world,
                                                  const std::string& route, const WorldAccount& who);
  void empireEconomySeedL(const std::string& empire, nlohmann::json& out);
  nlohmann::json* empireDonateAreaL(const std::string& world, const std::string& empire);
  PanelAnswer empirePoolOpL(const Sock& s, const nlohmann::json& order);
  PanelAnswer empireResearchCancelL(const Sock& s, const nlohmann::json& order);  // "cancel_queue" of an armory
  std::vector<nlohmann::json> poolChanges;  // every "admin_pool" done: world, empire, staff member, resources
  // "item_use" of a speed-up (world/speedup.cpp; `mu` held): handled false
  // for any other op or item. speedupLimitsL lowers an inventory item's uses
  // and minutes left by what the account used of them in this world.
  PanelAnswer speedupUseL(const Sock& s, const std::string& op, const nlohmann::json& order);
  void speedupLimitsL(const Sock& s, nlohmann::json& item) const;
  std::map<std::string, std::int64_t> worldSpeeds;  // worldSpeed's, before inventory.json's "world_speed"
  // Speed-up uses by world, account and item id, and minutes by world, account and category.
  std::map<std::tuple<std::string, std::uint64_t, std::string>, std::int64_t> speedupUses, speedupMinutes;
  // Held items used in a world (world/items.cpp; `mu` held): the Vision
  // Orb's "item_use", and the uses counted into an inventory item.
  PanelAnswer orbUseL(const Sock& s, const nlohmann::json& order);
  void countItemUsesL(const Sock& s, nlohmann::json& item);
  // Staff grants of items ("admin_item") and the items a staff viewer sees
  // on a profile (world/items.cpp; `mu` held).
  PanelAnswer adminItemL(const Sock& s, const nlohmann::json& order);
  nlohmann::json profileItemsL(const Sock& s, std::uint64_t account);
  std::vector<nlohmann::json> staffItemLog;
  std::map<std::pair<std::string, std::uint64_t>, std::map<std::string, std::int64_t>> itemUses;
  MinimapAnswer minimapL(const std::string& world, std::uint64_t account, const std::vector<Rect>& sight, bool fogOff,
                         const nlohmann::json& order);

  // The "village_overview" order (world/village.cpp; `mu` held): the rows of
  // one of the asker's castles, or a refusal. The fixture's timers count from
  // the world's first overview (villageEpoch, by world).
  struct VillageAnswer {
    nlohmann::json data;
    std::string code, message;
  };
  VillageAnswer villageL(const std::string& world, std::uint64_t account, const nlohmann::json& order);
  std::map<std::string, std::int64_t> villageEpoch;

  // Announced restarts by world (world/restart.cpp; `mu` held): the player
  // record "me" carries them with the server's clock of the moment.
  struct Restart {
    std::int64_t atMs = 0;
    std::string kind;
  };
  std::map<std::string, Restart> restarts;
  nlohmann::json meRecordL(const std::string& world, std::uint64_t account) const;
  // The payout and hunger fields of a record on the peer's clock (world/economy.cpp).
  void economyFieldsL(nlohmann::json& rec) const;
  // Research on the peer's clock (world/research.cpp; `mu` held): the
  // "research" order, the record's "castle_techs", research whose time has
  // come made done, and the helpers they share.
  std::optional<Outbox> researchOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                       const nlohmann::json& m);
  void researchFieldsL(const std::string& world, std::uint64_t account, nlohmann::json& rec) const;
  std::vector<Changed> settleResearchL(const std::string& world);
  // Makes an armory's research done up to now (into the castle's lists when given); whether anything was.
  bool settleArmory(nlohmann::json& armory, nlohmann::json* castle, std::int64_t now) const;
  const nlohmann::json* techOfL(std::int64_t type) const;
  std::optional<std::uint64_t> castleOfL(const std::string& world, std::int64_t owner, std::int64_t x,
                                         std::int64_t y) const;
  // An armory's research as queue rows, the running one first: {"kind":
  // "research", "type", "ready_at", "cost"}, each ending its own time after
  // the one before it; what is done by now is left out.
  nlohmann::json researchRows(const nlohmann::json& armory, std::int64_t now) const;
  // Takes the armory's research that ends at readyAt out: behind a running
  // one the next starts now, behind a waiting one the rest move up; the
  // castle stops listing it and refund holds its cost. Research done by now
  // is settled first (those changes join changes too). False when none of
  // the armory's research ends then.
  bool cancelResearchL(const std::string& world, std::uint64_t armory, std::int64_t readyAt, nlohmann::json& refund,
                       std::vector<Changed>& changes);
  // "cancel_queue" (world/economy.cpp); none for any other op.
  std::optional<Outbox> economyOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                      const nlohmann::json& m);

  // ---- go-to, saved places and the notice log (world/nav.cpp; `mu` held) ----
  struct SavedPlace {
    std::uint64_t id = 0;
    std::int64_t x = 0, y = 0;
    std::string name;
  };
  std::map<std::pair<std::string, std::uint64_t>, std::vector<SavedPlace>> savedPlaces;  // by world and account
  std::uint64_t nextPlace = 1;
  std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> noticeReadTo;  // by world and account
  std::set<std::string> holdOps;  // the next order of each op is answered only on release
  Outbox heldAnswers;
  // The fixture's "nav_players": members merged over the players' records.
  bool seedNavL(const nlohmann::json& j, const std::string& world, std::string& why);
  // One of these orders of socket s: its answer; none for another op.
  struct NavAnswer {
    nlohmann::json data;
    std::string code, message;
  };
  std::optional<NavAnswer> navOpL(const Sock& s, const WorldMap& map, const std::string& op, const nlohmann::json& order);
  // Troops on their way and relations (world/markers.cpp; `mu` held): the
  // answer to "marker", "cancel_move_info", "cancel_move", "admin_finish" and
  // "relations"; none for any other op. Relations come from the seeded
  // fixture's "relations" (asker -> owner -> word), by world; relationExtra
  // is merged into every "relations" answer (scripted); rulesOver is laid
  // over the published rule book, by world.
  std::optional<Outbox> markerOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                     const nlohmann::json& m);
  // The action column's orders (world/orders.cpp; `mu` held): "queue",
  // "upgrade", "train_worker", "train_settler", "workers", "train" and
  // "activity"; none for any other op. activityLogs keeps what the orders
  // did, by world and entity, newest last; activityKept off answers every
  // log with "enabled" false.
  std::optional<Outbox> queueOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                    const nlohmann::json& m);
  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::pair<std::int64_t, std::string>>> activityLogs;
  // Adds a line to a thing's activity log, keeping only the latest (world/orders.cpp).
  void noteActivityL(const std::string& world, std::uint64_t entity, std::string text);
  bool activityKept = true;
  // Placing buildings and bunker timers (world/buildings.cpp; `mu` held):
  // "build", "bunker_info" and "admin_finish" with "text" "bunker"; none for
  // any other order. bunkerEpoch is when a world's bunkers last fired unless
  // one says otherwise ("fired_at"); bunkerFault the scripted answer fault.
  // Castle loyalty, the village record and the staff powers (world/staff.cpp;
  // `mu` held): "loyalty_info", "village_record", "admin_grant" and
  // "admin_finish" with "build", "research", "train" or "energy"; none for
  // any other order. loyaltyBook holds the seeded fixture's castles under
  // conquest by world and castle; trained what the "train" and
  // "train_settler" orders took, by world; startedAt the peer's start.
  std::optional<Outbox> staffOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                    const nlohmann::json& m);
  struct Loyalty {
    std::uint64_t holder = 0, reservedFor = 0;
    std::int64_t loyalty = 0, max = 0, regrowAt = 0, fullAt = 0, openAt = 0, reservedUntil = 0;
    double perHour = 0;
  };
  std::map<std::string, std::map<std::uint64_t, Loyalty>> loyaltyBook;
  void seedLoyalty(const nlohmann::json& j, const std::string& world);
  struct Trained {
    std::int64_t owner = 0;
    std::uint64_t castle = 0;
    std::int64_t at = 0, type = 0, tier = 0;
    std::string name, cls;
    bool king = false, thief = false, settler = false;
  };
  std::map<std::string, std::vector<Trained>> trained;
  // Counts a troop (unit) or, with none, a settler trained at the building.
  void trainedL(const std::string& world, std::int64_t owner, const nlohmann::json& building,
                const nlohmann::json* unit, std::int64_t tier);
  std::int64_t startedAt = 0;
  std::optional<Outbox> buildingOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                       const nlohmann::json& m);
  std::map<std::string, std::int64_t> bunkerEpoch;
  std::string bunkerFault;
  std::string relationL(const std::string& world, std::uint64_t asker, std::uint64_t owner) const;
  // Whether the socket's player sees the entity now (world/map.cpp).
  bool seesL(const WorldMap& map, const Sock& s, const nlohmann::json& e) const;
  std::map<std::string, std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>> relations;
  nlohmann::json relationExtra = nlohmann::json::object();
  std::map<std::string, nlohmann::json> rulesOver;
  // Attacks, moves, demolishing and the keeper ritual (world/attack.cpp; `mu`
  // held): the answer to "attack_check", "attack", "move_options",
  // "demolish_info", "demolish", "keeper_info" and "keeper_sacrifice"; none
  // for any other op. moveRefusalL is the refusal of a "move" whose path runs
  // a risk not confirmed, or a teleport without a teleporter; none when it
  // may go.
  std::optional<Outbox> attackOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                     const nlohmann::json& m);
  std::optional<Outbox> moveRefusalL(std::uint64_t sid, const Sock& s, const WorldMap& map, const nlohmann::json& unit,
                                     const nlohmann::json& id, const nlohmann::json& m, int tx, int ty);
  std::optional<std::string> moveRiskAtL(const std::string& world, const WorldMap& map, std::int64_t owner, int x, int y,
                                         const std::string& kind) const;
  bool hasTeleporterL(const WorldMap& map, std::int64_t owner) const;
  // Whether a keeper's ritual that has not failed yet is bound to the gate.
  bool ritualGateL(const std::string& world, std::int64_t gate, std::int64_t now) const;
  nlohmann::json demolishQuoteL(const std::string& world, const nlohmann::json& me, const nlohmann::json& b,
                                const std::string& role, std::int64_t now) const;
  std::string roleOfL(std::int64_t type) const;
  nlohmann::json costOfL(std::int64_t type) const;
  // The cells a unit's attack reaches: its rule's "range" (1 at least), and
  // for a laboratory unit "range_per_level" for each level above the first.
  std::int64_t unitReachL(const std::string& world, const nlohmann::json& unit) const;
  // A keeper's ritual by keeper id: charges, the bound gate, the next
  // sacrifice's earliest time and its deadline (the world's clock, ms).
  struct ritual {
    std::string world;
    std::int64_t charges = 0, gate = 0, nextAt = 0, failAt = 0;
    std::vector<bool> done;
  };
  std::map<std::uint64_t, ritual> rituals;
  // The army's orders (world/army.cpp; `mu` held): "deaths", "death_remove",
  // "death_clear", "promote", "pool_state", "pool_spawn", "spawn_stored",
  // "potion" and "combat_sim"; none for any other op. Each player's deaths
  // and pool are seeded from the map fixture's "army" on first use.
  std::optional<Outbox> armyOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                   const nlohmann::json& m);
  struct ArmyBook {
    nlohmann::json deaths = nlohmann::json::array();
    nlohmann::json pool;
  };
  std::map<std::pair<std::string, std::uint64_t>, ArmyBook> armyBooks;  // by world and account
  ArmyBook& armySeededL(const std::string& world, std::uint64_t account);
  // The account's finished buildings that train the unit type: {"id", "name", "x", "y"}.
  nlohmann::json poolTrainersL(const std::string& world, std::uint64_t account, std::int64_t type);
  // One side of a blow and the blow the peer's rule gives (the report's "fight").
  struct BlowSide {
    std::string name, cls;
    std::int64_t race = 0, hp = 0, attack = 0, defense = 0, level = 1, energyCost = 0;
    bool hero = false, neutral = false, building = false;
  };
  struct Blow {
    nlohmann::json fight = nlohmann::json::object();
    std::int64_t damage = 1, blows = 1;
  };
  Blow blowL(const std::string& world, const BlowSide& a, const BlowSide& d) const;
  // A unit of that type (its hit points from the entity when one is given).
  BlowSide unitSideL(const nlohmann::json& e, std::int64_t type, std::int64_t level) const;
  nlohmann::json catalogObjectL(std::int64_t type) const;
  // The scripted faults of the next "minimap" answers, and the answers kept
  // back while held (world/minimap.cpp).
  std::string mmFault;
  int mmFaultTimes = 0;
  bool mmHolding = false;
  Outbox mmHeld;
  // Spoils data as the fault due says (taken); `mu` held.
  void minimapFaultL(nlohmann::json& data);

  // ---- terrain cell actions and troop transport (world/terrain.cpp, world/transport.cpp; `mu` held) ----
  // "terrain_info" and "terrain"; none for any other op.
  std::optional<Outbox> terrainOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                      const nlohmann::json& m);
  // What was changed in one castle's area, by world and castle id.
  struct TerrainBook {
    std::vector<std::pair<std::int64_t, std::int64_t>> dug, cleared, backfilled;
    std::vector<std::pair<std::int64_t, std::int64_t>> backDug;  // backfilled cells that were dug
  };
  std::map<std::pair<std::string, std::uint64_t>, TerrainBook> terrainBooks;
  TerrainBook& terrainBookL(const std::string& world, std::uint64_t castle);
  // ---- the chat (world/chat.cpp; `mu` held) ----
  // One stored line: the message as clients get it, and what decides who
  // reads it (its channel, sender, recipient, zone and empire).
  struct ChatLine {
    nlohmann::json msg;
    std::string channel, empire;
    std::uint64_t from = 0, to = 0;
    int zone = 0;
    bool deleted = false;
  };
  struct ChatBook {
    std::vector<ChatLine> lines;  // oldest first
    bool seeded = false;          // the fixture's history was added
  };
  std::map<std::string, ChatBook> chats;  // by world
  // The welcome message of each world that has one, and the count that
  // makes every change's hash new.
  struct WelcomeDoc {
    std::string text, hash, by;
    std::int64_t at = 0;
  };
  std::map<std::string, WelcomeDoc> welcomes;
  std::uint64_t welcomeChanges = 0;
  // The pictures staff uploaded for the welcome message, by world and id,
  // and what a world's pictures may take in all ("max_bytes").
  struct StoredPic {
    std::string bytes, type;
    int w = 0, h = 0;
  };
  std::map<std::string, std::map<std::string, StoredPic>> pics;
  std::uint64_t picSeq = 0;
  std::size_t picMaxBytes = 2u << 20;
  std::uint64_t nextChat = 5000;
  nlohmann::json chatReports = nlohmann::json::array();  // every "report" filed: its own fields, "by" and "world"
  // A sent line: the stored message and the pushes to its readers, or a refusal.
  struct ChatSent {
    nlohmann::json msg;
    Outbox pushes;
    std::string code, message;
  };
  const nlohmann::json& chatRulesL() const;  // the map fixture's "chat"
  ChatBook& chatBookL(const std::string& world);
  std::string handleOfL(const std::string& world, std::uint64_t account) const;
  std::uint64_t accountOfHandleL(const std::string& world, const std::string& handle) const;  // any case; 0: none
  std::vector<int> chatZonesL(const std::string& world, std::uint64_t account) const;  // its castles' zones
  bool chatStaffL(const std::string& world, const WorldAccount& who) const;            // a moderator here
  // Whether the account reads the line (who: its rights; null: none).
  bool chatReadsL(const std::string& world, std::uint64_t account, const WorldAccount* who, const ChatLine& l) const;
  // ":name:" of the world's named emoji as U+E000 name U+E001; code set for a
  // premium emoji of a sender who is no member.
  std::string chatEncodeL(const std::string& text, bool member, std::string& code) const;
  ChatSent chatSendL(const std::string& world, std::uint64_t account, const WorldAccount& who, const nlohmann::json& m);
  // "chat", "chat_names", "chat_delete" and "report"; none for any other op.
  std::optional<Outbox> chatOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                   const nlohmann::json& m);
  // ---- the empire forums (world/forum.cpp; `mu` held) ----
  struct ForumEntry {
    std::uint64_t id = 0, parent = 0;  // parent 0: the empire's top level
    std::string title, desc;
  };
  struct ForumTopic {
    std::uint64_t id = 0, forum = 0;
    std::string title, desc;
    std::uint64_t author = 0;
    std::int64_t created = 0;
    bool sticky = false, locked = false;
    std::string stickyBy, lockedBy;
    std::int64_t stickyAt = 0, lockedAt = 0;
    std::set<std::uint64_t> readBy;  // the members who read it since its last post
  };
  struct ForumPost {
    std::uint64_t id = 0, topic = 0, author = 0;
    std::string body;
    std::int64_t created = 0, edited = 0;
    bool first = false, removed = false, removedMod = false;
    std::string removedBy;
    std::int64_t removedAt = 0;
  };
  struct ForumBook {
    std::vector<ForumEntry> forums;
    std::vector<ForumTopic> topics;
    std::vector<ForumPost> posts;  // oldest first
    std::vector<nlohmann::json> log;  // oldest first
    bool seeded = false;
  };
  std::map<std::pair<std::string, std::string>, ForumBook> forums;  // by world and empire
  std::uint64_t nextForumId = 60001;
  ForumBook& forumBookL(const std::string& world, const std::string& empire);
  // ---- request scripts (world/forum.cpp): answers kept back, refusals ----
  struct RouteScript {
    // A route ending in "/" is a prefix ("/api/forum/topic/" for any topic);
    // any other must be the request's path after the world ("/api/empire").
    std::string route, method;  // an empty method: any
    int times = 1;
    int status = 0;  // refusals: the answer's status, code and message
    std::string code, message;
  };
  std::vector<RouteScript> routeHolds, routeRefusals;  // `mu`
  // The answers kept back, oldest first, each writing its answer on the io thread (`mu`).
  std::vector<std::function<void()>> heldHttp;
  // The script of this route and method due now, taken; none when none is.
  std::optional<RouteScript> takeRouteScriptL(std::vector<RouteScript>& list, const std::string& route,
                                              const HttpRequest& req);
  // Whether the request's answer is to be kept back until releaseRoutes.
  bool takeHold(const HttpRequest& req);
  void keepBack(std::function<void()> answer);
  // ---- the mail (world/mail.cpp; `mu` held) ----
  // One copy of a message, owned by one player in one box; a sent copy's
  // pair is the receiver's copy, whose reading it shows.
  struct MailCopy {
    std::uint64_t id = 0, owner = 0, pair = 0;
    std::string box;  // "inbox" or "sent"
    nlohmann::json msg;
    bool deleted = false;
  };
  struct MailBook {
    std::vector<MailCopy> copies;
    std::map<std::uint64_t, std::set<std::uint64_t>> blocks;  // who blocks whom
    bool seeded = false;
  };
  mutable std::map<std::string, MailBook> mails;  // by world, seeded at first use
  mutable std::uint64_t nextMailCopy = 7001;
  MailBook& mailBookL(const std::string& world) const;
  std::int64_t mailUnreadL(const std::string& world, std::uint64_t account) const;  // "unread_messages"
  // The account's rank in its empire for the mail ("leader", "officer",
  // "member"); empty outside an empire.
  std::string mailRankL(const std::string& world, std::uint64_t account) const;
  // Why a title and text may not go out ("empty", "too_long", "mail_link",
  // "profanity"); empty when they may.
  std::string mailRefusalL(const std::string& title, const std::string& body) const;
  void mailDeliverL(const std::string& world, std::uint64_t from, std::uint64_t to, nlohmann::json msg, bool keepSent);
  // Every "/api/messages" route; none for another route.
  std::optional<HttpResponse> mailRouteL(const HttpRequest& req, const std::string& world, const std::string& route,
                                         const WorldAccount& who);
  // "announce"; none for any other op.
  std::optional<Outbox> mailOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                   const nlohmann::json& m);
  // "welcome" and "welcome_set" (world/welcome.cpp); none for any other op.
  std::optional<Outbox> welcomeOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                      const nlohmann::json& m);
  void putWelcomeL(const std::string& world, const std::string& text, const std::string& by);
  // "tutorial", "tutorial_do", "tutorial_spot", "tutorial_train" and
  // "tutorial_ruined" (world/tutorial.cpp); none for any other op.
  std::optional<Outbox> tutorialOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                       const nlohmann::json& id, const nlohmann::json& m);
  // Nothing but a reservation stands on the cell, which lies on the map.
  bool tutorialCellFreeL(const WorldMap& map, std::int64_t x, std::int64_t y) const;
  // What a building of role placed at x, y earns from its cell: the nodes of
  // its production site on the eight cells round it, and water within the
  // rule book's reach when the role takes the water bonus. The tutorial's
  // spot promises it and "build" writes it on the building ("bonus", "water").
  struct siteBonus {
    std::int64_t nodes = 0;
    bool water = false;
  };
  siteBonus siteBonusL(const WorldMap& map, const nlohmann::json& book, const std::string& role, std::int64_t x,
                       std::int64_t y) const;
  // The tutorial builds this role free and at once: it runs, the role is the
  // race's military building, and the player owns none. (The resource
  // buildings of the lesson are free through the rule book's free first
  // builds, which the client reads, so its build menu shows the same price.)
  bool tutorialFreeBuildL(const std::string& world, std::uint64_t account, const std::string& role);
  std::vector<std::pair<std::uint64_t, std::string>> tutorialDone;  // every "tutorial_do" taken
  // "/api/images": the list with "in_use", the upload, DELETE of one and the
  // prune, for staffReader only; GET of one picture for every player
  // (world/images.cpp). None for a route that is not a picture route.
  std::optional<HttpResponse> imagesRouteL(const HttpRequest& req, std::string_view route, const std::string& world,
                                           const WorldAccount& who);
  // GET "/api/chat/zones", "/api/chat/conversations" and "/api/chat/history".
  std::optional<HttpResponse> chatRouteL(const HttpRequest& req, const std::string& world, const std::string& route,
                                         const WorldAccount& who);
  // "transport", "transport_load" and "transport_unload"; none for any other op.
  std::optional<Outbox> transportOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                        const nlohmann::json& id, const nlohmann::json& m);
  // One transport's hold: the troops inside keep their entity records.
  struct Cargo {
    std::int64_t capacity = 0, range = 0;
    std::vector<nlohmann::json> troops;
  };
  std::map<std::pair<std::string, std::uint64_t>, Cargo> cargos;  // by world and transport id
  Cargo& cargoL(const std::string& world, std::uint64_t transport);
  // Whether a unit of that type may board a transport.
  bool boardsL(const std::string& world, std::int64_t type) const;
  // "item_use" of a Move Building item or a Terraform Tool (world/itemmove.cpp);
  // none for other items. Its change waits in pendingPush for the answer's
  // sender to push after the result.
  std::optional<PanelAnswer> itemMoveL(const Sock& s, const nlohmann::json& order);
  std::vector<Changed> pendingPush;
  // Whether the account may use one of the item now (its definition, count,
  // limit and uses left): an empty code when it may. itemUsedL counts one
  // use, lowers the count and gives the new inventory record.
  struct ItemCheck {
    std::string code, message;
  };
  ItemCheck itemCheckL(const Sock& s, const std::string& item);
  nlohmann::json itemUsedL(const Sock& s, const std::string& item);

  // ---- the staff tools inside a world (world/admin.cpp; `mu` held) ----
  // "admin_finish" with "text" "health", "admin_destroy_unit",
  // "admin_remove_nature", "admin_place_nature", "admin_takeover" and
  // "admin_release"; none for any other op. The rights are the dispatcher's.
  std::optional<Outbox> adminOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                    const nlohmann::json& m);

  // ---- settlers, castle relocation and the staff move (world/settlers.cpp; `mu` held) ----
  // "relocate_check", "settler_zones", "settler_areas", "send_settler" and
  // "admin_move"; none for any other op.
  std::optional<Outbox> settlerOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                      const nlohmann::json& m);
  // Why the castle's town may not move now (research in the castle; a
  // timer, queue or research in one of its buildings); empty when it may.
  std::string townBusyL(const std::string& world, const nlohmann::json& castle, int radius);
  // "item_use" of a Relocation Pack.
  PanelAnswer relocateUseL(const Sock& s, const nlohmann::json& order);
  // The castle area of castles founded or moved here: by world and castle id, (zone, col, row).
  std::map<std::pair<std::string, std::uint64_t>, std::tuple<int, int, int>> castleAreas;
  // How a relocation tells the moved castle ("", "late", "never") and what "late" holds back.
  std::string relocPush;
  Outbox relocHeld;
  // The market between players (world/market.cpp; `mu` held): the book,
  // seeded from the market fixture on first use, and its orders; none for
  // any other op.
  std::shared_ptr<struct MarketBook> market;
  void marketSeedL();
  // Rankings, profiles, reports and the staff's orders (world/profile.cpp;
  // `mu` held): the book of each world, the staff rights last seen per
  // account (a profile tells the asker the target's rank), the orders and
  // the HTTP routes; none for anything else.
  std::map<std::string, std::shared_ptr<struct ProfileBook>> profileBooks;
  std::map<std::uint64_t, WorldAccount> staffAccounts;
  ProfileBook& profileBookL(const std::string& world);
  nlohmann::json profileOfL(const Sock& s, std::uint64_t to);
  void staffWriteL(const Sock& s, const std::string& op, const nlohmann::json& order, bool ok);
  std::optional<Outbox> profileOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                      const nlohmann::json& m);
  std::optional<Outbox> profileOrderNowL(std::uint64_t sid, const Sock& s, const std::string& op,
                                         const nlohmann::json& id, const nlohmann::json& m);
  std::optional<Outbox> reportL(std::uint64_t sid, const Sock& s, const nlohmann::json& id, const nlohmann::json& m);
  // "streamer_links", "castle_name", "name_styles", "chat_color", "crown_show".
  std::optional<Outbox> styleOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                    const nlohmann::json& m);
  // The staff's report queue (world/reports.cpp): the rank of an account
  // here (0 without two-factor sign-in), the fixture's reports taken once,
  // and "reports", "report_context", "report_action", "chat_delete".
  int staffRankL(const WorldAccount& a, const std::string& world) const;
  void reportsSeedL(const std::string& world);
  std::optional<Outbox> reportsOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                      const nlohmann::json& m);
  // Sanctions, bans and the online list (world/moderation.cpp).
  void moderationSeedL(const std::string& world);
  nlohmann::json sanctionsOfL(const std::string& world, std::uint64_t to);
  nlohmann::json banOfL(const std::string& world, std::uint64_t to);
  std::optional<Outbox> moderationOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                         const nlohmann::json& id, const nlohmann::json& m);
  std::optional<HttpResponse> profileRouteL(const HttpRequest& req, const std::string& world, const std::string& route,
                                            const WorldAccount& who);
  std::optional<Outbox> marketOrderL(std::uint64_t sid, const Sock& s, const std::string& op, const nlohmann::json& id,
                                     const nlohmann::json& m);
};

// The "result" messages of the socket: an answer with data, a refusal (world/map.cpp).
std::string resultOk(const nlohmann::json& id, nlohmann::json data);
std::string refusal(const nlohmann::json& id, std::string_view code, std::string_view message);

// Starts serving one accepted connection (world/ws.cpp).
void serveConnection(WorldServer::Impl& w, wnet::ip::tcp::socket s);

// A text of Beast's (its own string view type) as a standard view.
template <class S>
std::string_view sv(const S& s) {
  return std::string_view(s.data(), s.size());
}

// JSON answers of the HTTP routes (world/server.cpp).
HttpResponse jsonReply(const HttpRequest& req, int status, const nlohmann::json& body);
HttpResponse refusal(const HttpRequest& req, int status, std::string_view code, std::string_view message);

// Members of a fixture or message (world/map.cpp): an integer, or none when
// absent or not an integer; a text, or empty.
std::optional<std::int64_t> intOf(const nlohmann::json& j, const char* key);
// An entity of a map fixture with its times written relative to the peer's
// start ("ready_in_s", "expose_in_s"; a move's "arrives_in_s" and
// "departed_s_ago") turned into server times, so that a construction due in
// hours and a trip half done read the same on every run (world/seeded.cpp).
void entityTimesFromNow(nlohmann::json& e, std::int64_t now);
// A cost object {food, iron, gold, wood} as those four amounts (missing or
// negative ones are 0); the shortfalls of a player's record against it in
// the order gold, wood, iron, food ("20 gold, 5 wood"; empty when paid); and
// the cost taken off the record (world/orders.cpp).
std::array<std::int64_t, 4> resourceCost(const nlohmann::json& c);
std::string resourceShortfall(const nlohmann::json& player, const std::array<std::int64_t, 4>& cost);
void debitResources(nlohmann::json& player, const std::array<std::int64_t, 4>& cost);
std::string textOf(const nlohmann::json& j, const char* key);
// The slot of the player's worker lists (food, iron, gold, wood) of a worker
// kind 1..4 (farmer, gold miner, iron miner, lumberjack); -1 for another.
int workerSlotOf(std::int64_t kind);
// A flag of a fixture or message: its value, or `otherwise` when absent or
// not true or false.
bool boolOf(const nlohmann::json& j, const char* key, bool otherwise = false);
// The kinds of an order's fields, for badField: a text, a whole number that
// fits 64 bits, true or false, an object, a list, or an id (a whole number
// of 0 or more, or one written in decimal digits as a text).
enum class Field { text, whole, flag, object, list, id };
// The sentence of a "bad_request" refusal for the first of `fields` that the
// order holds with another kind ("world: \"item\" is a text"), or empty
// when each is absent, null or of its kind. Every op checks its fields so
// before it reads them with textOf, intOf, boolOf and refOf.
std::string badField(const nlohmann::json& order, std::initializer_list<std::pair<const char*, Field>> fields);
// The number of an id field (Field::id), or 0 when it is absent or no id.
std::uint64_t refOf(const nlohmann::json& order, const char* key);
// The Unicode code points of a UTF-8 text (its bytes that start one).
std::size_t codePoints(std::string_view s);
// The one staff check of every staff op, as the client offers the staff
// powers: two-factor sign-in, and a super administrator or a role level in
// the world of at least `level` (exactly `level` when `exactly`);
// kSuperAdminOnly asks for a super administrator.
inline constexpr int kSuperAdminOnly = 1 << 30;
bool staffMay(const WorldAccount& who, const std::string& world, int level, bool exactly = false);
// Staff who may read logs and edit the welcome message here: two-factor
// sign-in, and super administrators or exactly role level 2 in the world.
bool staffReader(const WorldAccount& who, const std::string& world);
// A web address however it is written (world/chat.cpp).
bool textHasLink(const std::string& text);
// A fixture file that may be absent: none when it is; false with `error` set
// (in the start's own words) when it is there but not a JSON object.
bool readFixture(const std::string& file, std::optional<nlohmann::json>& out, std::string& error);
// The map fixture's extra members (panels, empire marks, ritual rules), read
// once per file; an empty object when the file is absent or unreadable.
const nlohmann::json& mapFixtureExtras(const std::string& file);
// Member key of a fixture object, or null when j is no object or lacks it.
const nlohmann::json& memberOf(const nlohmann::json& j, const char* key);

// The path of target, without its query.
std::string_view pathOf(std::string_view target);
// The value of key in target's query, percent-decoded; empty when absent.
std::string queryValue(std::string_view target, std::string_view key);

}  // namespace qm::peer
