// A stage's vocabulary: the option tables of its kinds and operators, the
// sentences the console shows for its triggers, conditions, actions and end,
// its kind (boon event or Ruined Surge) and the ids of the stage editors'
// inputs. All pure: the boon events list calls them every frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/select.h"

namespace qm::desk {

// The option tables, each in display order.
extern const std::vector<opt> stTrigKinds;    // a trigger's kind
extern const std::vector<opt> stTrigOps;      // a trigger's comparison
extern const std::vector<opt> stMatches;      // "all" / "any"
extern const std::vector<opt> stActKinds;     // the seven boons
extern const std::vector<opt> stRuinedKinds;  // the seven Ruined buffs
extern const std::vector<opt> stXPScopes;     // the XP boon's scope
extern const std::vector<opt> stCondAttrs;    // a condition's attribute
extern const std::vector<opt> stCondOps;      // a condition's comparison
extern const std::vector<std::string> stDays;  // "Sun" .. "Sat", by number

// The label of value v in opts, or v itself when opts lacks it.
std::string optLabel(const std::vector<opt>& opts, std::string_view v);
// A number as the shortest decimal that reads back the same (30, 1.5), never
// with an exponent.
std::string numText(double v);

// One trigger as a phrase: "world age (days) is at least 30".
std::string stageTrigWords(const nlohmann::json& trig);
// One condition as a phrase: "rank tier is between 2 and 4".
std::string stageCondWords(const nlohmann::json& cond);
// One action, with its conditions, as a sentence; empty for a kind it does
// not know and no conditions.
std::string stageActWords(const nlohmann::json& act);
// The end conditions joined by ", or "; empty when none is set.
std::string stageEndWords(const nlohmann::json& end);
// "ruined" when any action is one of the seven Ruined buffs, else "boon".
std::string stageKind(const nlohmann::json& stage);

// The widget id of one input of the stage editors: "stg", then "." and each
// part (texts as they are, whole numbers in decimal): cid("t", 0, "a") is
// "stg.t.0.a".
namespace cidpart {
inline void add(std::string& s, std::string_view p) { s.append(p); }
inline void add(std::string& s, const char* p) { s.append(p); }
inline void add(std::string& s, const std::string& p) { s.append(p); }
template <class T>
  requires std::is_integral_v<T>
void add(std::string& s, T n) {
  s.append(std::to_string(n));
}
}  // namespace cidpart
template <class... P>
std::string cid(const P&... parts) {
  std::string s = "stg";
  ((s.push_back('.'), cidpart::add(s, parts)), ...);
  return s;
}

}  // namespace qm::desk
