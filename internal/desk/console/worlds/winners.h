// A world's winners: the prize setup of its six leaderboards (what each
// place wins and who is left out), saved on the login server, previewed as
// the standings are now and declared once. The End the world pop-up draws
// the section and sends the setup with its own end request. One winTab per
// Worlds tab (worldsTab::win), for the world named in `world`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/accounts/mail.h"
#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct worldsTab;

struct winTab {
  std::string world;                  // the world held; replies for another are dropped
  std::optional<nlohmann::json> data;  // the last winners record
  std::string err;                    // the last load's failure
  bool busy = false;                  // a POST of the section is under way
  bool init = false;                  // the form was filled from data
  std::vector<std::string> excluded;  // the players left out, no two equal ignoring case
  std::map<std::string, std::vector<mailItem>> items;  // "board.rank" -> the place's items
  std::optional<nlohmann::json> preview;               // the last preview or declaration reply
  std::string previewOf;  // the fingerprint of the setup the preview was made from
  std::string msg;
  bool bad = false;
  bool noFinal = false;  // the world ends without a final event: its two boards are off
  // In the declared view: the declared winners were asked for and failed;
  // they are asked again on the section's next load, not every frame.
  bool declaredAsked = false;
};

// The leaderboards in their order, with their titles.
struct winBoard {
  const char* id;
  const char* title;
  const char* note;  // shown under a board that gives prizes
  bool final;        // a board of the final event
};
extern const std::vector<winBoard> winBoardIDs;

// The widget id "w.win." + board + "." + each part.
std::string winKey(std::string_view board, std::initializer_list<std::string_view> parts = {});
std::string winKey(std::string_view board, int rank, std::string_view part);

// Fills the form (the kit's widgets and w's items and excluded names) from
// the saved setup of w.data. A saved place count of 1 to 50 reads back as
// it is; 3 only when it is missing or 0.
void winFill(winTab& w);
// The setup object of the form as it stands.
nlohmann::json winSetupOf(const winTab& w);
// The item choices of a record's "items": "no item", then each item.
std::vector<opt> itemOptsOf(const nlohmann::json& record);
// The item choices of the winners record.
std::vector<opt> winItemOpts(const winTab& w);
// The record's name of item id, or the id itself.
std::string winItemName(const winTab& w, const std::string& id);

// The fingerprint of a value: its canonical JSON (texts quoted and escaped,
// object members in key order), so equal content gives equal text and
// different content different text.
std::string jsonText(const nlohmann::json& v);

// The record of world id from the server (the caller sets w.world first).
void loadWinners(adminScene& s, worldsTab& t, const std::string& id);
// The section of world id, named name in the declaration's question.
void drawWinnersSection(adminScene& s, worldsTab& t, pane& p, const std::string& id, const std::string& name);
// The prize form (the setup view's top).
void drawWinSetup(winTab& w, pane& p);
// "The winners are declared by themselves on ..." and the final event's lines.
void drawEndSchedule(pane& p, const nlohmann::json& doc);
// A preview or declaration reply.
void drawWinnersPreview(pane& p, const nlohmann::json& preview);

}  // namespace qm::desk
