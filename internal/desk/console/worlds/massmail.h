// One mail from the System to every player of a world, with an optional
// reward each player claims: written, previewed (how many would get it) and
// only then sent; the latest sends are listed and a running one followed.
// One massTab per Worlds tab (worldsTab::mass), for the world in `world`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/accounts/mail.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct worldsTab;

struct massTab {
  std::string world;                   // the world held; replies for another are dropped
  std::optional<nlohmann::json> data;  // the last mass mail record
  std::string err;                     // the last load's failure, shown in place of the page
  bool busy = false;                   // a POST is under way
  std::vector<mailItem> items;         // the reward's items, in the order added
  std::optional<nlohmann::json> preview;
  std::string previewOf;  // the fingerprint of the mail the preview was made from
  std::string msg;
  bool bad = false;
  // When the last load of the record began: while a send runs, the record
  // is read again 3 s later, whether that load has come back or not.
  std::chrono::steady_clock::time_point polledAt{};
};

// Why the form's mail cannot be previewed or sent, or "" when it can.
std::string massWhy(const massTab& m);
// The mail object of the form: trimmed title and text, the reward's parts
// above 0 (an empty reward is {}).
nlohmann::json massFormOf(const massTab& m);
// A field's trimmed text as a whole number; 0 when it is not one or negative.
std::int64_t massNum(const std::string& id);
// "1,500 food, 2 x orb, 40 QMC"; "no reward" with nothing in it.
std::string massRewardWords(const nlohmann::json& mail);

// Opens the page of world id in place of the world page; another world
// than the last one held starts from an empty form.
void openMassMail(adminScene& s, worldsTab& t, const std::string& id);
void loadMassMail(adminScene& s, worldsTab& t, const std::string& id);
// The page for the world record m (its "id" and "name").
void drawMassMail(adminScene& s, worldsTab& t, pane& p, const nlohmann::json& m);

}  // namespace qm::desk
