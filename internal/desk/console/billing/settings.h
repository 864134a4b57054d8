// The Billing tab: what the game sells (QMC packs, account and world
// memberships), the refund limit and the phone app's selling rule, read
// whole, edited in boxes and written back whole after a confirmation; and,
// near its bottom, the payment service's keys. One billingTab per console
// scene (adminScene::billing).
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

// One editable row of a list: its boxes are the kit fields "bill.<uid>.<key>"
// and its "On sale" check box "bill.<uid>.on". Row numbers are never
// reused, so a removed row's fields never show up in a new row.
struct billRow {
  std::int64_t uid = 0;
  std::map<std::string, std::string> initial;  // what each box starts with, by key
  std::map<std::string, bool> done;            // keys whose box was filled from initial
  bool enabled = false;                        // "On sale"
  bool enabledI = false;                       // the check box was seeded with enabled

  std::string fieldID(const std::string& key) const;
  // Draws the box of key (filling it once from initial while it has no
  // focus); returns its trimmed text.
  std::string box(pane& p, const std::string& key, const std::string& label, int max, double width);
  // The "On sale" check box, seeded once with enabled, which follows it after.
  void tick(pane& p, const std::string& label);
  // The trimmed text of key's box; empty when it was never made.
  std::string val(const std::string& key) const;
};

// The payment processors window's state (opened from the Billing tab).
struct procsWin {
  std::optional<nlohmann::json> data;  // the last processors reply
  std::string err;                     // the last read's failure
  bool busy = false;                   // a test or a switch is under way
  std::string msg;
  bool bad = false;
};

struct billingTab {
  // The settings' read; its loaded is cleared by a good save.
  pageRead page{.path = "/api/admin/billing/settings"};
  std::string processor;
  bool ready = false;
  double rate = 0;  // cents per QMC
  std::vector<std::shared_ptr<billRow>> packs, accts, worlds;
  std::int64_t uid = 0;
  bool limitSet = false;
  std::string limit, window;
  std::string phoneMode = "regions", phoneRegions;
  bool phoneSet = false;

  // The payment service section.
  std::optional<nlohmann::json> xs;  // its state, as read or as a save returned it
  // Its state's read, asked with the settings' read; a failed one changes
  // nothing on the page.
  pageRead xsRead{.path = "/api/admin/billing/xsolla", .again = std::nullopt};
  bool xsSet = false;                // the merchant, project and test mode were filled from xs
  std::string xsMsg;
  bool xsBad = false;

  procsWin procs;

  // Reads the state of the payment service and the settings (45 s each).
  void load(adminScene& s);
  // The page in the pane "billing.tab".
  void draw(adminScene& s, Image& dst, rect area);
  // The POST body from the boxes, or the first refusal's sentence.
  struct collected {
    std::optional<nlohmann::json> body;
    std::string refusal;
  };
  collected collect() const;
  // collect, then the confirmation and the save; a refusal goes to the
  // console's status line.
  void askSave(adminScene& s);
  // The trimmed texts of the refund boxes (empty before they are made).
  std::string limitBox() const;
  std::string windowBox() const;
  // Takes a settings reply: the page-wide values and the three lists anew.
  void takeSettings(const nlohmann::json& reply);
  // A new row of a list, with the next number.
  std::shared_ptr<billRow> newRow();

  // The payment service section and its two writes.
  void drawXsolla(adminScene& s, pane& p);
  void saveXsolla(adminScene& s);
  void postXsolla(adminScene& s, nlohmann::json body, std::string done);
};

// The state line of the payment service section for state xs, and whether
// it reports a complete set-up; "Reading the payment service..." without one.
struct xsLine {
  std::string text;
  int tone = 0;  // 0 dim, 1 good, -1 bad
};
xsLine xsStateLine(const std::optional<nlohmann::json>& xs);

// The Billing tab's page, its opening action and its record on every console.
void installBillingSettings();

}  // namespace qm::desk
