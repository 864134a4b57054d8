// The queue sizes and training times: their tables, presets and checks.
#include "internal/desk/console/worlds/queues.h"

#include <algorithm>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

// Carries a world's queue sizes and training factors from its record into widgets, and from the
// widgets into a request body. The two tables drive it: one row gives the record's field, the kit
// widget and the body's field, so filling, drawing and reading stay in step. The fill functions
// write the record's values into the kit's state, the draw functions show that state, and a Save
// click reads it back through queueBody or trainBody. A value out of range stops the save before
// act is called.
const std::vector<settingBox> queueBoxes = {
    {"premium_training", "q.pt",
     "Rezor Uzevaza members: places in every training queue (the castle and the military buildings)"},
    {"premium_research", "q.pr",
     "Rezor Uzevaza members: places in an armory's research queue (1: one research at a time)"},
    {"admin_training", "q.at", "The Admin: places in every training queue"},
    {"admin_research", "q.ar", "The Admin: places in an armory's research queue"},
};

// trainWords reads the same three keys by their literal names, so a key changed here has to change
// there too.
const std::vector<settingBox> trainBoxes = {
    {"tiered", "t.ti", "Tiered military units (the troops of the barracks, archery, stable, workshop and lab)"},
    {"siege", "t.si", "Siege units (catapults and rams)"},
    {"king_thief", "t.kt", "Kings and thieves"},
};

// The option values are plain decimal texts because fillTrainBoxes selects by std::to_string of
// the factor: a factor of 3 selects "3", shown as "3x".
std::vector<opt> trainFactorOpts() {
  std::vector<opt> out{{"1", "1x (the rule book's time)"}};
  for (int i = 2; i <= 10; ++i) out.push_back({std::to_string(i), fmt::format("{}x", i)});
  return out;
}

namespace {

// A factor of the record: its whole value, 1 when it is 0 or less.
std::int64_t factor(const json& f, const char* k) { return std::max<std::int64_t>(1, inv::num(f, k)); }

// A whole number from lo to hi, or none.
std::optional<std::int64_t> inRange(const std::string& text, std::int64_t lo, std::int64_t hi) {
  // Text without a number and a number outside the range end alike, so the caller can give just
  // one message for both. With 1 and 50, "0" and "51" give none, while "1" and "50" pass.
  auto n = atoiTrim(text);
  if (!n || *n < lo || *n > hi) return std::nullopt;
  return n;
}

}  // namespace

void fillQueueBoxes(const json& world) {
  const json q = jm(inv::key(world, "queue_slots"));
  // The number goes in as the record has it, with no lower bound: a 0 is shown as 0, and queueBody
  // refuses it until it is raised.
  for (auto& b : queueBoxes) kit.setValue(b.id, std::to_string(inv::num(q, b.key)));
}

void fillTrainBoxes(const json& world) {
  const json f = jm(inv::key(world, "train_factors"));
  for (auto& b : trainBoxes) kit.setChoice(b.id, std::to_string(factor(f, b.key)));
}

std::string trainWords(const json& world) {
  const json f = jm(inv::key(world, "train_factors"));
  return fmt::format("troops {}x, siege units {}x, kings and thieves {}x", factor(f, "tiered"), factor(f, "siege"),
                     factor(f, "king_thief"));
}

std::optional<json> queueBody() {
  json body = json::object();
  for (auto& b : queueBoxes) {
    // One bad box ends the whole body, so a request carries all four fields or is not made.
    auto n = inRange(kit.value(b.id), 1, 50);
    if (!n) return std::nullopt;
    body[b.key] = *n;
  }
  return body;
}

std::optional<json> trainBody() {
  json body = json::object();
  for (auto& b : trainBoxes) {
    // A selection that was never drawn reads the drop-down's default.
    std::string v = kit.choice(b.id);
    auto n = inRange(v.empty() ? "1" : v, 1, 10);
    if (!n) return std::nullopt;
    body[b.key] = *n;
  }
  return body;
}

void worldsTab::drawQueues(adminScene& s, pane& p, const json& world) {
  p.h3("Queue sizes");
  p.dim("How many jobs a building's queue holds. An ordinary player has the rule book's numbers for training and one "
        "research at a time. A premium member (Rezor Uzevaza membership in this world) and the Admin have more. Each "
        "number is 1 to 50; a number lower than an ordinary player's is the ordinary player's.");
  for (auto& b : queueBoxes) {
    p.input(b.id, b.label, 560, 3);
    p.nl();
  }
  if (notedButton(p, "Save the queue sizes", "q.save", true, "good")) {
    // On a refusal the typed values stay in the kit, so the admin can correct the one that is
    // wrong.
    auto body = queueBody();
    if (!body) {
      msg = "Each number is a whole number from 1 to 50.";
      msgBad = true;
      return;
    }
    // The id is copied because the callback runs when the reply comes, and world is a reference
    // that need not last until then.
    const std::string id = inv::str(world, "id");
    act(s, "/queue-slots", *body, [id](const json&) { return "The queue sizes of " + id + " were saved."; });
  }
}

void worldsTab::drawTrains(adminScene& s, pane& p, const json& world) {
  p.h3("Training times");
  p.dim("How many times as long the units take to train in this world, from 1x (the rule book's time) to 10x. It "
        "applies to the next unit a player orders; troops already in a queue keep their time. Workers and settlers "
        "are not in it.");
  const std::vector<opt> opts = trainFactorOpts();
  for (auto& b : trainBoxes) {
    // The default "1" has to agree with the fallback in trainBody, or an untouched drop-down would
    // show one factor and send another.
    p.dropdown(b.id, b.label, opts, "1");
    p.nl();
  }
  if (notedButton(p, "Save the training times", "t.save", true, "good")) {
    auto body = trainBody();
    if (!body) {
      msg = "Each factor is a whole number from 1 to 10.";
      msgBad = true;
      return;
    }
    const std::string id = inv::str(world, "id");
    act(s, "/train-factors", *body, [id](const json&) { return "The training times of " + id + " were saved."; });
  }
}

}  // namespace qm::desk
