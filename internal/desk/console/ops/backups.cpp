/*
 * Draws the Backups page from one server document and sends the staff member's changes back.
 * Opening the tab calls load, whose reply fills data; each later drawing polls, then builds the
 * status block and the stores from that copy. A change goes through post, which loads again on
 * success, so the page shows what the server kept and not what was typed. Answers to the buttons
 * share msg and bad, and msgAt ties them to the row that was pressed, so a handler names its row
 * before it sets or requests an answer.
 */
#include "internal/desk/console/ops/backups.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/billing/signin.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/shell/timeshow.h"

namespace qm::desk {

namespace {

// Every request made here waits this long, reads and changes alike.
constexpr auto kBackupsTimeout = std::chrono::seconds(45);
constexpr const char* kBackupsPath = "/api/admin/backups";


// "/api/admin/backups/stores/<id>" + rest with the id one escaped segment
// ("/", "..", "?" and "#" cannot reach another endpoint); none for an id
// that cannot be one.
std::optional<std::string> storePath(const std::string& id, std::string_view rest) {
  // An id such as "eu/old" has to arrive as one store and not as two path steps. Callers must
  // handle the empty result before they send anything.
  auto seg = auth::pathSeg(id);
  if (!seg) return std::nullopt;
  return std::string(kBackupsPath) + "/stores/" + *seg + std::string(rest);
}

RGBA stageColour(const std::string& stage) {
  if (stage == "ready") return colGood;
  if (stage == "creating") return colGold;
  if (stage == "failed") return colBad;
  return colDim;  // "retired" and any stage this page does not know
}

// Changes ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through whole.
std::string upper(std::string t) {
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

}  // namespace

// ---- texts ----

std::string gbStr(double gb) {
  // The number of decimals is chosen before rounding, so 99.96 prints as "100.0 GB" and 9.996 as
  // "10.00 GB".
  if (gb >= 100) return fmt::format("{:.0f} GB", gb);
  if (gb >= 10) return fmt::format("{:.1f} GB", gb);
  return fmt::format("{:.2f} GB", gb);
}

// Steps are powers of 1024: 1572864 bytes give "1.5 MB", and 1073741824 bytes go to gbStr as 1 and
// give "1.00 GB".
std::string bytesStr(double bytes) {
  if (bytes >= 1073741824.0) return gbStr(bytes / 1073741824.0);
  if (bytes >= 1048576.0) return fmt::format("{:.1f} MB", bytes / 1048576.0);
  if (bytes >= 1024.0) return fmt::format("{:.0f} KB", bytes / 1024.0);
  return fmt::format("{:.0f} B", bytes);
}

std::string usdStr(double dollars) {
  // Written as a negated comparison so that NaN also gives "$0", as negative amounts do.
  if (!(dollars >= 0.005)) return "$0";
  return fmt::format("${:.2f}", dollars);
}

std::string clockMs(std::int64_t ms) {
  // Rounds down on both sides of zero, where plain division would round toward it: -1 ms becomes
  // second -1, and -1000 ms is also second -1, not -2.
  const std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// ---- loading ----

void backupsTab::load(adminScene& s) {
  // The number n marks this request. The reply hands it back to accept, which tells whether this
  // is still the load to listen to.
  const std::uint64_t n = loads.begin(poller::clock::now(), kBackupsPath);
  // Held weakly because the reply can come after the console and its tab are gone; the request
  // must not keep the tab alive.
  std::weak_ptr<backupsTab> me = s.backups;
  s.callT(kBackupsTimeout, "GET", kBackupsPath, std::nullopt, [me, n](adminReply r) {
    auto t = me.lock();
    if (!t || !t->loads.accept(n, r.has_value())) return;  // a newer load replaced it
    t->loaded = true;
    // The wait to the next poll counts from this reply.
    t->loadedAt = poller::clock::now();
    t->loads.at = t->loadedAt;
    if (!r) {
      // The old document goes with the failure, so no outdated store is shown beside the error.
      // The non-empty err also stops the polling until a load succeeds.
      t->data.reset();
      t->err = adminError(r.error());
      return;
    }
    t->data = jm(*r);
    t->err.clear();
    // The form is filled only while synced is false. Filling it on every load would wipe what is
    // being typed each time a poll is answered.
    if (!t->synced) t->syncPolicy();
  });
}

void backupsTab::post(adminScene& s, const std::string& path, json body, std::string done,
                      std::function<void(const json&)> then) {
  // The lambda tells the shared reply handler where this page keeps its answer line. On success
  // then runs before the new load is sent, so a box is cleared without waiting for the reload.
  s.callT(kBackupsTimeout, "POST", path, std::move(body),
          posted(s.backups, [](backupsTab& t) { return postLine{nullptr, &t.msg, &t.bad}; }, std::move(done),
                 [&s, then = std::move(then)](backupsTab& t, const json& r) {
                   if (then) then(r);
                   t.load(s);
                 }));
}

std::chrono::milliseconds backupsTab::pollPeriod() const {
  // The running round is tested first, so a store being made at the same time does not shorten its
  // wait. With no document neither test matches and the longest wait applies.
  const json d = bkDoc(data);
  if (loose::flag(jm(loose::at(d, "status")), "running")) return std::chrono::seconds(3);
  for (const json& st : ja(loose::at(d, "stores")))
    if (loose::text(jm(st), "stage") == "creating") return std::chrono::seconds(2);
  return std::chrono::seconds(15);
}

bool backupsTab::pollNow(poller::clock::time_point now) {
  // The period depends on the document, which may have changed since the last drawing, so it is
  // worked out again before due compares the times.
  loads.period = pollPeriod();
  return loads.due(now, kBackupsPath);
}

void backupsTab::poll(adminScene& s) {
  // Polls only while the page shows data: after a failed load the next
  // opening of the tab asks again.
  if (!loaded || !err.empty()) return;
  // Asks only when there is no answer, no error and no request under way. Without the dlErr test a
  // failed request would be sent again at every drawing.
  if (!dl && dlErr.empty() && !dlBusy) loadDL(s);
  const auto now = poller::clock::now();
  if (pollNow(now)) {
    // Set before the request leaves; the reply moves it forward again.
    loadedAt = now;
    load(s);
  }
}

void backupsTab::loadFiles(adminScene& s, const std::string& id) {
  auto path = storePath(id, "/files");
  if (!path) {
    msg = "This store's id cannot be put in an address.";
    bad = true;
    return;
  }
  // The wanted store is noted before the request so that the reply can be matched to it. The old
  // list is dropped at once, or it would stand under the new store's name until the reply came.
  filesStore = id;
  files.reset();
  std::weak_ptr<backupsTab> me = s.backups;
  s.callT(kBackupsTimeout, "GET", *path, std::nullopt, [me, id](adminReply r) {
    auto t = me.lock();
    // A list asked for another store than the one now wanted is dropped.
    if (!t || t->filesStore != id) return;
    if (!r) {
      t->msg = adminError(r.error());
      t->bad = true;
      // Clearing the id closes the list, so the store is not left waiting for one.
      t->filesStore.clear();
      return;
    }
    t->files = jm(*r);
  });
}

// ---- the page ----

void backupsTab::draw(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "backups", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Backups");
  p.textBlock(
      "Backups are automatic. The login server backs up the databases, its own records (the world history among "
      "them), its configuration and every world on a schedule. Each backup is encrypted here, with the public key "
      "below, before it leaves the server, and is kept in a backup store: a private bucket in Oracle's object storage "
      "that grows by itself up to the budget you set.",
      14, colText);
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    return p.end();
  }
  if (!loaded) {
    p.dim("Loading...");
    return p.end();
  }
  // The drawing polls, so a tool window over the page does not hold it: a
  // store being made shows its steps as they come.
  poll(s);
  // Starts the answer line's bookkeeping for this drawing. The blocks below offer msg under their
  // own rows, and rest comes last to take what no row has shown, so this order must hold.
  msgAt.begin();
  drawStatus(s, p);
  drawStores(s, p);
  p.gap(8);
  drawBackupTools(s, p);
  msgAt.rest(p, msg, bad);
  p.end();
}

// Shows one state sentence, the first that applies: a running round, then a blocking reason, then
// backups switched off, then the schedule. A blocked server therefore shows its reason even when
// the policy is off.
void backupsTab::drawStatus(adminScene& s, pane& p) {
  const json d = bkDoc(data);
  const json st = jm(loose::at(d, "status")), pol = jm(loose::at(d, "policy")), tot = jm(loose::at(d, "totals"));
  p.h3("Now");
  const bool running = loose::flag(st, "running");
  const std::string blocked = loose::text(st, "blocked");
  if (running) {
    p.textBlock("A round of backups is running.", 14, colGood);
  } else if (!blocked.empty()) {
    p.textBlock("No backup is being made: " + blocked + ".", 14, colGold);
  } else if (!loose::flag(st, "enabled")) {
    p.textBlock("Backups are switched off in the policy.", 14, colText);
  } else {
    std::string line = fmt::format("Backups run every {} hours.", loose::whole(pol, "every_hours"));
    // A time of 0 or a missing one means there is nothing to tell, so that part of the sentence is
    // left out.
    if (const auto last = loose::whole(st, "last_cycle_ms"); last > 0) line += "  Last round: " + agoMs(last) + ".";
    if (const auto next = loose::whole(st, "next_cycle_ms"); next > 0) line += "  Next: " + socTime(next / 1000) + ".";
    p.textBlock(line, 14, colText);
  }
  if (const std::string note = loose::text(st, "note"); !note.empty()) p.dim(note);
  p.dim(fmt::format(
      "Stored in all: {} of {} allocated, {} budgeted. About {} a month now, {} if every store were full (Oracle's "
      "price list: the first 10 GB are free).",
      bytesStr(loose::number(tot, "used_bytes")), gbStr(loose::number(tot, "alloc_gb")), gbStr(loose::number(tot, "budget_gb")),
      usdStr(loose::number(tot, "month_usd")), usdStr(loose::number(tot, "at_budget_usd"))));
  // Every change here needs full staff rights; other staff read the page.
  const std::string refused = fullRefusal(s);
  // An empty refusal means the staff member may make changes; otherwise the same text is shown
  // under the greyed button as the reason.
  const bool full = refused.empty();
  if (notedButton(p, "Back up now", "bk.run", blocked.empty() && !running && full, "good")) {
    msgAt.from("bk.now");
    post(s, std::string(kBackupsPath) + "/run", json::object(), "A round of backups was started.");
  }
  // Reading needs no full rights, so only a check already under way greys this button.
  if (notedButton(p, "Check Oracle access", "bk.check", !checking)) {
    msgAt.from("bk.now");
    checking = true;
    std::weak_ptr<backupsTab> me = s.backups;
    s.callT(kBackupsTimeout, "GET", std::string(kBackupsPath) + "/check", std::nullopt, [me](adminReply r) {
      auto t = me.lock();
      if (!t) return;
      // Cleared before the error is looked at, so a failed check can be tried again.
      t->checking = false;
      if (!r) {
        t->msg = adminError(r.error());
        t->bad = true;
        return;
      }
      // The earlier lines are replaced only by a good reply; after a failure they stay beside the
      // error.
      t->check.clear();
      for (const json& line : ja(loose::at(*r, "lines"))) t->check.push_back(jm(line));
    });
  }
  p.nl();
  if (!full) p.dim(refused);
  msgAt.under(p, "bk.now", msg, bad);
  for (const json& line : check) {
    const std::string level = loose::text(line, "level");
    const RGBA c = level == "fail" ? colBad : level == "warn" ? colGold : colGood;
    p.textBlock(upper(level) + "  " + loose::text(line, "text"), 13, c);
  }
}

void backupsTab::drawStores(adminScene& s, pane& p) {
  const json stores = ja(loose::at(bkDoc(data), "stores"));
  p.h3("Backup stores");
  if (stores.empty()) p.dim("No store exists yet. Make one below: until then nothing is backed up.");
  for (const json& e : stores) {
    const json st = jm(e);
    const std::string id = loose::text(st, "id"), name = loose::text(st, "name"), stage = loose::text(st, "stage");
    // A retired store takes no new backups but still holds its old ones, so it keeps the usage
    // figures, the budget box and the list. Stores in other stages show none of these.
    const bool kept = stage == "ready" || stage == "retired";
    p.gap(8);
    // The space is reserved even when the line is scrolled out of view, so the page keeps its
    // height; only the painting is skipped.
    const rect line = p.place(p.w, 1);
    if (p.vis(line)) fillRect(p.dst, line.x, line.y, line.w, 1, colLine);
    p.gap(4);
    const rect title = p.place(textWidth(name, 16) + 4, 22);
    if (p.vis(title)) drawText(p.dst, name, title.x, title.y + 2, 16, colGold);
    p.tag(stage, stageColour(stage));
    p.dim(fmt::format("{}  -  bucket {}  -  {}  -  made {} by {}", loose::text(st, "provider"), loose::text(st, "bucket"),
                      loose::text(st, "tier"), socTime(loose::whole(st, "created_ms") / 1000), loose::text(st, "by")));
    if (kept) {
      const double pctBudget = loose::number(st, "pct_budget"), pctAlloc = loose::number(st, "pct_alloc");
      // The budget is tested before the allocation: 92% of the budget is red whatever is
      // allocated, while 50% of the budget with 85% of the allocation is gold.
      p.meter(pctBudget / 100, 420, pctBudget >= 90 ? colBad : pctAlloc >= 80 ? colGold : colGood);
      p.textBlock(fmt::format("Holds {} in {} backups. Allocated {} of a {} budget ({:.0f}% of the budget).",
                              bytesStr(loose::number(st, "used_bytes")), loose::whole(st, "objects"), gbStr(loose::number(st, "alloc_gb")),
                              gbStr(loose::number(st, "budget_gb")), pctBudget),
                  14, colText);
      const std::int64_t lock = loose::whole(st, "lock_days");
      p.dim(fmt::format("About {} a month now, {} at the full budget.  Lock: {}.", usdStr(loose::number(st, "month_usd")),
                        usdStr(loose::number(st, "at_budget_usd")),
                        lock > 0 ? fmt::format("{} days (backups cannot be deleted sooner)", lock) : "none"));
      if (const auto since = loose::whole(st, "full_since_ms"); since > 0)
        p.textBlock(fmt::format("At its budget since {}; {} old backup(s) removed so far.", socTime(since / 1000),
                                loose::whole(st, "pruned_total")),
                    14, colBad);
    }
    if (const std::string error = loose::text(st, "error"); !error.empty()) p.textBlock(error, 14, colBad);
    // The id keeps each store's box apart. The box and its button share this name.
    const std::string budgetID = "bk.budget." + id;
    // What this store's buttons answered stands under them.
    const std::string rowAt = "bk.store." + id;
    if (kept) {
      p.input(budgetID, "New budget in GB", 160, 6);
      if (notedButton(p, "Change the budget", "bk.budget." + id, fullRefusal(s).empty())) {
        msgAt.from(rowAt);
        // Accepts " 80 " as 80 and refuses "eighty". The number is checked before the address, so
        // a typing mistake is reported first.
        const auto gb = atoiTrim(kit.value(budgetID));
        auto path = storePath(id, "/budget");
        if (!gb) {
          msg = "Type the budget as a whole number of gigabytes.";
          bad = true;
        } else if (!path) {
          msg = "This store's id cannot be put in an address.";
          bad = true;
        } else {
          // The box is emptied only after a success; a refused budget stays there to be corrected.
          post(s, *path, {{"budget_gb", *gb}}, "The budget was changed.", [budgetID](const json&) { kit.setValue(budgetID, ""); });
        }
      }
      if (notedButton(p, "See the backups", "bk.files." + id)) {
        msgAt.from(rowAt);
        loadFiles(s, id);
      }
    }
    if (stage == "ready" && notedButton(p, "Retire", "bk.retire." + id, fullRefusal(s).empty())) {
      msgAt.from(rowAt);
      // A plain question: its text says that it cannot be undone.
      std::weak_ptr<backupsTab> me = s.backups;
      confirm("Retire \"" + name +
                  "\"?\n\nIt takes no more backups. What it holds stays in the Oracle bucket (you can still read it, and "
                  "it keeps costing what it costs). You cannot undo this.",
              "Retire", "", [&s, alive = std::weak_ptr<char>(s.life), me, id] {
                // The answer may come long after the question was drawn. The scene is captured by
                // reference, so its life token must be checked before s is used, and the tab is
                // locked for the same reason.
                auto t = me.lock();
                if (alive.expired() || !t) return;
                if (auto path = storePath(id, "/retire")) {
                  t->post(s, *path, json::object(), "The store was retired.");
                } else {
                  t->msg = "This store's id cannot be put in an address.";
                  t->bad = true;
                }
              });
    }
    // Only the failed entry is taken off the list, so this goes without a question.
    if (stage == "failed" && notedButton(p, "Remove this entry", "bk.dismiss." + id, fullRefusal(s).empty())) {
      msgAt.from(rowAt);
      if (auto path = storePath(id, "/dismiss")) {
        post(s, *path, json::object(), "The entry was removed.");
      } else {
        msg = "This store's id cannot be put in an address.";
        bad = true;
      }
    }
    p.nl();
    msgAt.under(p, rowAt, msg, bad);
    const json steps = ja(loose::at(st, "steps"));
    const std::size_t keep = stage == "ready" ? 3 : 6;
    // Shows the newest steps, oldest of them first: with 10 steps and room for 6 it starts at
    // index 4. The size test comes before the subtraction because both are unsigned, and 2 - 6
    // would wrap to a huge index.
    for (std::size_t i = steps.size() > keep ? steps.size() - keep : 0; i < steps.size(); ++i) {
      const json x = jm(steps[i]);
      p.textBlock(clockMs(loose::whole(x, "at")) + "  " + loose::text(x, "text"), 12, loose::flag(x, "bad") ? colBad : colDim);
    }
    // While a list is on its way files is empty, so nothing is drawn under the store yet.
    if (filesStore == id && files) {
      const json list = jm(*files);
      p.h3(fmt::format("Backups in \"{}\" ({}, newest first)", name, loose::whole(list, "total")));
      std::vector<trow> rows;
      for (const json& f : ja(loose::at(list, "files"))) {
        const json o = jm(f);
        trow row;
        row.cells = {cell{.t = loose::text(o, "kind")}, cell{.t = loose::text(o, "subject")},
                     cell{.t = socTime(loose::whole(o, "at_ms") / 1000)}, cell{.t = bytesStr(loose::number(o, "size"))}};
        rows.push_back(std::move(row));
      }
      p.table({"What", "Which", "Made", "Size"}, {0.15, 0.25, 0.4, 0.2}, rows);
      if (notedButton(p, "Close the list", "bk.files.close")) {
        // Clearing the id also makes a reply still on its way fail its match, so a closed list
        // does not open again by itself.
        filesStore.clear();
        files.reset();
      }
      p.nl();
    }
  }
}

// ---- wiring ----

void installBackupsTab() {
  // The tab object is made here for each console; the hooks below test for it because they may be
  // called on a scene without one.
  addAreaRecords([](adminScene& s) { s.backups = std::make_shared<backupsTab>(); });
  adminTabs[tabBackups].open = [](adminScene& s) {
    if (s.backups) s.backups->load(s);
  };
  adminTabs[tabBackups].draw = [](adminScene& s, Image& dst, rect area) {
    if (s.backups) s.backups->draw(s, dst, area);
  };
  // The page's line and the downloads window's speak of the page or window
  // they were shown on.
  onPlaceLeft([](adminScene& s, const std::string& from) {
    if (!s.backups) return;
    s.backups->msgAt.left(s.backups->msg, s.backups->bad);
    // The downloads window has its own answer line, which is cleared only when that window is the
    // place left.
    if (from.ends_with("|gp.bk.downloads")) {
      s.backups->dlMsg.clear();
      s.backups->dlBad = false;
    }
  });
}

}  // namespace qm::desk
