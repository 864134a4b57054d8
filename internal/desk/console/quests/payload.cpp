// The quest object that the quest form sends, built from its inputs and
// checked on the way; the first problem stops it.
#include <charconv>
#include <optional>

#include <fmt/core.h>

#include "internal/desk/console/quests/criteria.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/read.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {


// A number box: blanks trimmed, empty is 0, else decimal digits only; none
// when it does not read.
std::optional<std::int64_t> numberBox(std::string_view text) {
  text = trimSpace(text);
  if (text.empty()) return 0;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it can't use, so "12a" is caught by end and a number
  // too large for 64 bits by ec. It does accept a minus sign, which the last test turns away, even
  // for "-0".
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
  return v;
}


std::string firstChoice(const json& doc, std::string_view list) {
  const auto opts = qChoices(doc, list, "");
  return opts.empty() ? std::string() : opts.front().v;
}

// Unlike numberBox this has no failure: text that isn't entirely a number gives 0. It serves
// values picked from a list, where "14" becomes the number 14 and an empty choice becomes 0.
std::int64_t wholeText(const std::string& s) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

// One requirement row as a criterion, or the row's first problem.
std::string critOf(const json& doc, int row, json& c) {
  // Rows count from 0 in the input keys and from 1 in the messages.
  const int shown = row + 1;
  const std::string kind = kit.choice(critField(row, "kind"));
  c = json{{"kind", kind}};
  if (kind == "build" || kind == "upgrade") {
    // With no building offered the role goes out empty: the server names
    // what is wrong with it.
    auto roles = rowAlts(row, "role");
    if (roles.empty()) roles.push_back(firstChoice(doc, "buildings"));
    // The first alternative goes out as "role" and the others as "roles", which is left out when
    // there is just one. Wall and sawmill give role "wall" and roles ["sawmill"].
    c["role"] = roles.front();
    if (roles.size() > 1) c["roles"] = std::vector<std::string>(roles.begin() + 1, roles.end());
    // An upgrade's level is at least 2: a missing choice reads as 0 and is raised.
    if (kind == "upgrade") c["level"] = std::max<std::int64_t>(2, wholeText(kit.choice(critField(row, "level"))));
  } else if (kind == "train_workers" || kind == "assign_workers") {
    // An empty worker is sent as it is and means workers of any kind.
    c["worker"] = kit.choice(critField(row, "worker"));
  } else if (kind == "research") {
    auto techs = rowAlts(row, "tech");
    if (techs.empty()) techs.push_back(firstChoice(doc, "techs"));
    // Techs go out as numbers although the choice holds text, so each alternative is converted as
    // well.
    c["tech"] = wholeText(techs.front());
    if (techs.size() > 1) {
      json more = json::array();
      for (std::size_t i = 1; i < techs.size(); ++i) more.push_back(wholeText(techs[i]));
      c["techs"] = more;
    }
  } else if (kind == "train_troops") {
    const auto roles = rowAlts(row, "role");
    // No fallback to a first choice here, unlike buildings and techs: a row without "role" asks
    // for troops of any kind.
    if (!roles.empty()) {
      c["role"] = roles.front();
      if (roles.size() > 1) c["roles"] = std::vector<std::string>(roles.begin() + 1, roles.end());
    }
    const auto tier = numberBox(kit.value(critField(row, "tier")));
    if (!tier) return fmt::format("Requirement {}: the tier is a whole number.", shown);
    // An empty box is sent as tier 0. That is accepted on its own but not together with the exact
    // tick, which needs a tier from 1.
    c["tier"] = *tier;
    if (qTicked(critField(row, "tier_exact"))) {
      if (*tier < 1) return fmt::format("Requirement {}: \"only this tier\" needs a tier number.", shown);
      c["tier_exact"] = true;
    }
  }
  if (kind == "join_empire") {
    // Returns before the count and zones are read, so text left in those boxes from another kind
    // can't block the quest.
    c = json{{"kind", kind}, {"count", 1}};
    return {};
  }
  const auto count = numberBox(kit.value(critField(row, "count")));
  if (kind != "research" && (!count || *count < 1))
    return fmt::format("Requirement {}: how many is a whole number, 1 or more.", shown);
  // Reached with a bad count only for research, where an empty, unreadable or zero count becomes 1
  // instead of a problem.
  c["count"] = count && *count >= 1 ? *count : 1;
  const auto zones = parseZones(trimSpace(kit.value(critField(row, "zones"))));
  // None means the text didn't read; an empty list means no zones were given, which is fine and
  // leaves the key out.
  if (!zones) return fmt::format("Requirement {}: the zones are numbers from 1, like 1, 3.", shown);
  if (!zones->empty()) c["zones"] = *zones;
  return {};
}

}  // namespace

// Returns either the quest with an empty msg, or a null quest with the first problem. It changes
// nothing, so the form can call it in every frame to decide whether saving is possible.
questBuilt questEditor::questPayload() const {
  json q = json::object();
  q["line"] = qa.inLn;
  q["name"] = std::string(trimSpace(kit.value(qid({"q", "name"}))));
  q["text"] = std::string(trimSpace(kit.value(qid({"q", "text"}))));
  q["retro"] = qTicked(qid({"q", "retro"}));
  q["zone_gate"] = qTicked(qid({"q", "gate"}));
  // The id is what tells a changed quest from a new one, so a new quest goes out without it.
  if (!qa.editQ.empty()) q["id"] = qa.editQ;
  if (q["name"].get_ref<const std::string&>().empty()) return {json(), "Give the quest a name."};

  // No prerequisites are sent as null, not as an empty array.
  q["prereqs"] = qa.pre.empty() ? json() : json(qa.pre);

  json crits = json::array();
  for (int row = 0; row < qa.crits; ++row) {
    json c;
    if (std::string msg = critOf(doc(), row, c); !msg.empty()) return {json(), std::move(msg)};
    crits.push_back(std::move(c));
  }
  q["crits"] = std::move(crits);

  json reward = json::object();
  for (const char* res : {"food", "wood", "iron", "gold"}) {
    const auto n = numberBox(kit.value(qid({"q", "rw", res})));
    if (!n) return {json(), "The reward is whole numbers."};
    // Zero and empty boxes are left out, but "reward" itself is always sent, as {} when nothing is
    // given.
    if (*n > 0) reward[res] = *n;
  }
  json items = json::array();
  for (int row = 0; row < qa.items; ++row) {
    const std::string box = kit.value(qid({"q", "it", row, "n"}));
    const auto n = numberBox(box);
    // The upper bound kMostItemCount has to agree with the 100,000 written out in the message.
    if (trimSpace(box).empty() || !n || *n < 1 || *n > kMostItemCount)
      return {json(), fmt::format("Reward item {}: how many is a whole number from 1 to 100,000.", row + 1)};
    items.push_back({{"id", kit.choice(qid({"q", "it", row, "id"}))}, {"n", *n}});
  }
  if (!items.empty()) reward["items"] = std::move(items);
  q["reward"] = std::move(reward);
  return {std::move(q), {}};
}

}  // namespace qm::desk
