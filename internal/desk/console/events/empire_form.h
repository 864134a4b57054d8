// What the three empire-event kinds' files share inside the room: the load
// and change calls of the common shape, the form's boxes and the readers of
// what staff typed. Not for other rooms.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/events/empire.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

// GET "/api/admin/worlds/<id>" + rest into rec: busy while it runs; a reply
// replaced by a newer load or for a world no longer selected changes
// nothing else; a failure sets err and keeps data.
void loadEmpire(adminScene& s, worldsTab& t, std::shared_ptr<empireRecord> rec, const std::string& id,
                std::string_view rest);
// POST body there: a failure goes to msg (bad); a success replaces data
// (keeping the held defaults when the reply has none), sets msg to
// doneText and runs after.
void postEmpire(adminScene& s, std::shared_ptr<empireRecord> rec, const std::string& id, std::string_view rest,
                nlohmann::json body, std::string doneText, afterPost after);

// Where a form starts from: the event, else the reply's defaults, else an
// empty object (kept in scratch).
const nlohmann::json& formSource(const empireRecord& rec, const nlohmann::json* event, nlohmann::json& scratch);
// Sets kit box id to text, cut to its typing limit max (made when missing).
void fillBox(const std::string& id, std::string_view text, int max);
// A reply number as a whole number, and in its shortest decimal form.
std::string wholeText(const nlohmann::json& v);
std::string decimalText(const nlohmann::json& v);

// One number box of a form: its kit id, the body key, the label that names
// it in a refusal, whether the body takes it cut to a whole number (after
// scaling), and whether an empty box means 0.
struct numBox {
  std::string id;
  const char* key;
  const char* label;
  bool whole = true;
  double scale = 1;
  bool emptyIsZero = false;
};
// Reads every box into out; the refusal of the first blank or unreadable one.
std::optional<std::string> readNumbers(const std::vector<numBox>& boxes, nlohmann::json& out);
// The refusal of a box labelled label that holds no number.
std::string numberProblem(std::string_view label);

using idMaker = std::string (*)(std::string_view);
// The form's shared fields (written by the event form under id("start"),
// id("name"), id("headline"), id("text")) into out: the start, then the
// name, refused first.
std::optional<std::string> readHead(idMaker id, nlohmann::json& out);

// The list's "Cancel the event..." question for event of world id, with the
// kind's sentence; confirmed, post sends the cancel.
using kindPost = void (*)(adminScene&, worldsTab&, const std::string&, nlohmann::json, std::string, afterPost);
void askCancel(adminScene& s, worldsTab& t, const std::string& id, const nlohmann::json& event,
               std::string_view sentence, kindPost post);

// A table row of plain texts, one cell each.
trow textRow(std::vector<std::string> texts);

// The stored story of a typed one; a planned event's tag.
std::string storyOf(std::string_view typed);
std::string tagOf(const nlohmann::json& event);
// The console's clock in milliseconds since 1970.
std::int64_t consoleNowMs();

}  // namespace qm::desk
