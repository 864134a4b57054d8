// The Premium tab: the rules by which players earn free months of account
// membership by playing (the switch, the three numbers and the rules), read
// whole and written back whole after a confirmation. One premiumTab per
// console scene (adminScene::premium).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/billing/pageread.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

// One rule row: its boxes are "prem.<uid>.active" and "prem.<uid>.free",
// its switch "prem.<uid>.rep". Numbers are never reused.
struct freeRuleRow {
  std::int64_t uid = 0;
  std::string id;  // the server's; empty for a rule added here
  std::map<std::string, std::string> initial;
  std::map<std::string, bool> done;
  bool repeat = false;
  bool repeatI = false;

  std::string fieldID(const std::string& key) const;
  // Draws the box of key (filled once from initial while unfocused);
  // returns its trimmed text.
  std::string box(pane& p, const std::string& key, const std::string& label, double width);
  std::string val(const std::string& key) const;
};

struct premiumTab {
  pageRead page{.path = "/api/admin/premium/free-months"};
  std::int64_t tracked = 0;
  std::int64_t uid = 0;
  bool setSet = false;
  bool enabled = false;
  std::string day, month, cap;
  std::vector<std::shared_ptr<freeRuleRow>> rules;

  // Reads the settings (45 s).
  void load(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
  // Takes a read's reply.
  void take(const nlohmann::json& reply);
  struct collected {
    std::optional<nlohmann::json> body;
    std::string refusal;
  };
  collected collect() const;
  void askSave(adminScene& s);
  // A rule added on the page: 3 active months for 1 free month, once.
  std::shared_ptr<freeRuleRow> addRule();
};

// The Premium tab's page, its opening action and its record.
void installPremiumTab();

}  // namespace qm::desk
