// The stage form that the event form hosts for boon events and Ruined
// Surges: filling it from a stored stage, its sections (triggers, boons,
// Ruined buffs, ends, score, weekly schedule), and the stage document built
// back from it. Every value lives in the kit under the ids of cid; the form
// record only counts the rows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/events/stages.h"

namespace qm::desk {

struct pane;
struct worldsTab;

// The open stage form. startStageForm makes it; nothing else does.
struct stageEdit {
  std::string id;         // the stored stage's id; empty for a new one
  int trigs = 0;          // trigger rows
  std::vector<int> acts;  // one entry per action row: its condition rows
  bool surge = false;     // the action rows are the seven Ruined buff cards
};

// The world's stages record (w.stg), made on first use.
stagesState& stagesOf(worldsTab& w);

// ---- the form ----

// Fills every input of the form from the stored stage d (null: a new stage
// with one "faster_training" boon of 2 times), stores a fresh stageEdit in
// stg.edit and empties stg.msg.
void startStageForm(worldsTab& w, const nlohmann::json* d);
// The trigger rows with "Which must hold" and "Add a trigger".
void drawStageTriggers(worldsTab& w, pane& p);
// A boon event's sections: the form brought to boon shape, the boons, then
// the tail.
void drawBoonSections(worldsTab& w, pane& p);
// The boons with their conditions and "Add an action".
void drawBoonActions(worldsTab& w, pane& p);
// The ends, the event score and rewards, the weekly schedule.
void drawStageTail(worldsTab& w, pane& p);

// ---- Ruined Surges ----

// Turns the open form into the seven detached buff cards with their defaults.
void surgeInit(worldsTab& w);
// surgeInit, then attaches and fills the cards that the stored stage d's
// actions name (the later of two of the same kind wins).
void surgeLoad(worldsTab& w, const nlohmann::json& d);
// Brings the open form to the event's kind: to the cards for a Ruined Surge,
// back to one default boon for a boon event; nothing when it already fits.
void normKinds(worldsTab& w, bool ruined);
// A Ruined Surge's sections: the cards, who gets them, then the tail.
void drawRuinedSections(worldsTab& w, pane& p);
// The "ruined" options from the form: the object (nullopt when nothing is
// set) or the sentence that keeps the event from being saved.
std::expected<std::optional<nlohmann::json>, std::string> surgeOptions();

// ---- the document ----

// The stage document from the form (e's counts, the kit's values), or the
// first problem as one sentence. Stored actions of the stage that the buff
// cards cannot show go back unchanged.
std::expected<nlohmann::json, std::string> stagePayload(worldsTab& w, const stageEdit& e);
// The stored stage of stg.data's "defs" whose "id" is id; null when none.
const nlohmann::json* stageDef(worldsTab& w, std::string_view id);
// A time of day "18:00" as minutes after midnight (empty text: 0); 0:00 to
// 23:59 and 24:00. nullopt for any other text.
std::optional<int> minutesOf(std::string_view text);

// ---- the event score and rewards ----

// The first event type of types whose "key" is key; null when none.
const nlohmann::json* stageTypeOf(const nlohmann::json& types, std::string_view key);
// Empties the score section's inputs, then fills them from the stage d.
void loadStageEvent(const nlohmann::json* d, const nlohmann::json& types);
// The section "Event score and rewards" on p.
void drawStageEvent(pane& p, const nlohmann::json& types);
// Writes "type", "points" and "rewards" into stage; the first problem as a
// sentence, or empty text.
std::string stageEventPayload(nlohmann::json& stage, const nlohmann::json& types);

}  // namespace qm::desk
