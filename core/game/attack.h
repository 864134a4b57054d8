// The answers of the attack and move orders: the price and risks of an
// attack ("attack_check"), its outcome ("attack"), the ways to reach a cell
// ("move_options") and a move under way ("move"). Every key is optional
// (absent or null: the zero value); a key of the wrong type fails the
// decoding, whose text begins with the record's prefix ("attack check: ").
// Names and marks have the kit's picture marks (U+E000, U+E001) taken out,
// so a server text cannot draw pictures into a sentence.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/game/errors.h"
#include "core/game/player.h"

namespace qm::game {

// The empire's mark on the target's owner.
struct AttackMark {
  std::string Mark;    // "do_not_attack", ...
  std::string Handle;  // the marked player; empty when not given
};
// What a kobold has taken and what killing it gives back.
struct AttackKobold {
  std::string Owner;
  Resources Taken;  // keys matched without regard to case
  Resources Back;
  int64_t Pct = 0;
};
struct AttackCheck {
  int64_t EnergyCost = 0;
  int64_t UnitEnergy = 0;
  int64_t MaxEnergy = 0;
  bool OutsideTier = false;
  int64_t RaiseTo = 0;
  std::optional<AttackMark> Marked;
  std::optional<AttackKobold> Kobold;
};

struct AttackReport {
  int64_t Damage = 0;
  int64_t Recoil = 0;
  int64_t TargetHP = 0;
  int64_t AttackerHP = 0;
  bool TargetKilled = false;
  bool AttackerDied = false;
  bool AttackerWon = false;
  int64_t LoyaltyDamage = 0;
  int64_t Loyalty = 0;
  bool Conquered = false;
  std::optional<Resources> Stolen;
  std::optional<Resources> Bounty;
  bool BountyLost = false;
  int64_t RaisedTier = 0;  // a flag counts as 1 or 0
  double FinalAttack = 0;
  double FinalDefense = 0;
  std::string Fight;  // the fight's detail as raw JSON; empty when absent
};

// The walk on foot of a quote; keys matched without regard to case.
struct MovePlain {
  int64_t Distance = 0;  // cells
  int64_t Duration = 0;  // nanoseconds
  int64_t EnergyCost = 0;
  bool Instant = false;
};
struct MoveTeleport {
  int64_t Teleporter = 0;
  int64_t Distance = 0;
  double Seconds = 0;
  int64_t EnergyCost = 0;
  int64_t EnergyBefore = 0;
  int64_t EnergyAfter = 0;
  bool Instant = false;
};
struct MoveRisk {
  std::string Message;  // empty: the client's own words
};
struct MoveQuote {
  MovePlain Plain;
  bool PlainOK = false;
  int64_t UnitEnergy = 0;
  std::optional<MoveTeleport> Teleport;
  std::optional<MoveRisk> ExposureRisk;
  std::optional<MoveRisk> BunkerRisk;
};

struct MoveDone {
  int64_t Distance = 0;
  double Seconds = 0;
  int64_t EnergyCost = 0;
  bool Instant = false;
};

// The refusal details: "marked_target" {"mark", "handle", "empire"};
// "bunker_risk" and "exposure_risk" {"message"}.
struct MarkedDetail {
  std::string Mark;
  std::string Handle;
  std::string Empire;
};

std::expected<AttackCheck, Failure> ParseAttackCheck(std::string_view data);
std::expected<AttackReport, Failure> ParseAttackReport(std::string_view data);
std::expected<MoveQuote, Failure> ParseMoveQuote(std::string_view data);
std::expected<MoveDone, Failure> ParseMoveDone(std::string_view data);
std::expected<MarkedDetail, Failure> ParseMarkedDetail(std::string_view detail);
std::expected<MoveRisk, Failure> ParseRiskDetail(std::string_view detail);
// The tier of an "outside_attack_tier" refusal's "raise_to"; none when it is
// not a whole number.
std::optional<int64_t> ParseRaiseTo(std::string_view raw);

// text without the picture marks U+E000 and U+E001.
std::string StripPicMarks(std::string_view text);

}  // namespace qm::game
