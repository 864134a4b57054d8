// Records of what the account keeps across worlds: the account mailbox and
// its rewards, finished ("old") worlds, the final leaderboards of a finished
// world, a world's event leaderboards, and the account-wide Vodu Zivaruruv
// record with its town. The endpoints are methods of Client (client.h);
// their bodies are in mailbox.cpp.
//
// Times are Unix milliseconds (64-bit). Every member of a reply is optional:
// a missing one, or one of the wrong JSON type, leaves the zero value.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/auth/client.h"

namespace qm::auth {

// What a mail gives when claimed.
struct MailReward {
  std::int64_t QMC = 0;
  std::map<std::string, int> Items;  // item identifier -> count
  int AccountMonths = 0;
  int WorldMonths = 0;  // shown as the item "world_membership"
};

struct MailLink {
  std::string Kind;
  std::string World;
  std::string Board;
  std::string Label;
};

struct Mail {
  std::string ID;
  std::int64_t At = 0;  // when it was sent
  std::string Title;
  std::string Text;
  MailReward Reward;
  std::vector<std::string> ItemNames;  // display names of the reward's items
  bool Read = false;
  bool Claimed = false;
  bool Claimable = false;  // the reward can be claimed now
  std::int64_t ReadAt = 0;     // when it was first read; 0 while unread
  std::int64_t ClaimedAt = 0;  // when its reward was claimed; 0 while not
  std::optional<MailLink> Link;
  std::string For;
  std::map<std::string, std::string> Names;
};

struct Mailbox {
  std::vector<Mail> Mails;
  int Unread = 0;
  int Unclaimed = 0;
};

// The account's mail counts.
struct mailCounts {
  int Unread = 0;
  int Unclaimed = 0;
};

struct WinnerBoard {
  std::string Board;
  std::string Title;
  int TopX = 0;
  int Total = 0;
};

struct WinnerRow {
  int Rank = 0;
  std::string Name;
  std::string Score;
  std::string Prize;
  std::optional<MailReward> Reward;
  std::map<std::string, std::string> Names;
};

struct WinnerPlace {
  int Rank = 0;
  std::string Score;
};

// One page of a finished world's final leaderboard.
struct Winners {
  std::string World;
  std::string Name;       // the world's name
  std::int64_t AtMS = 0;  // when the world ended
  std::vector<WinnerBoard> Boards;  // the boards the world has
  std::string Board;                // the board of this page
  std::string Title;
  int TopX = 0;
  int Total = 0;   // rows on the board
  int Offset = 0;  // the first row of this page
  std::vector<WinnerRow> Rows;
  std::map<std::string, WinnerPlace> Mine;  // board -> the player's own place
};

struct EventLine {
  int Rank = 0;
  std::string Handle;
  std::string Tag;
  std::string Name;
  int Points = 0;
  int Members = 0;
  std::string Note;
};

struct EventBoard {
  std::string Stage;
  std::string Name;
  int Zone = 0;
  bool Closed = false;
  int Mine = 0;
  int MyPlace = 0;
  std::vector<EventLine> Players;
  std::vector<EventLine> Empires;
};

struct EventBoards {
  std::vector<EventBoard> Boards;
};

struct OldWorldEvent {
  std::string Name;
  std::int64_t EndedMS = 0;
  int Players = 0;
};

struct RuleChange {
  std::string Path;
  std::string Label;
  std::string World;  // the world's value, kept as JSON text (any JSON value; "" when absent)
};

struct OldWorldRules {
  int Version = 0;
  bool Custom = false;
  std::vector<RuleChange> Changes;
};

// A finished world.
struct OldWorld {
  std::string ID;
  std::string Name;
  std::int64_t ClosedMS = 0;
  std::int64_t DeclaredMS = 0;
  int Players = 0;
  int Speed = 0;
  bool PremiumOnly = false;
  int PremiumMin = 0;
  std::string DaysLived;
  std::optional<OldWorldEvent> Event;
  std::optional<OldWorldRules> Rules;
};

struct ExcursionStats {
  int Villages = 0;
  std::map<std::string, int> Workers;
  std::map<std::string, std::array<int, 3>> Buildings;  // building kind -> three counts
  std::map<int, int> Research;  // keys sent as decimal text
  std::map<int, int> Units;     // keys sent as decimal text
  int Kings = 0;
  int Thieves = 0;
  int Settlers = 0;
};

struct ExcursionWorld {
  std::string World;
  std::string Name;
  std::int64_t AtMS = 0;
  std::int64_t LeftMS = 0;
  ExcursionStats Stats;
};

struct TownResources {
  int Food = 0;
  int Lumber = 0;
  int Metal = 0;
  int Energy = 0;
  int Water = 0;
  int Gold = 0;
};

struct TownPt {
  double X = 0;
  double Y = 0;
};

struct TownBuilding {
  int ID = 0;
  std::string Kind;
  std::string Size;
  double X = 0;
  double Y = 0;
  bool Upgradable = false;
  std::vector<TownPt> Shape;
};

struct TownStored {
  int ID = 0;
  std::string Kind;
};

struct TownKind {
  std::string Key;
  std::string Name;
  std::vector<std::string> Sizes;
};

struct TownRoad {
  std::string Kind;
  int Dir = 0;
  std::vector<TownPt> Points;
  double W0 = 0;
  double W1 = 0;
};

struct TownSpot {
  std::string Size;
  double X = 0;
  double Y = 0;
  std::vector<TownPt> Shape;
};

// The Vodu Zivaruruv town; also the reply of a town order.
struct ExcursionTown {
  TownResources Res;
  int ResCap = 0;
  int Pop = 0;
  int PopRoom = 0;
  std::vector<TownBuilding> Buildings;
  std::vector<TownStored> Stored;
  std::vector<TownKind> Kinds;
  std::vector<TownRoad> Roads;
  std::vector<TownPt> Torches;
  std::vector<TownSpot> Spots;
  std::vector<TownSpot> Locked;
};

// The account's Vodu Zivaruruv record.
struct Excursion {
  int Look = 0;
  std::map<std::string, int> Looks;
  ExcursionStats Total;
  std::vector<ExcursionWorld> Worlds;
  std::optional<ExcursionTown> Town;
};

// An order on the town. Only "action" is always sent; every other member is
// left out of the body when empty or zero.
struct TownAction {
  std::string Action;  // "build", "place" or "store"
  std::string Kind;
  std::string Size;
  double X = 0;
  double Y = 0;
  int ID = 0;  // the building or stored piece
};

// The decoders of a mail and its reward (every member optional, as above),
// and the reward as staff send it: a member of zero (no QMC, no items, no
// months) is left out, so an empty reward is an empty object.
void from_json(const nlohmann::json& j, MailReward& v);
void from_json(const nlohmann::json& j, Mail& v);
void to_json(nlohmann::json& j, const MailReward& v);

}  // namespace qm::auth
