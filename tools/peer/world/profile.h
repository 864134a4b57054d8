// The world's book of the profile room's orders (world/profile.cpp,
// world/reports.cpp, world/moderation.cpp), one per world: who mutes and
// blocks whom, the empire marks, the reports, sanctions and bans, and the
// staff's writes. Guarded by the world server's `mu`.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace qm::peer {

struct ProfileBook {
  std::set<std::pair<std::uint64_t, std::uint64_t>> mutes, blocks;  // (who, whom)
  std::map<std::string, std::map<std::uint64_t, std::string>> marks;  // empire -> player -> mark
  bool marksSeeded = false;
  nlohmann::json reports = nlohmann::json::array();  // filed reports, with "id", "status", "count", "by"
  std::uint64_t nextReport = 9000;
  nlohmann::json staffLog = nlohmann::json::array();  // every staff write: {"op", "by", "ok", "fields"}
  bool reportsSeeded = false;
  nlohmann::json sanctions = nlohmann::json::array(), bans = nlohmann::json::array();  // sanctions carry "to", the player
  std::uint64_t nextSanction = 600, nextBan = 700;
  bool modSeeded = false;
};

}  // namespace qm::peer
