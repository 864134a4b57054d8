// The Backups tab: the login server's automatic backups read whole from one
// document and polled (faster while a store is being made or a round runs),
// the "Now" block with its two actions, the backup stores with theirs, and
// under them five tools in the console's pop-up (a new store, the encryption
// key, the policy, what was backed up, the client's download bucket). One
// backupsTab per console scene (adminScene::backups).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/console/worlds/nearline.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct backupsTab {
  std::optional<nlohmann::json> data;  // the last backups document
  std::string err;                     // the last failed load ("" after a success)
  bool loaded = false;                 // a load has been answered once; never cleared
  poller::clock::time_point loadedAt{};  // the last poll sent and the last load answered
  poller loads;                        // one load in flight; an older load's reply dropped
  std::string msg;
  bool bad = false;
  nearLine msgAt;       // the control msg answers: its row shows it
  bool synced = false;  // the policy form was filled from data
  std::vector<nlohmann::json> check;  // the lines of the last access check
  bool checking = false;
  std::optional<nlohmann::json> files;  // one store's backups
  std::string filesStore;               // that store's id; "" when no list is open
  // The client downloads bucket.
  std::optional<nlohmann::json> dl;
  std::string dlErr;
  bool dlSynced = false, dlBusy = false;
  std::string dlMsg;
  bool dlBad = false;

  // GET the backups document; a reply that a newer load replaced is dropped.
  void load(adminScene& s);
  // POST body to path; a success shows done, runs then (when given) with
  // the reply and loads again; a failure shows the error and reloads
  // nothing.
  void post(adminScene& s, const std::string& path, nlohmann::json body, std::string done,
            std::function<void(const nlohmann::json& reply)> then = nullptr);
  // The wait between polls for the data shown: 15 s, 2 s while a store is
  // being made, 3 s while a round runs (over the 2 s).
  std::chrono::milliseconds pollPeriod() const;
  // Whether the data are due for a reload at now (through the poller, whose
  // wait counts from the last reply).
  bool pollNow(poller::clock::time_point now);
  bool pollNow() { return pollNow(poller::clock::now()); }
  // Every drawing of the page while it shows data (also under a tool
  // window): the poll, and the bucket's state asked for once.
  void poll(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
  void drawStatus(adminScene& s, pane& p);
  void drawStores(adminScene& s, pane& p);
  // Asks for one store's backups (the list shows under that store).
  void loadFiles(adminScene& s, const std::string& id);

  // The tools (backuptools.cpp).
  void drawBackupTools(adminScene& s, pane& p);
  void drawNewStore(adminScene& s, pane& p);
  void drawKey(adminScene& s, pane& p);
  void drawPolicy(adminScene& s, pane& p);
  void drawThings(adminScene& s, pane& p);
  void drawDownloads(adminScene& s, pane& p);
  // Fills the policy form from data's "policy" (when it holds any key).
  void syncPolicy();
  // GET the client downloads bucket's state.
  void loadDL(adminScene& s);
  // The checks and the confirmation of "Make the store" / "Save the
  // policy"; a refusal goes to the status line.
  void askNewStore(adminScene& s);
  void savePolicy(adminScene& s);
};

// Sizes: gigabytes as "150 GB", "12.3 GB", "9.99 GB" (by the value, not the
// rounded text), bytes through MB, KB and B up to gbStr from 2^30.
std::string gbStr(double gb);
std::string bytesStr(double bytes);
// Dollars as "$0" below half a cent, else "$%.2f".
std::string usdStr(double dollars);
// The local clock of epoch milliseconds as "HH:MM:SS".
std::string clockMs(std::int64_t ms);
// What a store of budget GB would cost a month when full on tier: its
// price per GB and month times the budget over the 10 free GB (0 for an
// unknown tier).
double storeEstimate(std::string_view tier, std::int64_t budgetGB);

// The text of a "What was backed up" state cell and its colour.
struct bkCell {
  std::string text;
  RGBA colour{};
};
bkCell thingState(const nlohmann::json& thing);
bkCell runResult(const nlohmann::json& run);

// The Backups tab's page, ticks and opening, and its record on every console.
void installBackupsTab();

}  // namespace qm::desk
