// The Scaling tab (tab 10): the fleet's scaling record with its categories,
// budgets and overall Max, polled every 10 s; the overview table and the
// category pages; the category settings window; the machine cards of the
// machine list; the controller page's loads and its overview row. One
// scalingTab (adminScene::scaling) and one provTab (adminScene::prov) per
// console scene, all on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/fleet/hwkeys.h"
#include "internal/desk/console/fleet/machinelogs.h"
#include "internal/desk/console/fleet/repair.h"
#include "internal/desk/console/frame/poller.h"
#include "internal/desk/console/ops/agents.h"
#include "internal/desk/console/worlds/nearline.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;
struct cell;
struct pane;

// A record's repeated load: the frame's poller keeps one load in flight and
// spaces them from when they were sent; on top of it, a reply that replaced
// the record (an action's answer) is newer than every load sent before it,
// so those loads' replies, when they come, only free the poller.
struct fleetLoad {
  poller p;
  std::uint64_t newest = 0;  // loads numbered up to this one are older than the data

  explicit fleetLoad(std::chrono::milliseconds period) {
    p.period = period;
    p.longest = period;  // a failed load is tried again after the same wait
  }
  void every(std::chrono::milliseconds period) { p.period = p.longest = period; }
  bool due(std::string_view key) { return p.due(poller::clock::now(), key); }
  std::uint64_t begin(std::string key) { return p.begin(poller::clock::now(), std::move(key)); }
  // Whether load n's reply may replace the data.
  bool fresh(std::uint64_t n, bool ok) { return p.accept(n, ok) && n > newest; }
  // An answer newer than every load sent so far replaced the data.
  void replaced() { newest = p.seq; }
};

// Where a repeated load keeps its record: its loads, its last good reply
// and the failure text of its last load.
struct fleetSlot {
  fleetLoad* loads = nullptr;
  std::optional<nlohmann::json>* data = nullptr;
  std::string* err = nullptr;
};
// GET path for the slot of a record that lives as long as life: a fresh
// good reply's object becomes data and empties err, a fresh failure sets
// err and keeps data; then after runs with whether it succeeded. Replies
// older than the data, or for a record that is gone, are dropped.
void fleetGet(adminScene& s, std::weak_ptr<void> life, const char* path, std::function<fleetSlot()> slot,
              std::function<void(bool ok)> after = nullptr);

// The machine list with its live readings, drawn as cards.
struct machinesView {
  std::optional<nlohmann::json> data;  // the last good reply of GET "/api/admin/machines"
  std::chrono::system_clock::time_point at{};  // when the last load was sent, on the wall clock
  fleetLoad loads{std::chrono::seconds(5)};
  std::string err;
  std::string sel;  // the machine whose detail window is open

  void load(adminScene& s);
  // Loads when more than 5 s have passed since the last load was sent.
  void tick(adminScene& s);
  // The machine with that "key"; null when none.
  nlohmann::json machine(const std::string& key) const;
  // Draws one card in the pane's flow; true when it was clicked.
  bool drawCard(pane& p, const nlohmann::json& m, bool selected);

  // The machine window: its status line, the price box's machine and the
  // one diagnosis of the fleet with the machine it is for.
  std::string msg;
  bool bad = false;
  nearLine msgAt;  // the control msg answers: its row shows it
  std::string priceFor;
  std::string diagFor;
  bool diagBusy = false;
  std::string diagErr;
  std::vector<std::string> diagLines;

  // A reply that is the whole machine list (a removal, a price) replaces
  // data, newer than every load sent before it; the 5 s count from now.
  void takeList(const nlohmann::json& list);
  void drawDetailBody(adminScene& s, pane& p);
  void drawUpdateBar(pane& p, const nlohmann::json& m);
  void drawPrice(adminScene& s, pane& p, const nlohmann::json& m);
  // POST "/api/admin/machines/price": the typed dollars, or clear.
  void setPrice(adminScene& s, const std::string& key, const std::string& text, bool clear);
  void drawDiagnose(adminScene& s, pane& p, const std::string& key, const std::string& agent, const std::string& name);
  // An agent's update order for one service; the list is loaded again.
  void orderUpdate(adminScene& s, const std::string& agent, const std::string& service, const std::string& done);
  void remove(adminScene& s, const std::string& key);
  // POST path with body, whose answer is the whole list; done is the status
  // line then and after runs on the view.
  void postList(adminScene& s, const std::string& path, nlohmann::json body, std::string done,
                std::function<void(machinesView&)> after);
};

// The provisioning state: the machine list as the login server keeps it
// against the provider, Oracle's limits, the urgent alerts and the
// machines the provider has that the list lacks; with the machine cards'
// view and the agents view, so one load and one tick serve all three.
struct provTab {
  std::optional<nlohmann::json> data;  // the last good provisioning reply
  bool loaded = false;
  std::string err;
  std::string msg;
  bool bad = false;
  nearLine msgAt;      // the control msg answers: its row shows it
  bool busy = false;   // a provisioning action is under way
  std::string editM;   // the machine the form changes; "" adds one
  double formY = 0;    // where the form begins in the window's pane
  bool toForm = false;  // the window scrolls to the form once
  agentsView ag;
  machinesView ov;
  fleetLoad loads{std::chrono::seconds(20)};

  void load(adminScene& s);
  // The machine cards every 5 s; once loaded, the agents view and, while
  // no action is under way, the provisioning data every 20 s.
  void tick(adminScene& s);
  // POST "/api/admin/provisioning" + path; the reply is the whole data,
  // and then runs after it was taken.
  void post(adminScene& s, const std::string& path, nlohmann::json body, std::string done,
            std::function<void(provTab&)> then = {});
  // GET "/api/admin/provisioning?refresh=1": the provider read again.
  void refresh(adminScene& s);
  // A reply that is the whole data, newer than every load sent before it.
  void takeData(const nlohmann::json& d);
  std::string machineName(const std::string& id) const;
  void drawAlerts(pane& p);
  void drawLimits(pane& p);
  void drawMachines(adminScene& s, pane& p);
  void drawForm(adminScene& s, pane& p);
  void fillMachine(const nlohmann::json& m);
  void fillDiscovered(const nlohmann::json& d);
  void clearForm();
  // The machine of the form as sent; none (and the status line says why)
  // when a box does not read.
  std::optional<nlohmann::json> formMachine();
  void saveMachine(adminScene& s);
};

// A whole number as a box's text: "" for 0.
std::string numText(const nlohmann::json& v);
// The texts joined with sep between them.
std::string joinTexts(const std::vector<std::string>& parts, std::string_view sep);

// The controller page's state: the controller record and the standby's.
struct controllerTab {
  std::optional<nlohmann::json> data;
  std::string err;
  fleetLoad loads{std::chrono::seconds(15)};
  bool busy = false;
  std::string msg;
  bool bad = false;
  nearLine msgAt;  // the control msg answers: its row shows it
  std::optional<nlohmann::json> sb;
  std::string sbErr;
  fleetLoad sbLoads{std::chrono::seconds(20)};
  std::string console;  // the console log last read from a machine
  std::optional<nlohmann::json> tun;  // the last good tunnel record
  std::string tunErr;
  fleetLoad tunLoads{std::chrono::seconds(4)};

  void load(adminScene& s);
  void loadStandby(adminScene& s);
  void loadTunnel(adminScene& s);
  // open: the controller page is shown (4 s instead of 15 s); standbyOpen:
  // the general services page is shown (the standby every 20 s).
  void tick(adminScene& s, bool open, bool standbyOpen);
};

// The core pair's state: the pair's record, loaded when the General
// services page opens and polled while it is shown (every 3 s while a job
// goes on, else every 15 s, never while a pair action is under way; one
// load in flight, and the reload after an action replaces a load in
// flight), the actions' status line and the state of the pair's windows.
// Lives as long as the console scene.
struct coreTab {
  std::optional<nlohmann::json> data;  // the last good record
  std::string err;                     // the last load's failure; "" after a good one
  fleetLoad loads{std::chrono::seconds(15)};
  bool busy = false;  // a pair action is under way
  std::string msg;    // the pair block's and its windows' status line
  bool bad = false;
  bool fill = false;  // the pair windows' boxes were filled from the record
  // Failover readiness.
  std::optional<nlohmann::json> ready;
  bool readyBusy = false;
  std::string readyErr;
  // The load balancer (read when its window opens, not polled).
  std::optional<nlohmann::json> lb;
  bool lbBusy = false;
  std::string lbErr, lbMsg;
  bool lbBad = false, lbFill = false;
  nearLine lbAt;  // the balancer control lbMsg answers: its row shows it
  // The machine logs and the incident package, the repair tools and the
  // hardware keys: shared, so that a reply after the console went is dropped.
  std::shared_ptr<machineLogs> logs = std::make_shared<machineLogs>();
  repairView repair;
  std::shared_ptr<hwKeysView> hw = std::make_shared<hwKeysView>();

  // GET "/api/admin/corepair"; a good reply fills the pair windows' boxes
  // the first time.
  void load(adminScene& s);
  // Called on every update while the General services page is shown.
  void tick(adminScene& s);
  // The record's "job" (an empty object when none) and whether it goes on.
  nlohmann::json job() const;
  bool jobActive() const;
  // GET "/api/admin/lb" when the balancer's window opens.
  void loadLB(adminScene& s);
};

struct scalingTab {
  std::optional<nlohmann::json> data;  // the last good scaling record
  bool loaded = false;                 // a load was answered (good or bad)
  std::string err;
  fleetLoad loads{std::chrono::seconds(10)};
  std::string open;    // the category whose window is open; "" none
  std::string filled;  // the category last copied into the form
  std::string estKey;
  std::optional<nlohmann::json> est;
  std::string msg;
  bool bad = false;
  nearLine msgAt;          // the control msg answers: its row shows it
  bool busy = false;       // a save of this tab is under way
  bool maxFilled = false;  // "sc.max" was filled from the server once
  std::string page;        // "" the overview, else a page key
  std::string pop;         // the tool window open over the tab; "" none
  controllerTab ctl;
  coreTab core;

  void load(adminScene& s);
  void tick(adminScene& s);
  // The first category with that key; null when none.
  nlohmann::json category(const std::string& key) const;
  // Copies the open category's stored values into the form, once per opening.
  void fill();
  void openCategory(adminScene& s, const std::string& key);
  // The input step while one of the tab's windows is open: true when it
  // took the input (Escape drops the focus first, then closes the window).
  bool update();
  bool windowOpen() const;
  void draw(adminScene& s, Image& dst, rect area);
  void drawPopup(adminScene& s, Image& dst, double fw, double fh);

  // Budgets and the Max.
  void drawMaxBlock(adminScene& s, pane& p);
  void setMax(adminScene& s);
  void budgetBox(pane& p, const nlohmann::json& cat, bool priceKnown, double next);
  std::string budgetTotalText() const;
  // POST body to path with busy set; a success shows done and runs then
  // with the reply, a failure shows the server's words.
  void save(adminScene& s, const std::string& path, nlohmann::json body, std::string done,
            std::function<void(scalingTab& t, const nlohmann::json& reply)> then);
  // POST "/api/admin/scaling/budget" for category with the text of box
  // labelled label; the reply, the whole scaling record, becomes data.
  void saveBudget(adminScene& s, const std::string& category, const std::string& text);
  // A reply that is the whole scaling record replaces data, newer than
  // every load sent before it.
  void takeRecord(const nlohmann::json& record);

  // Pages and the overview table.
  std::vector<nlohmann::json> machinesFor(adminScene& s, const std::string& key) const;
  void openPage(adminScene& s, const std::string& key);
  void drawPage(adminScene& s, Image& dst, rect area);
  void drawFolded(adminScene& s, pane& p, const std::string& key);
  void drawCategorySummary(pane& p, const nlohmann::json& cat);
  void drawOverviewTable(adminScene& s, pane& p);
  void drawMachineRows(adminScene& s, pane& p, const std::string& key);

  // A machine category's window: the trigger form with its estimate, its
  // save and the start by hand; the storage window; the store table, the
  // database facts and the shared hosts of the pages.
  void drawMachines(adminScene& s, pane& p, const nlohmann::json& cat);
  // Asks the price of the machine boxes once per distinct set of values.
  void askEstimate(adminScene& s);
  void saveMachines(adminScene& s, const std::string& key);
  // Asks, from the category's saved settings, and starts one machine.
  void startNowAsk(adminScene& s, const nlohmann::json& cat);
  void drawStorage(adminScene& s, pane& p, const nlohmann::json& cat);
  void drawStoreRows(pane& p, const nlohmann::json& cat);
  void drawSQLFacts(adminScene& s, pane& p);
  void drawSharedHosts(adminScene& s, pane& p, const std::string& key, const std::vector<nlohmann::json>& own);

  // The controller row of the overview and the controller page.
  struct overviewCells {
    std::string machines, load, trigger;
    RGBA colour{};
  };
  overviewCells controllerOverviewCells() const;
  // The Fleet tools row's Trigger cell: the open provisioning alerts, when
  // there are any, in the bad colour.
  static cell toolsTriggerCell(const adminScene& s);
  void drawControllerPage(adminScene& s, pane& p);

  // The controller machine: the suggestion while there is none, its
  // creation, the machine with its report, and the two pop-ups.
  void drawControllerSuggestion(adminScene& s, pane& p, const nlohmann::json& rec);
  void createControllerAsk(adminScene& s, const nlohmann::json& rec);
  void drawControllerMachine(adminScene& s, pane& p, const nlohmann::json& d, const nlohmann::json& c);
  void drawControllerStats(pane& p, const nlohmann::json& status);
  void drawControllerRecord(pane& p, const nlohmann::json& status);
  // Shared with the standby machine.
  void readConsole(adminScene& s, const std::string& key);
  void removeControllerAsk(adminScene& s, const std::string& key, const std::string& name);
  void drawConsoleTail(pane& p, const char* heading);

  // The standby pop-up ("core.standby").
  void drawStandbyReadiness(adminScene& s, pane& p);
  void createStandbyAsk(adminScene& s);
  void drawStandbyMachine(adminScene& s, pane& p, const nlohmann::json& m);

  // The controller's tunnel and its devices.
  void drawControllerTunnel(adminScene& s, pane& p);

  // The core pair block of the General services page and its job block.
  void drawCorePair(adminScene& s, pane& p);
  void drawCoreJob(adminScene& s, pane& p, const nlohmann::json& job);
  // Asks question ("danger", so Enter does not confirm) and on ok label
  // sends the pair action: POST path with body, busy meanwhile; a failure
  // goes to the status line, a success says the job starts and loads the
  // record again at once.
  void coreAsk(adminScene& s, std::string question, std::string ok, std::string path, nlohmann::json body);
  // The pair block's summary lines (failover, writer lease, readiness), its
  // row of tool buttons with their windows, and the bodies of the
  // "Maintenance" and "Failover settings" windows.
  void drawCoreSummary(pane& p, const nlohmann::json& rec);
  void drawCoreToolButtons(adminScene& s, pane& p);
  void drawCoreMaintenance(adminScene& s, pane& p);
  void drawCoreFailoverTools(adminScene& s, pane& p);
  // The sections and windows of the pair, each drawn from the current
  // record (rec: the record, nodes its "nodes" list, the objects its own
  // keys).
  void drawCoreFailover(adminScene& s, pane& p, const nlohmann::json& failover);
  void drawCoreReadiness(adminScene& s, pane& p);
  void coreRecoverAsk(adminScene& s);
  void drawWriterLease(adminScene& s, pane& p, const nlohmann::json& rec);
  void drawRecordRepair(adminScene& s, pane& p, bool jobActive);
  void drawTunnelHubs(adminScene& s, pane& p, const nlohmann::json& rec);
  void drawRepairTools(adminScene& s, pane& p, const nlohmann::json& nodes);
  // The repair window's machines, built once: the pair's nodes' agents,
  // then every other machine of GET "/api/admin/agents", none twice.
  void repairMachines(adminScene& s, const nlohmann::json& nodes);
  // POST "/api/admin/machines/repair" with body; what heads the answer.
  void repairOrder(adminScene& s, std::string what, nlohmann::json body);
  void drawLB(adminScene& s, pane& p);
  // A balancer order: POST path with body, lbBusy meanwhile; a failure in
  // the window's status line, a success says done and reads the report
  // again (the window stays busy until it is in).
  void lbPost(adminScene& s, std::string path, nlohmann::json body, std::string done);
  // The take-out section of the balancer window, from its report.
  void drawLBTakeOut(adminScene& s, pane& p, const nlohmann::json& report);
  void drawHotStandby(adminScene& s, pane& p, const nlohmann::json& hot);
  // POST "/api/admin/corepair/hot" as a pair action.
  void hotPost(adminScene& s, bool on);
  // POST path with body as a pair action: busy meanwhile, a failure in the
  // status line in the bad colour; a success runs done (which sets the
  // status line) and loads the record again at once.
  void corePost(adminScene& s, std::string path, nlohmann::json body,
                std::function<void(scalingTab& t, const nlohmann::json& reply)> done);

  // The Fleet tools page and its windows ("agents", "limits", "manual",
  // "machine").
  void drawToolsPage(adminScene& s, pane& p);
  std::string popupTitleOf(adminScene& s) const;
  void drawToolPopup(adminScene& s, Image& dst, double fw, double fh);
};

// Money and numbers as text and back.
// Trims, drops one leading "$", trims again and reads a decimal number; 0
// for text that is not one or a negative one.
double parseUSD(std::string_view text);
// The same reading for a box: 0 for an empty box, none for text that is
// not a number of dollars of 0 or more.
std::optional<double> readUSD(std::string_view text);
// "sc.max" from max_usd: "" for 0 or less, else its shortest decimal form.
std::string maxText(double v);
// A stored amount for a box: "" when missing, else its shortest decimal form.
std::string moneyText(const nlohmann::json& v);
std::string usd(double v);  // "$%.2f"
// One line on a category's money.
std::string budgetText(const nlohmann::json& cat);

// A sentence the page shows on money and its colour.
struct verdict {
  std::string text;
  RGBA c{};
};
// The overview's line on the Max against the projected cost (no slack).
verdict maxVerdict(double max, double projected);
// A machine category's window: B the budget being typed, P the next
// machine's price, M the Max and R the fleet's projected cost; the budget's
// verdict, then the Max's when it refuses (0.005 dollars of slack in both).
std::vector<verdict> budgetVerdicts(const nlohmann::json& cat, double B, bool priceKnown, double P, double M,
                                    double R);

// Percentages: "--" and the dim colour below 0 (no reading), else "%.0f%%"
// coloured by the exact value (good below 60, gold below 80, bad from 80).
std::string capPct(double v);
RGBA capColor(double v);

// Machine cards.
struct cardRow {
  std::string label;
  RGBA dot{};
  std::string value;
  RGBA vc{};
};
std::string humanBytesJ(double bytes);
std::string sqlSizeText(const nlohmann::json& sql);
double diskPct(const nlohmann::json& m);
std::string componentLabel(const nlohmann::json& c);
std::vector<cardRow> cardRows(const nlohmann::json& m);
double cardHeight(const nlohmann::json& m);
// One sentence per member of a login spin type: dedicated, or its shares
// of the machine it shares with other services.
std::vector<std::string> loginMemberLines(const nlohmann::json& spinType);

// The pages of the Scaling tab.
struct scalingPage {
  const char* Key;
  const char* Label;
  const char* Class;
};
extern const std::vector<scalingPage> scalingPages;
extern const std::vector<std::string> foldedIntoGeneral;
std::string pageLabel(const std::string& key);

// The machines of a page in a machine list reply ({"machines",
// "spin_types"}): for "login" the members of the login scaling types, else
// those of the page's class.
std::vector<nlohmann::json> machinesIn(const nlohmann::json& list, const std::string& key);
// The same machines in place in list, for what reads them every frame.
std::vector<const nlohmann::json*> machinesOf(const nlohmann::json& list, const std::string& key);
// The line of a page that has no machine of its own.
std::string noMachinesText(const std::string& key);
// The line over a page's cards: the wall-clock time of the list's load.
std::string machinesUpdatedText(std::chrono::system_clock::time_point at);

// Lengths and times of the controller views.
std::string durMS(std::int64_t ms);
std::string clockMS(std::int64_t ms);
// Milliseconds as seconds: "5 s" for a whole number of seconds, else "1.5 s".
std::string msText(std::int64_t ms);

// The controller and standby views' texts.
// "%s  -  %s  -  %d core(s), %d GB%s" of a machine object.
std::string ctlMachineLine(const nlohmann::json& m);
// The agent row: "has not reported yet", "reporting (%s ago)" or "not
// reporting (last heard %s ago)"; notYet replaces the first.
std::string agentLine(const nlohmann::json& m, std::string_view notYet = "has not reported yet");
// The contact line over the controller's targets, with its colour.
verdict contactLine(const nlohmann::json& targets);
// The suggestion's "Price" row.
std::string suggestionPrice(const nlohmann::json& rec);
// The create confirmations: the suggestion with the fleet's Max and
// projected cost; the standby record.
std::string createControllerText(const nlohmann::json& rec, double maxUsd, double projectedUsd);
std::string createStandbyText(const nlohmann::json& sb);
// A readiness check's tag by its "status".
verdict standbyTag(const nlohmann::json& status);
// The last n lines of a console text, trailing line feeds dropped first.
std::vector<std::string> consoleTail(std::string_view text, std::size_t n);
// The confirmation of removing a machine.
std::string removeMachineText(const std::string& name);
// An action of the controller page, the standby or the tunnel: busy is set
// and the request sent; its reply clears busy and puts a failure in the
// page's message line in the bad colour, or hands a success to ok.
void ctlAction(adminScene& s, std::string method, std::string path, std::optional<nlohmann::json> body,
               std::function<void(adminScene&, scalingTab&, const nlohmann::json&)> ok);
// A section's error or its wait: true when one was drawn in place of it.
bool ctlWaiting(pane& p, const std::string& err, bool have, std::string_view waiting);
// The trigger form of a machine category.
struct triggerBox {
  const char* id;
  const char* key;  // in the config and the save body
};
// The form's whole-number boxes.
const std::vector<triggerBox>& triggerBoxes();
// "notify", then the category's own action.
std::vector<opt> actionChoices(const std::string& key);
// A price's source in words.
std::string sourceText(std::string_view source);
// Writes a machine category's saved config into the form, with its defaults.
void fillTrigger(const nlohmann::json& cat);
// The estimate request of the machine boxes and the key of its values.
nlohmann::json estimateBody();
std::string estimateKey(const nlohmann::json& body);
// The save body of the form for category key, or why nothing can be sent.
struct triggerSave {
  std::optional<nlohmann::json> body;
  std::string why;
};
triggerSave triggerSaveBody(const std::string& key);
// The question before a start by hand, from the saved settings.
std::string startNowText(const nlohmann::json& record, const nlohmann::json& cat);

// Object storage: a store's table cells and the price line.
std::vector<std::string> storeCells(const nlohmann::json& store);
std::string storagePriceText(const nlohmann::json& cat);

// The database facts of one machine: nothing shown without an "sql"
// object; the error line when the agent got no answer; else the rows.
struct sqlFacts {
  bool shown = false;
  std::string error;
  std::vector<std::pair<std::string, std::string>> rows;
};
sqlFacts sqlFactsOf(const nlohmann::json& machine);

// The component role a section runs as on other machines ("" none).
std::string sharedRole(const std::string& key);
// The dim lines on the machines of list that run the section as one part
// among others, own being the section's own machines; none when none.
std::vector<std::string> sharedHostLines(const nlohmann::json& list, const std::string& key,
                                         const std::vector<nlohmann::json>& own);

// The core pair's texts.
// A job's heading by its kind; "Job" for a kind not known.
std::string coreJobHeading(std::string_view kind);
// The job's trail as drawn: its last 14 entries, oldest first, each the
// clock of "at", two blanks and "text".
std::vector<std::string> coreTrailLines(const nlohmann::json& job);
// A node's tag of its part (primary or standby) and of its agent.
std::pair<verdict, verdict> coreNodeTags(const nlohmann::json& node);
// A summary line: a key/value line, or (key empty) a text in its colour.
struct coreLine {
  std::string key, text;
  RGBA c{};
};
// The pair's summary lines from the record and the last readiness answer.
std::vector<coreLine> coreSummaryLines(const nlohmann::json& rec, const std::optional<nlohmann::json>& ready);
// The machines the maintenance texts name, from the record's "nodes": the
// last one that is not the primary ("the standby" when none), the last
// primary ("the primary" when none) and the switch's target ("" when none).
struct coreNames {
  std::string standby, primary, target;
};
coreNames coreNamesOf(const nlohmann::json& nodes);
// Whether the failover watchdog watches the primary: "watch" is not
// "busy", and "oci" is missing or true.
bool failoverWatching(const nlohmann::json& failover);
// The failover section's one state line.
verdict failoverStateLine(const nlohmann::json& failover);

// Signed in without two-factor the server refuses every change, so the
// fleet's changes are greyed: each page and window says why once, here, at
// its top.
void saidWhyGreyed(const adminScene& s, pane& p);

// The tab's hooks and records on every console.
void installScalingTab();

}  // namespace qm::desk
