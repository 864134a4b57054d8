// A world's staff: the list of its Server Admins and Server Moderators, and
// the picker that names, changes or removes a title for any account.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/life.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct worldsTab;

// The titles' names in the drop-down and the questions, by title value.
extern const std::map<std::string, std::string, std::less<>> serverRoleName;
// The title drop-down's options: "none" and the two titles.
extern const std::vector<opt> staffTitleOpts;

struct staffPicker {
  std::vector<nlohmann::json> rows;     // the accounts of the last search
  std::int64_t total = 0;               // accounts that match in all
  std::optional<nlohmann::json> chosen;  // the account picked by its row
  std::string msg;
  bool bad = false;
  // "Add or change staff..." makes a new picker while this one's search or
  // title change may be on its way: their replies then go nowhere.
  lifeToken life;

  // One account search for the text of "w.sp.q" (and this world only when
  // "w.sp.joined" is on); rows clear the message line.
  void search(adminScene& s, worldsTab& t);
  // The picker: heading, search, the table of accounts, the chosen
  // account's title and the message line.
  void draw(adminScene& s, worldsTab& t, pane& p, const nlohmann::json& world);
  // Asks about giving the chosen account the title next ("none",
  // "server_moderator" or "server_admin") and, on OK, sends it.
  void change(adminScene& s, worldsTab& t, const nlohmann::json& world, const nlohmann::json& account,
              const std::string& next);
  // Sends the change; confirmed: the second try after "target_inactive".
  void send(adminScene& s, worldsTab& t, const nlohmann::json& world, const nlohmann::json& account,
            const std::string& next, bool confirmed);
};

// The search's query values: limit 50, the trimmed text, sort by name, and
// the world when only its players are wanted.
formValues staffQuery(const std::string& text, bool joined, const std::string& world);
// An account's title in a world ("" for none).
std::string titleIn(const nlohmann::json& account, const std::string& world);
// The question before a title change, its OK label and its kind.
struct staffAsk {
  std::string text, ok, kind;
};
staffAsk staffQuestion(const nlohmann::json& account, const std::string& worldID, const std::string& worldName,
                       const std::string& next);
// The second question after the refusal "target_inactive" (its message).
staffAsk inactiveQuestion(const std::string& message, const std::string& next);
// One row of the picker's table and one of the staff list.
trow pickerRow(const nlohmann::json& account, const std::string& world, bool selected);
trow staffRow(const nlohmann::json& entry);
// One row of the flagged actions' table.
trow flaggedRow(const nlohmann::json& entry);

}  // namespace qm::desk
