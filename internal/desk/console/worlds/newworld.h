// The New world tab: a form built from the settings list the login server
// sends, the check of the chosen id and name while the operator types, the
// create request and the created world's page with its key and launch plan.
// The server-build step and the global quest choice of the page come from
// later rooms (later.h); without them the page is the full form.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/access.h"
#include "internal/desk/console/frame/picker.h"
#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/life.h"

namespace qm::desk {

struct adminScene;
struct pane;

// The clock the availability check waits on; tests replace it.
inline std::function<std::chrono::steady_clock::time_point()> checkClock = [] {
  return std::chrono::steady_clock::now();
};

// The availability check of an (id, name) pair: asked once the pair has
// stayed the same for 400 ms, its answer kept only while the pair is still
// the one typed. The New world tab and the planned-world form each keep one.
struct idCheck {
  std::string idSeen;  // the pair typed, id and name joined by a line break
  std::chrono::steady_clock::time_point idSince{};
  std::string idAsked;  // the pair last asked for
  std::optional<nlohmann::json> idRes;
  // The planned-world form is made anew while its check may be on its way
  // (and a reset starts a fresh check): the old check's answer goes nowhere.
  lifeToken life;
  // The check of the pair (both trimmed) when due; s may be null (nothing asked).
  void checkFor(adminScene* s, const std::string& id, const std::string& name);
  void reset() { *this = idCheck(); }
};

// The availability lines under an id and a name input.
void showIDLine(pane& p, const idCheck& c, const std::string& id);
void showNameLine(pane& p, const idCheck& c, const std::string& name, bool waitLine);

struct newWorldTab {
  std::optional<nlohmann::json> opt;  // the options answer
  std::vector<nlohmann::json> fields;  // its setting records in order
  std::string err;
  bool loaded = false;
  std::unique_ptr<accessEditor> access;
  std::map<std::string, std::string> fieldEr;
  std::string msg;
  bool bad = false;
  std::optional<nlohmann::json> created;  // the create answer (holds the world's key)
  nlohmann::json spec;                    // the settings sent
  adminScene* scene = nullptr;
  idCheck ids;
  // The server-build step's state (its room reads and writes these).
  bool manual = true, enabled = false;
  std::vector<nlohmann::json> builds;
  std::optional<nlohmann::json> bld;
  std::optional<nlohmann::json> sel;
  std::map<std::string, bool> hide;
  std::chrono::steady_clock::time_point pollAt{};
  bool polling = false;
  poller buildPoll;       // the poll of the current build (its period and the one in flight)
  bool buildBusy = false;  // a build request other than the poll is under way
  std::string buildsErr;  // why the list of builds could not be loaded (shown over the form)
  std::chrono::steady_clock::time_point startAt{};
  bool live = false;
  bool custOpen = false, selCustom = false;
  std::string custMsg;
  bool custMsgBad = false;
  dtPicker dt;
  bool fromPlan = false;
  std::vector<nlohmann::json> backups;
  nlohmann::json gq;  // the global quest lines offered (their room fills it)

  newWorldTab();
  ~newWorldTab();

  void load(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
  void drawManual(adminScene& s, pane& p, bool ready);
  void drawField(pane& p, const nlohmann::json& f);
  void drawRestoreChoice(pane& p);
  void checkFor(const std::string& id, const std::string& name) { ids.checkFor(scene, id, name); }
  void showID(pane& p, const std::string& id) { showIDLine(p, ids, id); }
  void showName(pane& p, const std::string& name) { showNameLine(p, ids, name, true); }
  void drawIDCheck(pane& p);
  void submit(adminScene& s);
  void drawCreated(adminScene& s, pane& p);
  void clearForm();
  // Drops the created page and wipes the world's key from memory.
  void forgetCreated();
};

// "%.1f GB", "%.1f MB" or "%d KB" (at least 1) of a saved world's size.
std::string savedSize(std::int64_t bytes);
// The text with its first character (a whole UTF-8 character) in upper case.
std::string capitalFirst(const std::string& text);
// The premium-stage editor of a new world's form under prefix: end level
// "0" and the end caption for after the stages.
std::unique_ptr<accessEditor> stageEditor(const std::string& prefix);
// The kit's text of input id with its blanks trimmed.
std::string trimmedInput(const std::string& id);
// A saved world's moment in UTC: "2026-03-01 12:00".
std::string savedAt(std::int64_t ms);

}  // namespace qm::desk
