// One world as the login server lists it, with the premium entry and the
// staged opening it may carry. Every member is optional on the wire: a
// missing one keeps its zero value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::game {

// Premium-only entry: from Level up only (when above 0); the level becomes
// NextLevel at ChangesAtMS; Message, when set, is shown instead of the
// standard sentence.
struct WorldPremium {
  int Level = 0;             // "level"
  int NextLevel = 0;         // "next_level"
  int64_t ChangesAtMS = 0;   // "changes_at_ms"
  std::string Message;       // "message"
};

// One step of a staged opening: premium level MinLevel or more, for Hours hours.
struct WorldPhase {
  int MinLevel = 0;  // "min_level"
  int Hours = 0;     // "hours"
};

// A staged opening: the phases in turn from StartMS, then premium level
// Standing or more (everyone when 0).
struct WorldStages {
  std::vector<WorldPhase> Phases;  // "phases"
  int64_t StartMS = 0;             // "start_ms"
  int Standing = 0;                // "standing"
};

struct World {
  std::string ID;    // "id": the world's identifier
  std::string Name;  // "name": its display name
  std::string URL;   // "url": the world server's base address (scheme, host, optional port)
  int64_t Players = 0;         // "players"
  bool Joined = false;         // "joined": the account plays here
  bool Out = false;            // "out": the account lost all its castles here
  bool Winners = false;        // "winners": the final leaderboards are published
  bool RulesDiffer = false;    // "rules_differ"
  int Speed = 0;               // "speed"
  double AvgTier = 0;          // "avg_tier"
  int64_t StartedMS = 0;       // "started_ms"
  bool Paused = false;         // "paused"
  int64_t OpensAtMS = 0;       // "opens_at_ms"; 0 or less: not set
  std::string PauseReason;     // "pause_reason"
  bool Offline = false;        // "offline": the world server cannot be reached now
  std::optional<WorldPremium> Premium;  // "premium"
  std::optional<WorldStages> Stages;    // "stages"
  int64_t EligibleAtMS = 0;    // "eligible_at_ms": when the account may join
  bool Scheduled = false;      // "scheduled": planned, not open yet
  bool RestartingSoon = false; // "restarting_soon"
  int64_t RestartAtMS = 0;     // "restart_at_ms"
  bool TiersOff = false;       // "tiers_off": no tiered protection
};

// The staff member's own player account, played as a normal player.
struct Persona {
  uint32_t ID = 0;       // "id"
  std::string Username;  // "username"
};

}  // namespace qm::game
