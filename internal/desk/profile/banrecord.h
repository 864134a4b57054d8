// A world's server ban as its replies carry it: the world's own ban book (the
// profile's "Server ban" section and the in-world Bans list) and the
// console's Bans tab, which adds the account and world the ban belongs to.
// One decoder for both, read leniently: a missing member, or one of the
// wrong kind, keeps its zero value.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qm::desk {

struct banRecord {
  std::uint64_t id = 0;  // within its world
  std::int64_t at = 0;   // when it was made, Unix ms
  std::string byName;    // who banned
  std::string state;     // "waiting", "permanent" or "undone"
  std::string publicText, privateText;  // told to the player; staff only
  std::string decidedByName;            // who undid it or made it permanent
  std::string reason;                   // given with that decision
};

// The console's view of a ban: the record and where it belongs.
struct worldBan : banRecord {
  std::int64_t account = 0;  // 0: no account link
  std::string username;
  std::string world, worldName;
  double towns = 0, units = 0;  // what a permanent ban wiped (cut to whole numbers where shown)
};

// Anything but an object reads as the zero record.
banRecord readBan(const nlohmann::json& j);
worldBan readWorldBan(const nlohmann::json& j);

}  // namespace qm::desk
