// The Backups tab's tools, each in the console's pop-up: a new backup store,
// the encryption key, the policy, what was backed up with the recent
// attempts, and the public bucket the game client updates from.
#include <memory>
#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/billing/signin.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/ops/backups.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/shell/timeshow.h"

namespace qm::desk {

namespace {

// Used by both requests of the downloads pop-up, the check in loadDL and the save in
// drawDownloads. The other tools send theirs through post.
constexpr auto kToolTimeout = std::chrono::seconds(45);

// Under a tool's greyed change: why the server would refuse it, in its words
// (signed in without two-factor, or without full staff rights).
void whyGreyed(const adminScene& s, pane& p) {
  // An empty refusal means the change is allowed. The buttons are enabled by the same fullRefusal
  // test, so a greyed button and the reason under it agree.
  if (const std::string no = fullRefusal(s); !no.empty()) p.dim(no);
}

// The storage tiers of a new store: value, label and dollars per GB and month.
struct storageTier {
  const char* value;
  const char* label;
  double price;
};
// The one list behind both the dropdown in drawNewStore and the prices in storeEstimate. A tier
// added here gets its label and its price together; "Standard" is also named as the default in
// drawNewStore and askNewStore, so renaming it means changing those too.
constexpr storageTier kTiers[] = {{"Standard", "Standard (instant reads)", 0.0255},
                                  {"InfrequentAccess", "Infrequent access (cheaper, a fee to read)", 0.01}};

// A whole-number box of the policy form: its id, key, label, length limit
// and width.
struct policyBox {
  // The id names the box in the kit, while the key names the number both in the server's policy
  // document and in the body savePolicy sends. Drawing, filling and saving read the same rows, so
  // a new number needs just a new row here.
  const char* id;
  const char* key;
  const char* label;
  int max;
  double width;
};
// Kept out of the number tables because it is text and may be empty: eachNumberBox would make
// savePolicy refuse it as not a whole number.
constexpr policyBox kCompBox{"bk.comp", "compartment", "Backup compartment (ocid1.compartment...)", 120, 760};
// The twelve numbers, in the form's order: the growth block, then "Keep".
constexpr policyBox kGrowBoxes[] = {
    {"bk.every", "every_hours", "A backup every (hours)", 4, 200},
    {"bk.start", "start_gb", "A new store starts with (GB)", 6, 220},
    {"bk.growat", "grow_at_pct", "Grow the allocation when a store is this full (%)", 3, 340},
    {"bk.growstep", "grow_step_pct", "Each growth adds this share of the budget (%)", 3, 340},
    {"bk.alertat", "alert_at_pct", "Alert when a store holds this share of its budget (%)", 3, 380}};
constexpr policyBox kSizeBoxes[] = {
    {"bk.newgb", "new_store_gb", "A store made by the policy has a budget of (GB)", 6, 400},
    {"bk.totalgb", "total_gb", "All stores together may not be budgeted above (GB, 0 = the policy makes none)", 7, 560}};
constexpr policyBox kKeepBoxes[] = {
    {"bk.keeprecent", "keep_recent", "The newest backups, whatever their age", 4, 340},
    {"bk.keepdaily", "keep_daily", "One a day for (days)", 4, 220},
    {"bk.keepweekly", "keep_weekly", "One a week for (weeks)", 4, 220},
    {"bk.keepmonthly", "keep_monthly", "One a month for (months)", 4, 240},
    {"bk.stale", "stale_hours", "Alert when the newest good backup of anything is older than (hours)", 4, 520}};

// The switches: id, key, label (each on by default).
struct policyCheck {
  const char* id;
  const char* key;
  const char* label;
};
// Stands apart from kWhatChecks because it is drawn at the top of the form, but it is filled and
// saved in the same way.
constexpr policyCheck kOnCheck{"bk.on", "enabled", "Backups are on"};
constexpr policyCheck kWhatChecks[] = {{"bk.db", "db", "The databases"},
                                       {"bk.state", "state", "The login server's records (world history, builds ...)"},
                                       {"bk.config", "config", "The configuration folder (keys, the pepper)"},
                                       {"bk.worlds", "worlds", "Every world's data"}};

// The values go to the server as on_full. "prune" is repeated as the fallback in drawPolicy and
// savePolicy, so the three have to change together. The list is static because callers get a
// reference to it.
const std::vector<opt>& onFullChoices() {
  static const std::vector<opt> o = {
      {"prune", "Remove the oldest backups to make room (default)"},
      {"newstore", "Make another store if the total allows, else remove the oldest"},
      {"skip", "Skip the backup and alert"}};
  return o;
}

// Every policy number box, in the body's order.
template <class F>
void eachNumberBox(F&& f) {
  // syncPolicy and savePolicy both walk the boxes through here. A further table of boxes has to be
  // added to this walk as well as to drawPolicy, or its numbers would be drawn but neither filled
  // nor sent.
  for (const policyBox& b : kGrowBoxes) f(b);
  for (const policyBox& b : kSizeBoxes) f(b);
  for (const policyBox& b : kKeepBoxes) f(b);
}

// text cut to its first keep characters when it has more than most.
std::string cutText(const std::string& t, int most, int keep) {
  // Two limits are used so that text which just fits stays whole: with 70 and 69, an error of 70
  // characters is untouched and one of 71 loses its last two. Decoding first makes the cut fall
  // between characters, not inside a multi-byte one.
  if (utf8::count(t) <= most) return t;
  return utf8::encode(utf8::decode(t), 0, static_cast<size_t>(keep));
}

// Sets a box from the server unless the staff member is typing in it.
void fillBox(const policyBox& b, const std::string& value) {
  kit.field(b.id, b.label, b.max);
  // The focus test matters when a reload arrives during typing: the other boxes take the server's
  // values while the focused one keeps its text.
  if (kit.focus != b.id) kit.setValue(b.id, value);
}

void boxRow(pane& p, const policyBox& b) { p.input(b.id, b.label, b.width, b.max); }

// One tool's pop-up: its content, then the tab's status line.
void openTool(adminScene& s, const char* word, const char* title, void (backupsTab::*body)(adminScene&, pane&)) {
  // What the window is told is its own, not a store row's.
  if (s.backups) s.backups->msgAt.from("");
  // The pop-up holds a member pointer and looks the tab up again at every draw, so it keeps no
  // pointer to a tab that may have been dropped; with no tab it draws nothing.
  s.gpop = adminPop{std::string("bk.") + word, title, [body](adminScene& sc, pane& q) {
                      if (!sc.backups) return;
                      backupsTab& t = *sc.backups;
                      (t.*body)(sc, q);
                      // The status comes after the body, so a refusal that a click in the body has
                      // just put in msg shows in the same draw.
                      q.nl();
                      // The window's own answers (no store's row is in it).
                      if (t.msgAt.at.empty()) q.status(t.msg, t.bad);
                    }};
  // The window draws in this same frame: the click that opened it must not
  // also reach whatever of it lies under the button.
  pendingClick.ok = false;
}

}  // namespace

// Monthly dollars for a store filled to its budget, less the 10 GB that are free. 110 GB of
// Standard is 100 x 0.0255 = 2.55. A budget of 10 GB or less gives 0, and so does an unknown tier,
// whose price stays 0.
double storeEstimate(std::string_view tier, std::int64_t budgetGB) {
  double price = 0;
  for (const storageTier& t : kTiers)
    if (tier == t.value) price = t.price;
  return budgetGB > 10 ? price * static_cast<double>(budgetGB - 10) : 0;
}

// The order of the tests is the rule. A failure no older than the last good backup wins, then
// staleness, then any good backup at all. With try_ms 5 and ok_ms 10 the error has been overtaken
// and is passed over; with both at 10 it still counts. Something that was never backed up and has
// no error reads "never".
bkCell thingState(const json& thing) {
  const json t = jm(thing);
  const std::string error = loose::text(t, "error");
  if (!error.empty() && loose::number(t, "try_ms") >= loose::number(t, "ok_ms")) return {"failed: " + cutText(error, 70, 69), colBad};
  if (loose::flag(t, "stale")) return {"overdue", colBad};
  if (loose::number(t, "ok_ms") > 0) return {"good", colGood};
  return {"never", colGold};
}

// Success needs ok to be the value true; a 1 there falls through to the failure text. A success
// that removed old backups is gold instead of green, so that the loss of those backups stands out
// in the list.
bkCell runResult(const json& run) {
  const json r = jm(run);
  if (loose::flag(r, "ok")) {
    const std::int64_t pruned = loose::whole(r, "pruned");
    if (pruned > 0) return {fmt::format("made; {} old removed", pruned), colGold};
    return {"made", colGood};
  }
  return {"failed: " + cutText(loose::text(r, "error"), 60, 59), colBad};
}

// ---- the tool row ----

void backupsTab::drawBackupTools(adminScene& s, pane& p) {
  p.nl();
  // Each button hands openTool the member function that draws its window, so a new tool is one
  // more button here and one more such function.
  if (notedButton(p, "Make a store...", "bk.tool.newstore"))
    openTool(s, "newstore", "Make a backup store", &backupsTab::drawNewStore);
  if (notedButton(p, "Encryption key...", "bk.tool.key")) openTool(s, "key", "Encryption key", &backupsTab::drawKey);
  if (notedButton(p, "Policy...", "bk.tool.policy")) openTool(s, "policy", "Policy", &backupsTab::drawPolicy);
  if (notedButton(p, "What was backed up...", "bk.tool.things"))
    openTool(s, "things", "What was backed up and the recent attempts", &backupsTab::drawThings);
  if (notedButton(p, "Client downloads...", "bk.tool.downloads"))
    openTool(s, "downloads", "Client downloads", &backupsTab::drawDownloads);
  p.nl();
}

// ---- a new store ----

void backupsTab::drawNewStore(adminScene& s, pane& p) {
  const json oracle = jm(loose::at(bkDoc(data), "oracle"));
  p.h3("Make a backup store");
  // Returning here leaves out the whole form, so without Oracle settings there is no button that
  // could reach askNewStore.
  if (!loose::flag(oracle, "configured")) {
    p.textBlock("This server has no Oracle settings for object storage, so a store cannot be made.", 14, colBad);
    return;
  }
  p.dim("This is the one thing here that creates something at Oracle: a private bucket in " + loose::text(oracle, "where") +
        ". Nothing is made until you press the button and confirm. The budget is the most you will let it hold; it "
        "starts at the starting allocation and grows by itself (see the policy) up to the budget.");
  p.input("bk.new.name", "Name", 260, 40);
  p.input("bk.new.budget", "Budget in GB", 160, 6);
  p.input("bk.new.start", "Starts with (GB, optional)", 200, 6);
  p.input("bk.new.lock", "Lock in days (0 = none, 7 suggested)", 260, 4);
  std::vector<opt> tiers;
  for (const storageTier& t : kTiers) tiers.push_back({t.value, t.label});
  p.dropdown("bk.new.tier", "Storage", tiers, "Standard");
  p.nl();
  // The click makes nothing yet: askNewStore checks the boxes and then asks for confirmation.
  if (notedButton(p, "Make the store", "bk.new.make", fullRefusal(s).empty(), "good")) askNewStore(s);
  p.nl();
  whyGreyed(s, p);
}

// Turns the form into a request in three steps: check the boxes, show what will be made and its
// cost, and send after the staff member agrees. A refusal goes to msg, which the pop-up shows, and
// leaves the typed text alone.
void backupsTab::askNewStore(adminScene& s) {
  const std::string name = boxText("bk.new.name"), lockText = boxText("bk.new.lock");
  const auto budget = atoiTrim(boxText("bk.new.budget"));
  // An empty lock box means the suggested 7 days, so no lock at all has to be asked for with a
  // typed 0.
  std::optional<std::int64_t> lock = lockText.empty() ? std::optional<std::int64_t>(7) : atoiTrim(lockText);
  const std::int64_t start = atoiTrim(boxText("bk.new.start")).value_or(0);
  // The first failing test gives the message, so one problem is told at a time. Testing for a
  // missing number before reading it is what makes *budget and *lock valid here and in the body
  // below.
  const char* refusal = name.empty()             ? "Give the store a name."
                        : !budget || *budget < 1 ? "Type the budget as a whole number of gigabytes."
                        : !lock || *lock < 0     ? "Type the lock as a whole number of days (0 for none)."
                                                 : nullptr;
  if (refusal) {
    msg = refusal;
    bad = true;
    return;
  }
  // The fallback has to match the dropdown's default in drawNewStore, since the estimate and the
  // request both use this value.
  std::string tier = kit.choice("bk.new.tier");
  if (tier.empty()) tier = "Standard";
  const std::string where = loose::text(jm(loose::at(bkDoc(data), "oracle")), "where");
  // Built before the question is asked, so what is sent is what the confirmation described, even
  // if the boxes change in the meantime.
  const json body = {{"name", name}, {"budget_gb", *budget}, {"start_gb", start}, {"lock_days", *lock}, {"tier", tier}};
  std::weak_ptr<backupsTab> me = s.backups;
  // The cost is for a full store, not for its starting size: a Standard budget of 110 GB is
  // announced as $2.55 a month.
  confirm("Make the backup store \"" + name + "\" at Oracle?\n\n" +
              fmt::format("A private bucket is created in {}. Budget {} GB; if it were ever full it would cost about {} "
                          "a month (the first 10 GB of the account are free). Files are locked against deletion for {} "
                          "day(s).",
                          where, *budget, usdStr(storeEstimate(tier, *budget)), *lock) +
              "\n\nThe steps are shown here as they happen. If one fails, what was made is removed again.",
          "Make the store", "danger", [&s, alive = std::weak_ptr<char>(s.life), me, body] {
            // The answer may come after the tab or the whole scene has gone. The scene is held by
            // plain reference, so its life token has to be checked before s is used, and the tab
            // is locked for the length of the call.
            auto t = me.lock();
            if (alive.expired() || !t) return;
            t->post(s, "/api/admin/backups/stores", body, "The store is being made: its steps appear above.", [](const json&) {
              // The lock and the storage tier keep their values, ready for another store of the
              // same kind.
              for (const char* id : {"bk.new.name", "bk.new.budget", "bk.new.start"}) kit.setValue(id, "");
            });
          });
}

// ---- the key ----

void backupsTab::drawKey(adminScene& s, pane& p) {
  const json key = jm(loose::at(bkDoc(data), "key"));
  // Decides the tone and the button's word: without a key the text is a gold notice that no backup
  // is made, and the button says "Save" instead of "Replace".
  const bool set = loose::flag(key, "set");
  p.h3("Encryption key");
  if (set)
    p.textBlock("The public key is set (fingerprint " + loose::text(key, "fingerprint") +
                    "). Backups can only be read with the matching private key, which is on your computer and never "
                    "on the server.",
                14, colGood);
  else
    p.textBlock("No key is set, so no backup is made.", 14, colGold);
  p.dim(
      "Make the key pair on your own computer with the key command of the backup tool in the server's repository, "
      "giving it the path of the private key file to write (for example C:\\path\\backup-private.key). It writes "
      "the PRIVATE key to that file (keep two copies, off the server) and prints the PUBLIC key: paste that here. A "
      "lost private key makes every backup unreadable.");
  p.input("bk.key", "Public key (starts with qmpub1-)", 560, 80);
  if (notedButton(p, set ? "Replace the key" : "Save the key", "bk.key.save", fullRefusal(s).empty())) {
    // Read at the click and carried into the confirmation, so the key that is sent is the one the
    // question was asked about.
    const std::string typed = boxText("bk.key");
    std::weak_ptr<backupsTab> me = s.backups;
    confirm(
        "Use this public key for every new backup?\n\nBackups already made keep the key they were made with: keep the "
        "old private key too.",
        "Use this key", "", [&s, alive = std::weak_ptr<char>(s.life), me, typed] {
          auto t = me.lock();
          if (alive.expired() || !t) return;
          // The reply's own fingerprint goes into the message, so the staff member can compare it
          // with the key just made. The tab is locked afresh because it may have closed while the
          // request was out.
          t->post(s, "/api/admin/backups/key", json{{"public_key", typed}}, "The key was saved.", [me](const json& r) {
            kit.setValue("bk.key", "");
            if (auto tab = me.lock()) tab->msg = "The key was saved (fingerprint " + loose::text(r, "fingerprint") + ").";
          });
        });
  }
  p.nl();
  whyGreyed(s, p);
}

// ---- the policy ----

void backupsTab::syncPolicy() {
  const json pol = jm(loose::at(bkDoc(data), "policy"));
  // Leaves synced unset, so an absent or empty policy does not count as a filled form.
  if (!pol.is_object() || pol.empty()) return;
  eachNumberBox([&](const policyBox& b) { fillBox(b, looseWholeText(loose::at(pol, b.key))); });
  fillBox(kCompBox, loose::text(pol, "compartment"));
  kit.setChoice("bk.onfull", loose::text(pol, "on_full"));
  kit.setCheck(kOnCheck.id, loose::flag(pol, kOnCheck.key));
  for (const policyCheck& c : kWhatChecks) kit.setCheck(c.id, loose::flag(pol, c.key));
  synced = true;
}

// Draws the form from the shared tables. The defaults given here, true for the switches and
// "prune" for the dropdown, are repeated in savePolicy and have to stay equal, or a control nobody
// touched would be saved differently from how it looks.
void backupsTab::drawPolicy(adminScene& s, pane& p) {
  p.h3("Policy");
  p.dim("How often backups are made, how a store grows, what happens at the budget, and how long backups are kept.");
  p.checkbox(kOnCheck.id, kOnCheck.label, true);
  p.dim(
      "The Oracle compartment the backup buckets are made in: its identifier (Identity and Security, Compartments, "
      "the compartment, OCID, Copy). A store made after you save it is made there; stores that exist are not moved. "
      "Empty: the worlds' compartment.");
  boxRow(p, kCompBox);
  p.nl();
  for (const policyBox& b : kGrowBoxes) boxRow(p, b);
  p.nl();
  p.dropdown("bk.onfull", "At the budget", onFullChoices(), "prune");
  p.nl();
  for (const policyBox& b : kSizeBoxes) boxRow(p, b);
  p.nl();
  p.h3W("Keep", p.w);
  for (const policyBox& b : kKeepBoxes) boxRow(p, b);
  p.nl();
  p.h3("What is backed up");
  for (const policyCheck& c : kWhatChecks) p.checkbox(c.id, c.label, true);
  p.nl();
  // Unlike a new store or a new key, the policy is sent at once, without a confirmation.
  if (notedButton(p, "Save the policy", "bk.policy.save", fullRefusal(s).empty(), "good")) savePolicy(s);
  p.nl();
  whyGreyed(s, p);
}

// Sends the whole policy each time, not just what changed, and sends nothing at all if one number
// cannot be read.
void backupsTab::savePolicy(adminScene& s) {
  json body = json::object();
  body["compartment"] = boxText(kCompBox.id);
  // A switch the kit has no entry for is sent as on, as it is drawn. Reading it with the index
  // operator alone would add an entry with the value false and turn the backups off.
  body[kOnCheck.key] = kit.checks.contains(kOnCheck.id) ? kit.checks[kOnCheck.id] : true;
  for (const policyCheck& c : kWhatChecks) body[c.key] = kit.checks.contains(c.id) ? kit.checks[c.id] : true;
  body["on_full"] = kit.sel.contains("bk.onfull") ? kit.sel["bk.onfull"] : std::string("prune");
  bool whole = true;
  // The walk goes on after a bad box, but whole stays false, so the partly filled body is dropped
  // below.
  eachNumberBox([&](const policyBox& b) {
    const auto n = atoiTrim(boxText(b.id));
    if (!n) whole = false;
    else body[b.key] = *n;
  });
  if (!whole) {
    msg = "Every number in the policy is a whole number.";
    bad = true;
    return;
  }
  // The reload after the save fills the form again from what the server kept.
  synced = false;
  post(s, "/api/admin/backups/policy", std::move(body), "The policy was saved.");
}

// ---- what was backed up ----

void backupsTab::drawThings(adminScene&, pane& p) {
  const json d = bkDoc(data);
  p.h3("What was backed up");
  const json things = ja(loose::at(d, "things"));
  if (things.empty()) {
    p.dim("Nothing to back up yet.");
  } else {
    std::vector<trow> rows;
    for (const json& e : things) {
      // An entry that is not an object still gets a row; thingState reads such an entry as
      // "never".
      const json t = jm(e);
      const bkCell st = thingState(t);
      trow row;
      row.cells = {cell{.t = loose::text(t, "kind")}, cell{.t = loose::text(t, "subject")},
                   cell{.t = agoMs(loose::whole(t, "ok_ms"))}, cell{.t = bytesStr(loose::number(t, "bytes"))},
                   cell{.t = st.text, .c = st.colour}};
      rows.push_back(std::move(row));
    }
    // The widths are shares of the pane and add up to 1. State gets the largest because it may
    // carry up to 70 characters of error text.
    p.table({"What", "Which", "Last good backup", "Size", "State"}, {0.1, 0.18, 0.22, 0.12, 0.38}, rows);
  }
  p.h3("Recent attempts");
  const json runs = ja(loose::at(d, "runs"));
  if (runs.empty()) {
    p.dim("No backup has been tried yet.");
    return;
  }
  std::vector<trow> rows;
  for (const json& e : runs) {
    const json r = jm(e);
    const bkCell res = runResult(r);
    trow row;
    // at_ms is in milliseconds and is divided down to whole seconds for socTime, while agoMs in
    // the table above takes milliseconds as they are.
    row.cells = {cell{.t = socTime(loose::whole(r, "at_ms") / 1000)},
                 cell{.t = loose::text(r, "kind") + " " + loose::text(r, "subject")}, cell{.t = res.text, .c = res.colour},
                 cell{.t = bytesStr(loose::number(r, "bytes"))}, cell{.t = loose::text(r, "store")}};
    rows.push_back(std::move(row));
  }
  p.table({"When", "What", "Result", "Size", "Store"}, {0.2, 0.2, 0.34, 0.1, 0.16}, rows);
}

// ---- the client downloads bucket ----

void backupsTab::loadDL(adminScene& s) {
  // Greys "Check again" while a check is out. It is cleared first thing in the reply, before the
  // error test, so a failed check can be repeated.
  dlBusy = true;
  std::weak_ptr<backupsTab> me = s.backups;
  // The reply uses only the weakly held tab and not the scene, so an answer that arrives after the
  // tab has closed is dropped.
  s.callT(kToolTimeout, "GET", "/api/admin/downloads", std::nullopt, [me](adminReply r) {
    auto t = me.lock();
    if (!t) return;
    t->dlBusy = false;
    if (!r) {
      t->dl.reset();
      t->dlErr = adminError(r.error());
      return;
    }
    t->dl = jm(*r);
    t->dlErr.clear();
    // Filled once: a later check never overwrites what is being typed.
    if (!t->dlSynced) {
      for (const auto& [id, label, max, key] :
           {std::tuple{"dl.region", "Region (for example us-ashburn-1)", 24, "region"},
            std::tuple{"dl.ns", "Namespace (Object Storage, Buckets)", 64, "namespace"},
            std::tuple{"dl.bucket", "Bucket", 64, "bucket"}}) {
        // The ids, labels and length limits repeat those of the inputs in drawDownloads and have
        // to be changed in both places.
        kit.field(id, label, max);
        kit.setValue(id, loose::text(*t->dl, key));
      }
      t->dlSynced = true;
    }
  });
}

// Drawing sends nothing by itself; requests leave from the two buttons.
void backupsTab::drawDownloads(adminScene& s, pane& p) {
  p.h3("Client downloads");
  p.dim(
      "The game client updates itself from a public bucket in Oracle's object storage (only the signed manifest and "
      "the client programs are in it; its files cannot be listed). Publish a release with qmrelease publish on your "
      "own computer.");
  // The order matters: a failed request comes first, then the server's verdict on the bucket, and
  // with neither an error nor a reply the check is taken to be still under way.
  if (!dlErr.empty())
    p.textBlock(dlErr, 14, colBad);
  else if (dl && loose::flag(*dl, "ok"))
    p.textBlock("Working: " + loose::text(*dl, "detail") + ".", 14, colGood);
  else if (dl)
    p.textBlock("Not working: " + loose::text(*dl, "detail"), 14, colBad);
  else
    p.dim("Looking at the bucket...");
  if (dl) p.dim("Address of the manifest: " + loose::text(*dl, "manifest_url"));
  p.input("dl.region", "Region (for example us-ashburn-1)", 300, 24);
  p.input("dl.ns", "Namespace (Object Storage, Buckets)", 300, 64);
  p.input("dl.bucket", "Bucket", 300, 64);
  p.nl();
  if (notedButton(p, "Save the bucket", "bk.dl.save", fullRefusal(s).empty(), "good")) {
    const json body = {{"region", boxText("dl.region")}, {"namespace", boxText("dl.ns")}, {"bucket", boxText("dl.bucket")}};
    // The outcome goes to dlMsg and dlBad, not to the tab's shared msg. After a successful save
    // loadDL runs again, so the verdict above is about the new bucket and not the one before it.
    s.callT(kToolTimeout, "POST", "/api/admin/downloads", body,
            posted(s.backups, [](backupsTab& t) { return postLine{nullptr, &t.dlMsg, &t.dlBad}; },
                   "The bucket was saved.", [&s](backupsTab& t, const json&) { t.loadDL(s); }));
  }
  if (notedButton(p, "Check again", "bk.dl.check", !dlBusy)) loadDL(s);
  p.nl();
  whyGreyed(s, p);
  // This window's own line, drawn in addition to the shared status that openTool puts under every
  // tool.
  p.status(dlMsg, dlBad);
}

}  // namespace qm::desk
