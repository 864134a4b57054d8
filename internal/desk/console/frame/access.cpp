/*
 * Keeps a premium schedule as edited text and turns it into a sentence, a policy object and a
 * short schedule text. Loading, adding and removing change the stage list and then push it into
 * the kit's widgets; drawing goes the other way and copies the widgets back into the list every
 * frame. Code that changes the stages itself therefore has to push before the next draw. Text
 * becomes a number only when one of the three forms is built or the next stage's level is worked
 * out.
 */
#include "internal/desk/console/frame/access.h"

#include <fmt/core.h>

#include <charconv>
#include <optional>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {
namespace {

// The text as a whole number; 0 when it is none (or does not fit).
int wholeText(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the end check is what turns 1.5 into
  // 0 instead of 1. It takes no leading space or plus sign, so callers trim first.
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

// Keys follow a stage's position, not the stage, which is why a removal has to rewrite the
// widgets.
std::string levelKey(const std::string& prefix, size_t i) { return fmt::format("{}.lv{}", prefix, i); }
std::string hoursKey(const std::string& prefix, size_t i) { return fmt::format("{}.h{}", prefix, i); }

const std::vector<opt>& stageLevels() {
  static const std::vector<opt> o = [] {
    std::vector<opt> v;
    for (int l = 1; l <= 10; ++l) v.push_back({std::to_string(l), fmt::format("Premium {}+", l)});
    return v;
  }();
  return o;
}

const std::vector<opt>& endLevels() {
  static const std::vector<opt> o = [] {
    std::vector<opt> v{{"0", "Everyone"}};
    for (int l = 1; l <= 10; ++l) v.push_back({std::to_string(l), fmt::format("Premium level {} and up", l)});
    return v;
  }();
  return o;
}

}  // namespace

int accPhase::hoursInt() const { return wholeText(trimSpace(hours)); }

void accessEditor::set(int endLevel, const nlohmann::json& stages) {
  level = std::to_string(endLevel);
  kit.setChoice(prefix + ".end", level);
  phases.clear();
  for (const auto& s : ja(stages)) {
    // A copy that may change: indexing a missing key adds a null to it, which then reads as 0.
    json o = jm(s);
    phases.push_back({std::to_string(wholeOf<int>(jn(o["min_level"]))), std::to_string(wholeOf<int>(jn(o["hours"])))});
  }
  push();
}

void accessEditor::push() const {
  for (size_t i = 0; i < phases.size(); ++i) {
    kit.setChoice(levelKey(prefix, i), phases[i].level);
    kit.field(hoursKey(prefix, i), "", 5);
    kit.setValue(hoursKey(prefix, i), phases[i].hours);
  }
}

void accessEditor::addStage() {
  // After level 4 comes 3; after 1 the max holds it at 1.
  int next = phases.empty() ? 7 : std::max(1, wholeText(phases.back().level) - 1);
  phases.push_back({std::to_string(next), "12"});
  push();
}

void accessEditor::removeStage(size_t i) {
  if (i >= phases.size()) return;
  phases.erase(phases.begin() + static_cast<std::ptrdiff_t>(i));
  push();
}

void accessEditor::draw(pane& p) {
  p.dim(
      "Stages open the world step by step, counted from the moment the schedule begins. For example: Premium 7+ "
      "for 12 hours, then Premium 4+ for 12 hours, then Premium 1+ (every premium member) for 24 hours, then "
      "everyone.");
  // The removal waits until the loop is done, because erasing inside it would shift the stages
  // still to be drawn.
  std::optional<size_t> gone;
  for (size_t i = 0; i < phases.size(); ++i) {
    p.nl();
    p.label(fmt::format("Stage {}:", i + 1), colDim);
    phases[i].level = p.dropdown(levelKey(prefix, i), "", stageLevels(), phases[i].level).value;
    p.label("for", colDim);
    desk::field& f = p.input(hoursKey(prefix, i), "", 90, 5, "hours");
    phases[i].hours = std::string(trimSpace(f.value));
    p.label("hours", colDim);
    if (p.button("Remove")) gone = i;
    kit.note(fmt::format("{}.remove{}", prefix, i), p.lastBtn);
  }
  if (gone) removeStage(*gone);
  p.nl();
  if (p.button("Add a stage")) addStage();
  kit.note(prefix + ".add", p.lastBtn);
  p.nl();
  level = p.dropdown(prefix + ".end", endLbl.empty() ? "After the stages (or all the time, with no stages)" : endLbl,
                     endLevels(), level)
              .value;
  p.nl();
  // Built last, so the sentence already counts a stage added or removed in this frame.
  p.dim(words());
}

std::string accessEditor::words() const {
  std::string out;
  for (const auto& ph : phases) {
    if (!out.empty()) out += ", then ";
    out += fmt::format("premium {}+ for {}", ph.level, plural(ph.hoursInt(), "hour", "hours"));
  }
  int end = wholeText(level);
  std::string tail = end != 0 ? fmt::format("premium {}+ only", end) : "open to all players";
  return (out.empty() ? tail : out + ", then " + tail) + ".";
}

nlohmann::json accessEditor::policy() const {
  // Made an array explicitly, so that no stages gives [] and not null.
  nlohmann::json stages = nlohmann::json::array();
  for (const auto& ph : phases) stages.push_back({{"min_level", wholeText(ph.level)}, {"hours", ph.hoursInt()}});
  return {{"min_level", wholeText(level)}, {"phases", stages}};
}

// The end level is not in this text; a caller has to send it separately.
std::string accessEditor::schedule() const {
  std::string out;
  for (const auto& ph : phases) {
    if (!out.empty()) out += ",";
    out += fmt::format("{}:{}", ph.level, ph.hoursInt());
  }
  return out;
}

}  // namespace qm::desk
