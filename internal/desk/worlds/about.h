// The information sheet of a world (shown before joining it) and the rule
// differences: the world's age, its speed and the rules in which it differs
// from the standard ones, read from the login server. Internal to the room:
// it brings the JSON library with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/errors.h"
#include "core/game/world.h"

namespace qm::desk {

// One rule whose value in this world differs from the standard.
struct ruleChange {
  std::string Path;           // "path": the rule's dotted path (combat.siege_cut[2])
  nlohmann::json Standard;    // "standard"
  nlohmann::json World;       // "world"
  std::string Label;          // "label": a readable name, may be empty
};

struct ruleChanges {
  int speed = 0;
  std::vector<ruleChange> changes;
};

// GET login + "/api/worlds/<id>/rule-changes", the id escaped as one path
// segment, without a token, 10 s; only a 200 answer of at most 1 MiB that
// decodes counts.
std::expected<ruleChanges, game::Failure> fetchRuleChanges(const std::string& login, const std::string& id);

// One information sheet or rules pop-up.
struct worldAbout {
  game::World w;
  int speed = 1;
  std::vector<ruleChange> changes;
  bool loaded = false, failed = false, popup = false;
  double scroll = 0, pscroll = 0;

  struct blocks {
    std::vector<std::string> world, speed, rules;
  };
  blocks lines(int64_t nowMS) const;
  std::string ruleLine(const ruleChange& c) const;
};

std::string worldAge(int64_t startMS, int64_t nowMS);
std::string dayHours(int speed);
std::vector<std::string> ruleLines(int speed, const std::vector<ruleChange>& changes);
std::string ruleWords(const std::string& label, const std::string& path);
std::string plainValue(const nlohmann::json& v);
// plainValue cut to 37 characters and "..." when longer than 40, counted by
// code point so that no character is split.
std::string ruleValue(const nlohmann::json& v);

}  // namespace qm::desk
