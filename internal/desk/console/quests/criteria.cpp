// A quest's criteria: the kinds, their alternatives and zones, the sentence
// that tells one in words, and the quest form's requirement row.
#include "internal/desk/console/quests/criteria.h"

#include <cctype>
#include <charconv>

#include <fmt/core.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/quests/read.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

// The values are what critBase and drawCritRow compare the kind with. A kind added here also needs
// a branch in both: without one its sentence is just the raw value, and its row shows only the
// amount and the zones.
const std::vector<opt> qcKinds = {
    {"build", "Construct a building"},   {"train_workers", "Train workers"},
    {"assign_workers", "Have workers assigned"}, {"research", "Complete a research"},
    {"train_troops", "Train troops"},    {"upgrade", "Upgrade a building"},
    {"train_settler", "Train a settler"}, {"found_village", "Found a new village"},
    {"join_empire", "Join an empire"},
};

// Every drop-down a row can have, whichever kind it shows. Filling, clearing and moving a row all
// go through this list, so a drop-down missing from it would keep its old choice when the row is
// reused. The numbered names must match those altField makes.
const std::vector<std::string> critChoiceFields = {
    "kind",   "worker", "level",  "role",   "tech",   "role_2", "tech_2", "role_3",
    "tech_3", "role_4", "tech_4", "role_5", "tech_5", "role_6", "tech_6",
};

namespace {


std::int64_t whole(const json& v) { return wholeOf(jn(v)); }

// Works byte by byte. The cast to unsigned char is needed because std::tolower has undefined
// behaviour for negative values, which bytes above 127 can be where char is signed.
std::string lowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An alternative as text: a string as it is, a number as its whole part;
// empty for an empty string, a zero or anything else.
std::string altText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) {
    const std::int64_t n = wholeOf(v.get<double>());
    return n == 0 ? std::string() : std::to_string(n);
  }
  return {};
}

// The label of value in doc's choices list, or the value itself.
std::string labelOf(const json& doc, std::string_view list, const std::string& value) {
  for (const opt& o : qChoices(doc, list, ""))
    if (o.v == value) return o.t;
  return value;
}

// "a, b or c"; one word alone.
std::string eitherOr(const std::vector<std::string>& words) {
  if (words.empty()) return {};
  std::string out;
  // Joins all words but the last with commas: "a", "b", "c" give "a, b" here, and the return adds
  // " or c". For a single word the loop leaves out empty, which is why that case returns the word
  // itself.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) out += (i ? ", " : "") + words[i];
  return words.size() == 1 ? words[0] : out + " or " + words.back();
}

std::vector<std::string> labels(const json& doc, std::string_view list, const std::vector<std::string>& values,
                                bool lower) {
  std::vector<std::string> out;
  for (const std::string& v : values) out.push_back(lower ? lowerText(labelOf(doc, list, v)) : labelOf(doc, list, v));
  return out;
}

// One building reads "2 barracks"; several read "2 of: barracks or stable". If the criterion names
// no building, the number stands alone with a blank after it.
std::string buildingAmount(const json& doc, const json& crit, std::int64_t n) {
  const auto names = labels(doc, "buildings", altsOf(crit, "role"), true);
  if (names.size() <= 1) return fmt::format("{} {}", n, names.empty() ? std::string() : names[0]);
  return fmt::format("{} of: {}", n, eitherOr(names));
}

}  // namespace

// Collects the single field and then the list named with an added "s", in that order: role "a"
// with roles ["b", 0, "c"] gives a, b, c. Empty and zero entries are skipped, duplicates are kept,
// and a plural field that is not an array is ignored.
std::vector<std::string> altsOf(const json& crit, std::string_view base) {
  std::vector<std::string> out;
  if (auto s = altText(loose::at(crit, base)); !s.empty()) out.push_back(std::move(s));
  const json& more = loose::at(crit, std::string(base) + "s");
  if (more.is_array())
    for (const json& v : more)
      if (auto s = altText(v); !s.empty()) out.push_back(std::move(s));
  return out;
}

// Splits at any run of commas, semicolons, blanks and tabs, so "1, 3;4" gives 1, 3, 4. Empty text
// gives an empty list, which means anywhere, and must be kept apart from nullopt, which means the
// text is wrong. One bad piece rejects the whole text, so no zone is dropped silently.
std::optional<std::vector<std::int64_t>> parseZones(std::string_view text) {
  std::vector<std::int64_t> out;
  auto sep = [](char c) { return c == ',' || c == ';' || c == ' ' || c == '\t'; };
  std::size_t i = 0;
  while (i < text.size()) {
    if (sep(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !sep(text[j])) ++j;
    const std::string_view piece = text.substr(i, j - i);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // The error code covers pieces without a number and numbers too large for 64 bits; the end
    // pointer covers text after the digits, as in "3a" or "1-3". Zones count from 1, so 0 is
    // refused as well.
    if (ec != std::errc() || end != piece.data() + piece.size() || v < 1 || piece.front() == '-') return std::nullopt;
    out.push_back(v);
    i = j;
  }
  return out;
}

// The separator is one parseZones accepts, so what this puts in the form's box can be read back
// from it.
std::string zonesField(const json& crit) {
  std::string out;
  for (const json& z : ja(loose::at(crit, "zones"))) out += (out.empty() ? "" : ", ") + js(z);
  return out;
}

// The sentence without its zones, which critText adds. The count is written as stored, even 0;
// only a choice among several researches raises it to at least 1.
std::string critBase(const json& doc, const json& crit) {
  const std::string kind = loose::text(crit, "kind");
  const std::int64_t n = whole(loose::at(crit, "count"));
  if (kind == "build") return "construct " + buildingAmount(doc, crit, n);
  if (kind == "upgrade") {
    const std::int64_t level = whole(loose::at(crit, "level"));
    // A stored level below 2 stands for no particular level, so the sentence names both levels the
    // form offers.
    return "upgrade " + buildingAmount(doc, crit, n) + " to " +
           (level >= 2 ? fmt::format("level {}", level) : std::string("level 2 or 3"));
  }
  if (kind == "research") {
    const auto names = labels(doc, "techs", altsOf(crit, "tech"), false);
    // A single research is named without a number, as it can be completed only once; the count
    // matters from two alternatives on.
    if (names.size() <= 1) return "research " + (names.empty() ? std::string() : names[0]);
    return fmt::format("research {} of: {}", n < 1 ? 1 : n, eitherOr(names));
  }
  if (kind == "join_empire") return "join an empire";
  if (kind == "train_troops") {
    const auto names = labels(doc, "troops", altsOf(crit, "role"), false);
    std::string out = names.size() == 1   ? fmt::format("train {} {}", n, names[0])
                      : names.empty()     ? fmt::format("train {} troops", n)
                                          : fmt::format("train {} of: {}", n, eitherOr(names));
    if (const std::int64_t tier = whole(loose::at(crit, "tier")); tier >= 1) {
      // Only a real boolean true limits the criterion to the one tier. A missing flag, or a text
      // such as "true", gives "or higher".
      const json& exact = loose::at(crit, "tier_exact");
      out += exact.is_boolean() && exact.get<bool>() ? fmt::format(" (tier {} only)", tier)
                                                     : fmt::format(" (tier {} or higher)", tier);
    }
    return out;
  }
  if (kind == "found_village") return fmt::format("found {} new village", n);
  if (kind == "train_settler") return fmt::format("train {} settler", n);
  if (kind == "train_workers" || kind == "assign_workers") {
    const std::string worker = loose::text(crit, "worker");
    const std::string word = worker.empty() ? "worker" : lowerText(labelOf(doc, "workers", worker));
    return kind == "train_workers" ? fmt::format("train {} {}", n, word) : fmt::format("have {} {} working", n, word);
  }
  return kind;
}

// Adds the place: one zone gives "in zone 3", several give "in zones 1, 3", and none leaves the
// sentence as it is.
std::string critText(const json& doc, const json& crit) {
  std::string out = critBase(doc, crit);
  const json zones = ja(loose::at(crit, "zones"));
  if (zones.size() == 1) return out + " in zone " + js(zones[0]);
  if (zones.size() > 1) out += " in zones " + zonesField(crit);
  return out;
}

// ---- the requirement row ----

std::string critField(int row, std::string_view field) { return qid({"q", "c", row, field}); }

// Positions count from 1 and the first has no number: "role", "role_2", "role_3".
std::string altField(std::string_view base, int pos) {
  return pos == 1 ? std::string(base) : fmt::format("{}_{}", base, pos);
}

// Draws the filled drop-downs and one empty one after them, so the next choice appears as soon as
// the last is made, up to qcMostAlts. With two choices made, three boxes are drawn: the third
// returns the empty value and ends the loop. Returns the values chosen.
std::vector<std::string> drawAlts(pane& p, int row, std::string_view base, std::string_view first,
                                  std::string_view further, const std::vector<opt>& firstOpts,
                                  const std::string& firstDef, const std::vector<opt>& furtherOpts) {
  std::vector<std::string> out;
  for (int pos = 1; pos <= qcMostAlts; ++pos) {
    const std::string id = critField(row, altField(base, pos));
    const std::string v = pos == 1 ? drawSelect(p, id, first, firstOpts, firstDef) : drawSelect(p, id, further, furtherOpts, "");
    if (v.empty()) break;
    out.push_back(v);
  }
  return out;
}

// Reads a row's alternatives without drawing it. It stops at the first empty position, as drawAlts
// does, so a choice left behind a gap (role_2 empty, role_3 still set) is neither shown nor
// counted.
std::vector<std::string> rowAlts(int row, std::string_view base) {
  std::vector<std::string> out;
  for (int pos = 1; pos <= qcMostAlts; ++pos) {
    std::string v = kit.choice(critField(row, altField(base, pos)));
    if (v.empty()) break;
    out.push_back(std::move(v));
  }
  return out;
}

namespace {

// The list's options after a first "(no other)" of the empty value.
std::vector<opt> withNone(const json& doc, std::string_view list) { return qChoices(doc, list, "(no other)"); }

std::string firstValue(const std::vector<opt>& opts) { return opts.empty() ? std::string() : opts.front().v; }

}  // namespace

// The kind is drawn first, and its value in this same pass decides which other fields follow.
void drawCritRow(const json& doc, pane& p, int row) {
  const std::string kind = drawSelect(p, critField(row, "kind"), "", qcKinds, "build");
  if (kind == "build" || kind == "upgrade") {
    const auto opts = qChoices(doc, "buildings", "");
    drawAlts(p, row, "role", "Building", "or this building", opts, firstValue(opts), withNone(doc, "buildings"));
    if (kind == "upgrade")
      drawSelect(p, critField(row, "level"), "Upgraded to", {{"2", "Level 2"}, {"3", "Level 3"}}, "2");
  } else if (kind == "research") {
    const auto opts = qChoices(doc, "techs", "");
    const auto chosen =
        drawAlts(p, row, "tech", "Research", "or this research", opts, firstValue(opts), withNone(doc, "techs"));
    // The number is asked for only when there is something to choose from; with one research the
    // row has no count box.
    if (chosen.size() >= 2) {
      p.nl();
      p.input(critField(row, "count"), "How many of them", 120, 2);
    }
  } else if (kind == "train_troops") {
    // Here the first drop-down has an empty value too, "Any troops", and starts on it. While it
    // stands, no further alternatives are offered.
    drawAlts(p, row, "role", "Troops", "or these troops", qChoices(doc, "troops", "Any troops"), "",
             withNone(doc, "troops"));
    p.input(critField(row, "tier"), "Tier (empty: any)", 140, 3);
    p.checkbox(critField(row, "tier_exact"), "Only this tier (not higher)", false);
  } else if (kind == "train_workers" || kind == "assign_workers") {
    drawSelect(p, critField(row, "worker"), "Kind", qChoices(doc, "workers", "Any kind"), "");
  }
  if (kind == "join_empire") {
    // Being in an empire has neither an amount nor a place, so the row ends before those fields.
    p.dim("Done while the player is in an empire, as a member or as its founder (whenever they joined).");
    return;
  }
  // The amount and the zones start the row's second line, with its Remove.
  if (kind != "research") {
    p.nl();
    p.input(critField(row, "count"), "How many", 120, 7);
  }
  p.input(critField(row, "zones"), "Zones (e.g. 1, 3; empty: anywhere)", 200, 40);
}

namespace {

// The same lengths as drawCritRow gives its input boxes; a change in one place needs the other.
constexpr int kCountMax = 7, kTierMax = 3, kZonesMax = 40;

// Zero means not set, so the field is left empty and does not show "0".
std::string wholeOrEmpty(const json& v) {
  const std::int64_t n = whole(v);
  return n == 0 ? std::string() : std::to_string(n);
}

}  // namespace

// Loads a stored criterion into the form. All drop-downs are emptied first, because the row may
// have held another criterion whose further alternatives would otherwise stay behind the new ones.
void fillCritRow(int row, const json& crit) {
  for (const std::string& f : critChoiceFields) kit.setChoice(critField(row, f), "");
  kit.setChoice(critField(row, "kind"), loose::text(crit, "kind"));
  // A row shows six alternatives; the rest of a stored list is let go.
  for (std::string_view base : {"role", "tech"}) {
    const auto alts = altsOf(crit, base);
    for (std::size_t i = 0; i < alts.size() && i < qcMostAlts; ++i)
      kit.setChoice(critField(row, altField(base, int(i) + 1)), alts[i]);
  }
  kit.setChoice(critField(row, "worker"), loose::text(crit, "worker"));
  kit.setChoice(critField(row, "level"), wholeOrEmpty(loose::at(crit, "level")));
  const json& exact = loose::at(crit, "tier_exact");
  kit.setCheck(critField(row, "tier_exact"), exact.is_boolean() && exact.get<bool>());
  qFill(critField(row, "tier"), wholeOrEmpty(loose::at(crit, "tier")), kTierMax);
  // Unlike level and tier, a count of 0 is shown as "0", so the form shows what is stored.
  qFill(critField(row, "count"), std::to_string(whole(loose::at(crit, "count"))), kCountMax);
  qFill(critField(row, "zones"), zonesField(crit), kZonesMax);
}

void newCritRow(int row) {
  // Cleared drop-downs take their defaults when the row is next drawn.
  for (const std::string& f : critChoiceFields) kit.sel.erase(critField(row, f));
  kit.setChoice(critField(row, "kind"), "build");
  kit.setCheck(critField(row, "tier_exact"), false);
  qFill(critField(row, "tier"), "", kTierMax);
  qFill(critField(row, "count"), "1", kCountMax);
  qFill(critField(row, "zones"), "", kZonesMax);
}

// Copies the form's state from one row to another and leaves the source row as it is; what becomes
// of that row is up to the caller.
void moveCritRow(int from, int to) {
  for (const std::string& f : critChoiceFields) {
    // A drop-down with no entry is not the same as one set to the empty value: it takes its
    // default at the next drawing. The missing entry is therefore carried over as missing, by
    // erasing the target's own.
    auto it = kit.sel.find(critField(from, f));
    if (it == kit.sel.end())
      kit.sel.erase(critField(to, f));
    else
      kit.setChoice(critField(to, f), std::string(it->second));
  }
  for (std::string_view f : {"tier", "count", "zones"})
    kit.setValue(critField(to, f), trimSpace(kit.value(critField(from, f))));
  // A checkbox that has no entry yet counts as not ticked, and the target is set either way so
  // that its old tick cannot remain.
  auto on = kit.checks.find(critField(from, "tier_exact"));
  kit.setCheck(critField(to, "tier_exact"), on != kit.checks.end() && on->second);
}

}  // namespace qm::desk
