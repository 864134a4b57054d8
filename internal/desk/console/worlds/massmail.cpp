// The mass mail page: its form, reason, mail object and requests.
#include "internal/desk/console/worlds/massmail.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/winners.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Both ceilings are inclusive, since massWhy refuses only what lies above them: 500000 QMC passes
// and 500001 does not.
constexpr std::int64_t kMostQMC = 500000;
constexpr std::int64_t kMostItem = 1000;
constexpr std::chrono::seconds kFollowEvery{3};
const char* const kResources[] = {"food", "wood", "iron", "gold"};
// The typed fields that openMassMail blanks when the page moves to another world. A field added to
// the page but not here would carry its text over into the next world's form.
const char* const kFields[] = {"w.mass.title", "w.mass.body", "w.mass.food", "w.mass.wood",
                               "w.mass.iron",  "w.mass.gold", "w.mass.qmc",  "w.mass.itemn"};




// Shared by "preview" and "send"; t.mass must exist. busy greys both buttons until the answer
// handler, which is given its address, ends the wait. The handler also gets msg and bad for the
// outcome, while done receives the tab and the answer.
void massCall(adminScene& s, worldsTab& t, const std::string& id, const char* action, json mail, std::string ok,
              std::function<void(massTab&, const json&)> done) {
  massTab& m = *t.mass;
  auto path = worldCallPath(id, "/massmail");
  // Left before busy is set, so an id that gives no path cannot leave the buttons greyed with no
  // answer to come.
  if (!path) return;
  m.busy = true;
  m.msg.clear();
  // An answer for a world no longer shown only ends the wait.
  s.callT(std::chrono::seconds(120), "POST", *path, json{{"action", action}, {"mail", std::move(mail)}},
          posted(t.mass, [id](massTab& m) { return postLine{&m.busy, m.world == id ? &m.msg : nullptr, &m.bad}; },
                 ok.empty() ? std::nullopt : std::optional(std::move(ok)), std::move(done)));
}

// Keeps one entry for each item id: adding 2 orbs and then 3 gives a single entry of 5, not two
// rows. massWhy relies on this when it holds the entry's count against the ceiling.
void addItem(massTab& m, const std::vector<opt>& opts) {
  const std::string id = kit.choice("w.mass.item");
  const auto n = atoiTrim(kit.value("w.mass.itemn"));
  if (id.empty() || !n || *n < 1) {
    m.msg = "Choose an item and how many.";
    m.bad = true;
    return;
  }
  // No upper bound here (the reason names a count above 1,000), but the
  // sum is held at the counter's limit rather than wrapping round.
  constexpr std::int64_t most = std::numeric_limits<int>::max();
  auto it = std::find_if(m.items.begin(), m.items.end(), [&](const mailItem& i) { return i.id == id; });
  if (it != m.items.end()) {
    // The held count is widened to 64 bits before the sum, because adding in int could overflow
    // before min is applied.
    it->n = static_cast<int>(std::min<std::int64_t>(std::int64_t{it->n} + *n, most));
  } else {
    // The id stands in as the name when no option carries it, so the row and massWhy's reason
    // still have something to show.
    std::string name = id;
    for (const opt& o : opts)
      if (o.v == id) name = o.t;
    m.items.push_back({id, name, static_cast<int>(std::min<std::int64_t>(*n, most))});
  }
  // Only the count is emptied, so pressing the button again at once asks for a number instead of
  // adding the item twice.
  kit.setValue("w.mass.itemn", "");
  m.msg.clear();
  m.bad = false;
}

// With sent 400, total 412, running true and failed 3 this gives "400 of 412 sent (sending...), 3
// could not take it". The failed part is left out at 0.
std::string jobResult(const json& j) {
  std::string out = fmt::format("{} of {} sent", wholeOf(jn(inv::key(j, "sent"))), wholeOf(jn(inv::key(j, "total"))));
  if (inv::key(j, "running") == json(true)) out += " (sending...)";
  if (const auto failed = wholeOf(jn(inv::key(j, "failed"))); failed > 0)
    out += fmt::format(", {} could not take it", failed);
  return out;
}

// Decides whether drawMassMail keeps reading the record again. Only a JSON true counts as running,
// and an empty job list gives false, which ends the following.
bool anyRunning(const json& data) {
  const json jobs = ja(inv::key(data, "jobs"));
  return std::any_of(jobs.begin(), jobs.end(), [](const json& j) { return inv::key(j, "running") == json(true); });
}

}  // namespace

// Callers cannot tell an unreadable text from 0, and both mean "not given": " 7 " is 7, while
// "-3", "12,5" and "1,000" are 0.
std::int64_t massNum(const std::string& id) {
  const auto n = atoiTrim(kit.value(id));
  return n && *n > 0 ? *n : 0;
}

// The checks run in a fixed order and the first failure is returned, so one reason shows at a
// time. drawMassMail greys Preview and Send while the result is not empty.
std::string massWhy(const massTab& m) {
  if (std::string(trimSpace(kit.value("w.mass.title"))).empty()) return "Write a title.";
  if (std::string(trimSpace(kit.value("w.mass.body"))).empty()) return "Write the text of the mail.";
  // A QMC text that is no whole number counts as 0 here and passes; massFormOf then leaves it out
  // of the reward.
  if (massNum("w.mass.qmc") > kMostQMC)
    return fmt::format("QMC: at most {}, the most an account holds (it could never be claimed).",
                       commas(double(kMostQMC)));
  // The ceiling applies to the merged count, so adding 600 of an item twice is refused as 1200
  // even though each step was below it.
  for (const mailItem& i : m.items)
    if (i.n > kMostItem)
      return fmt::format("{}: at most {}, the most an account holds.", i.name, commas(double(kMostItem)));
  return {};
}

// This object is both what is posted and, as text, what a preview is matched against. Anything new
// that the form can change has to go in here, or editing it would not ask for a fresh preview.
json massFormOf(const massTab& m) {
  json reward = json::object();
  for (const char* r : kResources)
    if (const auto n = massNum(std::string("w.mass.") + r); n > 0) reward[r] = n;
  if (const auto q = massNum("w.mass.qmc"); q > 0) reward["qmc"] = q;
  // Without items the key is left out altogether, not sent as an empty list, so a reward with
  // nothing in it stays {}.
  if (!m.items.empty()) {
    json items = json::array();
    for (const mailItem& i : m.items) items.push_back({{"id", i.id}, {"n", i.n}});
    reward["items"] = items;
  }
  return {{"title", std::string(trimSpace(kit.value("w.mass.title")))}, {"body", std::string(trimSpace(kit.value("w.mass.body")))}, {"reward", reward}};
}

// Reads the mail object and not the form, so the preview line and the confirm text describe the
// JSON that goes out. Items appear by id because massFormOf puts no names in the mail.
std::string massRewardWords(const json& mail) {
  const json reward = jm(inv::key(mail, "reward"));
  std::vector<std::string> parts;
  for (const char* r : kResources)
    if (const double n = jn(inv::key(reward, r)); n > 0) parts.push_back(commas(n) + " " + r);
  for (const json& i : ja(inv::key(reward, "items")))
    parts.push_back(commas(jn(inv::key(i, "n"))) + " x " + js(inv::key(i, "id")));
  if (const double q = jn(inv::key(reward, "qmc")); q > 0) parts.push_back(commas(q) + " QMC");
  if (parts.empty()) return "no reward";
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

void loadMassMail(adminScene& s, worldsTab& t, const std::string& id) {
  if (!t.mass) t.mass = std::make_shared<massTab>();
  auto path = worldCallPath(id, "/massmail");
  if (!path) {
    t.mass->err = "This world's id cannot be sent.";
    return;
  }
  // Stamped when the load starts, not when it answers. Otherwise, once 3 s had passed, each drawn
  // frame would start another load until a reply arrived.
  t.mass->polledAt = std::chrono::steady_clock::now();
  // The reply may come after openMassMail has put a new massTab in place for another world. A weak
  // pointer lets the old one go, and the world check drops a reply whose id is not the one held.
  std::weak_ptr<massTab> weak = t.mass;
  s.callT(std::chrono::seconds(45), "GET", *path, std::nullopt, [weak, id](adminReply r) {
    auto m = weak.lock();
    if (!m || m->world != id) return;
    if (!r) {
      // The earlier data stays, but drawMassMail shows err and returns before its polling step, so
      // a failed load also halts the following until a later load succeeds.
      m->err = adminError(r.error());
      return;
    }
    m->err.clear();
    m->data = *r;
  });
}

// The same world keeps its form, items and preview, and only the record is read anew. For another
// world a new massTab drops the items and preview, but the typed texts live in kit, outside it,
// and must be blanked separately.
void openMassMail(adminScene& s, worldsTab& t, const std::string& id) {
  t.page = "massmail";
  kit.scroll("w.det").y = 0;
  if (!t.mass || t.mass->world != id) {
    t.mass = std::make_shared<massTab>();
    t.mass->world = id;
    for (const char* f : kFields) kit.setValue(f, "");
  }
  loadMassMail(s, t, id);
}

// Draws the page and acts on its buttons in the same pass. The fields and item list come first;
// the reason, mail and fingerprint are then taken from them, and Preview and Send depend on all
// three.
void drawMassMail(adminScene& s, worldsTab& t, pane& p, const json& world) {
  if (!t.mass) t.mass = std::make_shared<massTab>();
  massTab& m = *t.mass;
  const std::string id = js(inv::key(world, "id")), name = js(inv::key(world, "name"));
  p.h2(name);
  p.h3("Send Mass Mail");
  // t.mass is left in place, so returning to the same world finds the form as it was.
  if (notedButton(p, "Back to the world", "w.mass.back")) {
    t.page.clear();
    kit.scroll("w.det").y = 0;
    return;
  }
  p.nl();
  if (!m.err.empty()) {
    p.textBlock(m.err, 14, colBad);
    return;
  }
  if (!m.data) {
    p.dim("Loading...");
    return;
  }
  // A running send is followed: the record is read again 3 s after the last
  // load began, also while that one is still on its way.
  if (anyRunning(*m.data) && std::chrono::steady_clock::now() - m.polledAt > kFollowEvery) loadMassMail(s, t, id);
  p.dim("One mail from the System to every player of this world (the Admin too, so you can see it arrive). Nobody can "
        "reply. A reward is claimed by the player from the mail: resources go to their stores, items and QMC to their "
        "account. The mail cannot be deleted until the reward is claimed, never expires, and is lost with the world or "
        "a removed player.");
  p.input("w.mass.title", "Title (up to 100 characters)", 420, 100);
  p.nl();
  p.input("w.mass.body", "Text (up to 4,000 characters)", 620, 4000);
  p.nl();
  const boxMark box = p.beginNode("config", "Reward (all optional)", "");
  for (const char* r : kResources) {
    std::string label(r);
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    p.input(std::string("w.mass.") + r, label, 110, 9);
  }
  p.nl();
  p.input("w.mass.qmc", "QMC (up to 500,000)", 160, 7);
  p.nl();
  const std::vector<opt> opts = itemOptsOf(m.data ? *m.data : json());
  p.dropdown("w.mass.item", "Add item", opts, "");
  p.input("w.mass.itemn", "How many", 90, 4);
  if (notedButton(p, "Add item", "w.mass.add")) addItem(m, opts);
  p.nl();
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    const mailItem& it = m.items[i];
    p.label(fmt::format("    {} x {}", commas(it.n), it.name), it.n > kMostItem ? colBad : colText);
    if (notedButton(p, "Remove", fmt::format("w.mass.rm.{}", i), true, "danger")) {
      // Erasing moves the later items down and ends the life of what the reference it names, and
      // the button ids carry the index. The loop therefore stops here and the next frame draws the
      // shortened list.
      m.items.erase(m.items.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    p.nl();
  }
  p.endBox(box);
  const std::string why = massWhy(m);
  const json mail = massFormOf(m);
  // The whole mail as text is its fingerprint. Food changed from 1500 to 1501 no longer matches
  // the preview; set back to 1500 it matches again without a new request. Items are compared in
  // the order added.
  const std::string print = jsonText(json{{"f", mail}});
  if (!why.empty()) p.textBlock(why, 14, colBad);
  // The server answers a preview too only for a change it would take: signed
  // in without two-factor both are greyed, the reason said once below.
  const std::string refused = fullRefusal(s, "Sending a mass mail needs a SuperAdmin.");
  const bool full = refused.empty();
  // Preview asks only for changeRefusal to be empty, while Send below asks for fullRefusal.
  // Someone may thus be able to preview a mail without being able to send it.
  if (notedButton(p, "Preview", "w.mass.preview", why.empty() && !m.busy && s.changeRefusal().empty(), "good"))
    massCall(s, t, id, "preview", mail, "", [print](massTab& held, const json& r) {
      // print was captured at the press, so the answer is tied to the mail that was posted and not
      // to text typed while waiting.
      held.preview = r;
      held.previewOf = print;
    });
  const bool same = m.preview && m.previewOf == print;
  // Sending reaches every player: it needs full staff rights, said before.
  if (notedButton(p, "Send to every player", "w.mass.send", why.empty() && same && !m.busy && full, "danger")) {
    // m.preview is known to be set here, because same requires it and the button is live only when
    // same holds.
    const auto recipients = wholeOf(jn(inv::key(*m.preview, "recipients")));
    confirm(fmt::format("Send this mail to {} players of \"{}\"?\n\nTitle: {}\nReward: {}\n\nIt cannot be taken back. "
                        "Players claim the reward from the mail; the mail stays until they do.",
                        recipients, name, js(inv::key(mail, "title")), massRewardWords(mail)),
            "Send", "danger", [&s, &t, id, mail] {
              // The mail was captured when the box opened, so what is posted is what the box
              // described, whatever the form holds by then.
              massCall(s, t, id, "send", mail, "The mail is being sent.", [&s, &t, id](massTab& held, const json&) {
                // Dropping the preview means another send needs a new one. The reload fetches the
                // record again, and a job it lists as running starts the following.
                held.preview.reset();
                loadMassMail(s, t, id);
              });
            });
  }
  if (m.preview && !same) p.dim("The mail changed since the last preview: preview it again before sending.");
  p.nl();
  if (!full) p.dim(refused);
  p.status(m.msg, m.bad);
  if (same)
    p.dim(fmt::format("PREVIEW: {} players would get this mail. Reward: {}. Nothing was sent.",
                      wholeOf(jn(inv::key(*m.preview, "recipients"))), massRewardWords(mail)));
  const json jobs = ja(inv::key(*m.data, "jobs"));
  if (!jobs.empty()) {
    p.h3("Latest sends");
    std::vector<trow> rows;
    for (const json& j : jobs) {
      trow row;
      row.cells = {{fmtMs(jn(inv::key(j, "at_ms")))}, {js(inv::key(j, "actor"))}, {js(inv::key(j, "title"))}, {jobResult(j)}};
      rows.push_back(std::move(row));
    }
    p.table({"When", "By", "Title", "Result"}, {0.2, 0.15, 0.3, 0.35}, rows);
  }
}

}  // namespace qm::desk
