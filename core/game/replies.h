// The data of six kinds of order answers, decoded from a Result's Data.
// Every key is optional (absent or null: the zero value); a key of the wrong
// type fails the decoding. Each failure's text begins with the record's
// prefix ("queue: ", ...) followed by the decoder's words.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/errors.h"

namespace qm::game {

// The order "queue": the job queue of one building.
struct QueueItem {
  std::string Kind;  // "train", "research", ...
  int64_t Type = 0;  // the object or technology id
  int64_t ReadyAt = 0;
};
struct StoredTroop {
  int64_t Type = 0;
  int64_t HP = 0;
  int64_t MaxHP = 0;
  int64_t StoredAt = 0;
  int64_t ExpiresAt = 0;
};
struct Queue {
  std::vector<QueueItem> Items;
  int64_t Now = 0;  // the server's clock when it answered
  int ReadySettlers = 0;
  int Slots = 0;
  int MemberSlots = 0;
  std::vector<StoredTroop> Stored;
};

// The order "welcome": the world's welcome message.
struct Welcome {
  bool Set = false;
  std::string Format;
  std::string Text;
  std::string Hash;
  std::string By;
  int64_t At = 0;
};

// The order "activity": the activity log of one entity.
struct ActivityLine {
  int64_t At = 0;
  std::string Text;
};
struct Activity {
  int64_t Entity = 0;
  std::string Name;
  int Kept = 0;
  int Days = 0;
  bool Enabled = false;
  std::vector<ActivityLine> Lines;
};

// The order "settler_zones": where a settler may go.
struct SettlerZone {
  int Number = 0;
  double Percent = 0;
  bool OpenToNew = false;
  int Mine = 0;
  bool Eligible = false;
  std::string Reason;
  bool Default = false;
  std::string Name;
  int Players = 0;
  bool Recommended = false;
  int Villages = 0;
  int EmpireCastles = 0;
  int Enemies = 0;
  bool EnemyWarn = false;
  bool Far = false;
  int GX = 0;
  int GY = 0;
};
struct ZoneMark {
  int Zone = 0;
  int Col = 0;
  int Row = 0;
  std::string Kind;  // "ally", else the player's own
};
struct SettlerZones {
  std::string Placement;  // "chosen": the player picks the castle area
  std::vector<SettlerZone> Zones;
  int DefaultZone = 0;
  int Ready = 0;
  int Castles = 0;
  int Limit = 0;
  std::string Empire;
  std::vector<ZoneMark> Marks;
  int Size = 0;
};

// The order "send_settler": where the settler founded its castle.
struct SettlerSent {
  int Zone = 0;
  int X = 0;
  int Y = 0;
};

// The order "minimap".
struct MinimapZone {
  int Number = 0;
  int GX = 0;
  int GY = 0;
};
struct MinimapCastle {
  int X = 0;
  int Y = 0;
  int64_t Owner = 0;
  std::string Rel;
};
struct MinimapOwner {
  std::string Handle;
  std::string Rel;
  std::string Empire;
};
// Standard Base64 (RFC 4648) with its padding; none for any other character,
// a length that is not a multiple of 4 or data after the padding.
std::optional<std::string> DecodeBase64Std(std::string_view data);
// The bytes as standard Base64 with its padding.
std::string EncodeBase64Std(std::string_view data);

struct MinimapTiles {
  int Block = 0;
  int X0 = 0;
  int Y0 = 0;
  int W = 0;
  int H = 0;
  std::string Data;  // standard Base64 of W*H bytes, lowest row first

  // The W*H tile bytes, or none when W or H is outside 1..4096, the data is
  // not valid Base64 or its length is not W*H: such a block is not drawn.
  std::optional<std::string> bytes() const;
};
struct Minimap {
  std::vector<MinimapZone> Zones;
  int SpanX = 0;
  int SpanY = 0;
  bool Fog = false;
  std::vector<MinimapCastle> Castles;
  std::map<std::string, MinimapOwner> Owners;  // by owner id written as text
  std::vector<std::array<int, 4>> Visible;     // cells seen now, [x0, y0, x1, y1] inclusive
  bool Capped = false;                         // sent; unused by the client
  bool Foggy = false;
  std::optional<MinimapTiles> Tiles;
};

std::expected<void, Failure> ParseQueue(std::string_view data, Queue& out);
std::expected<Welcome, Failure> ParseWelcome(std::string_view data);
std::expected<Activity, Failure> ParseActivity(std::string_view data);
std::expected<void, Failure> ParseSettlerZones(std::string_view data, SettlerZones& out);
std::expected<SettlerSent, Failure> ParseSettlerSent(std::string_view data);
std::expected<void, Failure> ParseMinimap(std::string_view data, Minimap& out);

}  // namespace qm::game
