/*
 * Edits and shows what account members are paid: a monthly reward for each premium level from 1 to
 * 10, and one-time deals, with the latest payments below. A reply is kept in data and itemList and
 * clears filled, and the next draw copies the monthly rewards into their cells once. A save reads
 * the cells through readReward, asks for confirmation and hands the result to post, which loads
 * the page again afterwards. The same cell code serves levels and deals, told apart by a function
 * that makes the cell ids. All actions share one message, and msgAt decides where on the page it
 * appears, so answerAt comes before the action.
 */
#include "internal/desk/console/billing/memberrewards.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/billing/pagetab.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using nlohmann::json;

constexpr auto kMrTimeout = std::chrono::seconds(45);
constexpr const char* kDealsPath = "/api/admin/premium/member-deals";
// The highest QMC amount, count of one item and sign-up window in hours that a save accepts. The
// refusal messages spell these numbers out, so both have to change together.
constexpr std::int64_t kMaxQmc = 500000, kMaxCount = 1000, kMaxWindow = 720;
constexpr std::size_t kPaymentsShown = 25;
constexpr std::int64_t kDayMs = 86400000;

std::string levelQmc(int level) { return fmt::format("mr.l.{}.qmc", level); }
// Returns a function rather than an id, so that reading, summing up and drawing a reward need not
// know whose it is. For level 3 and the item "wood" the id is "mr.l.3.i.wood"; dealItem gives
// "mr.d.i.wood".
itemCellId levelItem(int level) {
  return [level](const std::string& item) { return fmt::format("mr.l.{}.i.{}", level, item); };
}
const itemCellId dealItem = [](const std::string& item) { return "mr.d.i." + item; };


// A count or amount as a cell shows it: empty for 0 or less.
std::string cellText(std::int64_t n) { return n > 0 ? std::to_string(n) : std::string(); }

// Declares the cell with its length limit and then sets it. Zero becomes an empty cell, which
// readReward reads as zero again.
void setCell(const std::string& id, int limit, std::int64_t n) {
  kit.field(id, "", limit);
  kit.setValue(id, cellText(n));
}

// Days since 1970-01-01 of a civil date and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the very end. 1970-01-01 is handled as year 1969.
  y -= m <= 2;
  // Whole blocks of 400 years. Division rounds towards zero, so 399 is taken off a negative year
  // first to round down instead.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within the March-based year: March is month 0 and February month 11. The fraction gives
  // the days before a month, as 155 / 5 = 31 for April and 308 / 5 = 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A block of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For the latter, 4 * 146097 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
std::array<std::int64_t, 3> civilFromDays(std::int64_t z) {
  // Moves the start to 0000-03-01 and undoes the steps of daysFromCivil in reverse. Day 0 gives
  // block 4 and day 135080 in it.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // slip into the next. Day 135080 gives (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February get back the year that the March count took from them: 369 + 1600 + 1 =
  // 1970.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}
bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned monthDays(std::int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, as it indexes the table; parseUtc tests the month first in the same
  // condition.
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

bool digits(std::string_view t) {
  // Empty text is no number, which is also what makes wholeText refuse a lone minus sign.
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Expects text that digits has accepted. parseUtc passes at most four characters, so the sum
// cannot overflow.
unsigned numberOf(std::string_view t) {
  unsigned n = 0;
  for (char c : t) n = n * 10 + static_cast<unsigned>(c - '0');
  return n;
}

}  // namespace

std::optional<std::int64_t> wholeText(std::string_view t) {
  std::string_view d = t;
  const bool neg = !d.empty() && d.front() == '-';
  if (neg) d.remove_prefix(1);
  // With at most 15 digits the value stays far inside 64 bits, so the loop needs no overflow test.
  // "-5" gives -5 and is left to the caller's range check; "+5", "1,000" and empty text give
  // nothing.
  if (!digits(d) || d.size() > 15) return std::nullopt;
  std::int64_t n = 0;
  for (char c : d) n = n * 10 + (c - '0');
  return neg ? -n : n;
}

std::vector<rewardItem> rewardItems(const json& reply) {
  std::vector<rewardItem> out;
  for (const json& e : ja(jm(reply).value("items", json()))) out.emplace_back(loose::text(e, "id"), loose::text(e, "name"));
  // Sorted by name, not id, and this becomes the order of the cells on every card. Items that
  // compare equal keep the order of the reply.
  std::stable_sort(out.begin(), out.end(),
                   [](const rewardItem& a, const rewardItem& b) { return itemOrderLess(a.second, b.second); });
  return out;
}

// Takes any object with "qmc" and "items" at its top: a reward from readReward, a deal's reward or
// an entry of the payment log.
std::string rewardText(const json& reward) {
  std::vector<std::string> parts;
  if (const std::int64_t q = loose::whole(reward, "qmc"); q > 0) parts.push_back(commas(static_cast<double>(q)) + " QMC");
  // nlohmann's objects keep their keys in byte order.
  const json items = jm(jm(reward).value("items", json()));
  for (const auto& [id, n] : items.items())
    parts.push_back(fmt::format("{} {}", wholeOf(jn(n)), lang::ItemName(id, "")));
  if (parts.empty()) return "nothing";
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::string utcStamp(std::int64_t ms) {
  if (ms <= 0) return "";
  // Seconds are dropped. 1796148000000 is day 20788 with 64800000 ms left over, which gives
  // 2026-12-01 18:00, in a form parseUtc reads back.
  const std::int64_t days = ms / kDayMs, inDay = ms % kDayMs;
  const auto [y, m, d] = civilFromDays(days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", y, m, d, inDay / 3600000, inDay / 60000 % 60);
}

std::string utcText(std::int64_t ms) { return ms <= 0 ? "no date" : utcStamp(ms) + " UTC"; }

std::optional<std::int64_t> parseUtc(std::string_view t) {
  // "YYYY-MM-DD H:MM" or "YYYY-MM-DD HH:MM".
  if (t.size() != 15 && t.size() != 16) return std::nullopt;
  // The length test above makes these fixed positions valid.
  if (t[4] != '-' || t[7] != '-' || t[10] != ' ') return std::nullopt;
  const std::size_t colon = t.find(':', 11);
  // Exactly two characters must follow the colon, which leaves one or two for the hour: the colon
  // stands at 12 in a text of 15 and at 13 in one of 16.
  if (colon == std::string_view::npos || t.size() - colon != 3) return std::nullopt;
  const std::string_view ys = t.substr(0, 4), ms = t.substr(5, 2), ds = t.substr(8, 2),
                         hs = t.substr(11, colon - 11), mins = t.substr(colon + 1);
  // Has to come before numberOf, which would turn a sign or a letter into a wrong number without
  // complaint.
  if (!digits(ys) || !digits(ms) || !digits(ds) || !digits(hs) || !digits(mins)) return std::nullopt;
  const std::int64_t y = numberOf(ys);
  const unsigned mo = numberOf(ms), d = numberOf(ds), h = numberOf(hs), mi = numberOf(mins);
  // The order matters: the month is known to be valid before monthDays uses it. 2026-02-29 is
  // refused, 2028-02-29 accepted.
  if (mo < 1 || mo > 12 || d < 1 || d > monthDays(y, mo) || h > 23 || mi > 59) return std::nullopt;
  // For 2026-12-01 18:00: (20788 * 24 + 18) * 3600000 = 1796148000000.
  const std::int64_t at = (daysFromCivil(y, mo, d) * 24 + h) * 3600000 + static_cast<std::int64_t>(mi) * 60000;
  // A moment at or before 1970 would read as "not scheduled" on the wire.
  if (at <= 0) return std::nullopt;
  return at;
}

bool dealStarted(const json& deal, std::int64_t now) {
  // A deal paid by hand may have no date or a later one, so the done mark counts before the date
  // is looked at.
  if (loose::flag(deal, "done")) return true;
  const std::int64_t at = loose::whole(deal, "at");
  // A date of 0 means not scheduled; without this test such a deal would count as started at once.
  return at > 0 && now >= at;
}

std::string dealStateText(const json& deal, std::int64_t now) {
  const std::int64_t paid = loose::whole(deal, "paid");
  // Tested first because dealStarted is true for a finished deal as well.
  if (loose::flag(deal, "done")) return fmt::format("paid ({} accounts so far)", paid);
  if (dealStarted(deal, now)) return fmt::format("paying ({} accounts so far)", paid);
  return "waiting";
}

void memberRewardsTab::load(adminScene& s) {
  page.load(
      s, s.memberRew,
      [this](const json& r) {
        data = jm(r);
        itemList = rewardItems(*data);
        // Has the next draw fill the monthly cells from this reply, with itemList already renewed
        // to match.
        filled = false;
        kit.setCheck("mr.on", loose::flag(*data, "enabled"));
      });
}

// Touches the monthly cells only. The deal form is left to editDeal and clearDeal, so a reload
// does not wipe a deal that is half typed.
void memberRewardsTab::fill() {
  const json levels = jm(data ? data->value("levels", json()) : json());
  for (int level = 1; level <= 10; ++level) {
    // A level the reply does not mention gives an empty reward, so its cells are cleared rather
    // than left with old numbers.
    const json reward = jm(levels.value(std::to_string(level), json()));
    setCell(levelQmc(level), kRewardQmcLimit, loose::whole(reward, "qmc"));
    const json counts = jm(reward.value("items", json()));
    const itemCellId cell = levelItem(level);
    for (const auto& [id, name] : itemList)
      setCell(cell(id), kRewardItemLimit, wholeOf(jn(counts.value(id, json()))));
  }
  filled = true;
}

// Returns the reward as JSON or the first problem found. It reads the cells of the items in
// itemList, so it fits the cards drawn from the same list.
std::expected<json, std::string> memberRewardsTab::readReward(const std::string& qmcId, const itemCellId& cell) const {
  auto read = [](const std::string& id) -> std::optional<std::int64_t> {
    const std::string t = trimmed(kit.value(id));
    // An empty cell is 0, while text that is no whole number gives no value; the callers below
    // refuse that together with numbers out of range.
    return t.empty() ? std::optional<std::int64_t>(0) : wholeText(t);
  };
  const auto qmc = read(qmcId);
  if (!qmc || *qmc < 0 || *qmc > kMaxQmc) return std::unexpected("QMC is a whole number from 0 to 500,000.");
  json counts = json::object();
  for (const auto& [id, name] : itemList) {
    const auto n = read(cell(id));
    if (!n || *n < 0 || *n > kMaxCount) return std::unexpected(name + ": a whole number from 0 to 1,000.");
    // Zero counts are left out, so an empty items object means no item at all. Both save functions
    // rely on that to recognise a reward of nothing.
    if (*n > 0) counts[id] = *n;
  }
  return json{{"qmc", *qmc}, {"items", counts}};
}

std::vector<rgField> memberRewardsTab::rewardFields(const std::string& qmcId, const itemCellId& cell) const {
  // QMC comes first and the items follow in itemList's order, which is the order the card lays
  // them out in.
  std::vector<rgField> out{{qmcId, "QMC", kRewardQmcLimit}};
  for (const auto& [id, name] : itemList) out.push_back({cell(id), name, kRewardItemLimit});
  return out;
}

// Runs while the user is typing, so it is lenient: an unreadable or negative cell is passed over,
// and the upper limits are left to readReward. Cells of 500 QMC and 3 Wood give "500 QMC + 3 x
// Wood".
std::string memberRewardsTab::rewardSummary(const std::string& qmcId, const itemCellId& cell) const {
  auto counted = [](const std::string& id) -> std::int64_t {
    const auto n = wholeText(trimmed(kit.value(id)));
    return n && *n > 0 ? *n : 0;
  };
  std::string out;
  auto add = [&out](const std::string& part) { out += (out.empty() ? "" : " + ") + part; };
  if (const std::int64_t q = counted(qmcId); q > 0) add(commas(static_cast<double>(q)) + " QMC");
  for (const auto& [id, name] : itemList)
    if (const std::int64_t n = counted(cell(id)); n > 0) add(fmt::format("{} x {}", n, name));
  return out.empty() ? "no reward" : out;
}

void memberRewardsTab::rewardCard(pane& p, std::string_view title, const std::string& qmcId, const itemCellId& cell) {
  const std::vector<rgField> cells = rewardFields(qmcId, cell);
  const double W = p.w - 4;
  const gridShape g = gridLayout(W, static_cast<int>(cells.size()));
  // The room is reserved even for a card that is out of view, so the page keeps its height while
  // scrolling.
  const rect c = p.place(W, gridCardHeight(g.rows));
  if (paneShowAll || p.vis(c)) {
    fillRect(p.dst, c.x, c.y, c.w, c.h, colPanel2);
    strokeRect(p.dst, c.x, c.y, c.w, c.h, 1, colLine);
    fillRect(p.dst, c.x, c.y, 3, c.h, colGold);
    drawText(p.dst, title, c.x + 16, c.y + 14, 17, colGold);
    drawText(p.dst, fit("Gets: " + rewardSummary(qmcId, cell), 13, W - 32), c.x + 16, c.y + c.h - 30, 13, colDim);
  }
  // Outside the visibility test, so the cells of a card that is scrolled away are still passed on.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // With four cells in a row, index 5 falls in row 1, column 1. Columns are 138 apart for cells
    // 126 wide, and rows are also 12 more than a cell apart.
    const int row = static_cast<int>(i) / g.perRow, col = static_cast<int>(i) % g.perRow;
    gridInputAt(p, cells[i].id, cells[i].caption, cells[i].max, c.x + 16 + 138.0 * col,
                c.y + 46 + (inputBoxH + 44) * row, 126, inputBoxH + 32);
  }
  p.nl();
  p.gap(8);
}

// The one way out for every change on this page. Other requests hand over no paying flag, so a
// save that finishes during a payment cannot clear it.
void memberRewardsTab::post(adminScene& s, const std::string& path, json body, std::string done, bool clearForm,
                            bool payment) {
  // Only a payment marks itself under way.
  s.callT(kMrTimeout, "POST", path, std::move(body),
          posted(s.memberRew,
                 [payment](memberRewardsTab& t) { return postLine{payment ? &t.paying : nullptr, &t.msg, &t.msgBad}; },
                 std::move(done), [&s, clearForm](memberRewardsTab& t, const json&) {
                   // Set only when a deal is saved. Paying or deleting a deal leaves whatever
                   // stands in the form.
                   if (clearForm) t.clearDeal();
                   // A read begun before the change would show the old
                   // settings: this one replaces it.
                   t.load(s);
                 }));
}

void memberRewardsTab::askSaveMonthly(adminScene& s) {
  json levels = json::object();
  std::string summary;
  for (int level = 1; level <= 10; ++level) {
    // Every level is read before anything is asked. The first bad one ends the save with its level
    // in front, as in "Level 3: QMC is a whole number from 0 to 500,000."
    auto reward = readReward(levelQmc(level), levelItem(level));
    if (!reward) {
      msg = fmt::format("Level {}: {}", level, reward.error());
      msgBad = true;
      return;
    }
    // Levels without a reward are left out of the JSON altogether, so clearing a level's cells is
    // how it is removed.
    if ((*reward)["qmc"].get<std::int64_t>() <= 0 && (*reward)["items"].empty()) continue;
    levels[std::to_string(level)] = *reward;
    summary += fmt::format("{}Level {}: {}", summary.empty() ? "" : "\n", level, rewardText(*reward));
  }
  if (summary.empty()) summary = "no rewards";
  const bool on = kit.checks["mr.on"];
  const std::string question = std::string("Save the monthly rewards (") + (on ? "switched on" : "switched off") +
                               ")?\n\n" + summary +
                               "\n\nMembers are paid on the 1st of every month, by their premium level at that time.";
  json body = {{"enabled", on}, {"levels", levels}};
  // body was built together with the question, so what is sent is what the user was shown. The
  // life of the scene is checked before this or s is used.
  confirm(question, "Save", "good", [this, &s, alive = std::weak_ptr<char>(s.life), body] {
    if (alive.expired()) return;
    post(s, page.path, body, "The monthly rewards were saved.", false);
  });
}

void memberRewardsTab::editDeal(const json& deal) {
  // A remembered id makes the next save change this deal; an empty one makes it a new deal.
  editing = loose::text(deal, "id");
  kit.field("mr.d.title", "", 60);
  kit.setValue("mr.d.title", loose::text(deal, "title"));
  kit.field("mr.d.text", "", 500);
  kit.setValue("mr.d.text", loose::text(deal, "text"));
  kit.field("mr.d.at", "", 16);
  // An undated deal gives an empty box, which askSaveDeal turns back into 0. The limit of 16 is
  // the exact length of a stamp.
  kit.setValue("mr.d.at", utcStamp(loose::whole(deal, "at")));
  kit.field("mr.d.win", "", 3);
  // Written as a plain number, so a window of 0 shows as "0" where a reward cell would be empty.
  kit.setValue("mr.d.win", std::to_string(loose::whole(deal, "window_hours")));
  const json reward = jm(jm(deal).value("reward", json()));
  setCell("mr.d.qmc", kRewardQmcLimit, loose::whole(reward, "qmc"));
  const json counts = jm(reward.value("items", json()));
  for (const auto& [id, name] : itemList) setCell(dealItem(id), kRewardItemLimit, wholeOf(jn(counts.value(id, json()))));
}

void memberRewardsTab::clearDeal() {
  // Puts the form back to adding a deal; leaving the id would make the next save overwrite the
  // deal edited before.
  editing.clear();
  for (const char* id : {"mr.d.title", "mr.d.text", "mr.d.at", "mr.d.win", "mr.d.qmc"}) kit.setValue(id, "");
  for (const auto& [id, name] : itemList) kit.setValue(dealItem(id), "");
}

// Checks the boxes in turn and stops at the first problem, before any question is shown. What was
// typed stays for the user to correct.
void memberRewardsTab::askSaveDeal(adminScene& s) {
  auto refuse = [this](std::string why) {
    msg = std::move(why);
    msgBad = true;
  };
  const std::string title = trimmed(kit.value("mr.d.title"));
  if (title.empty()) return refuse("Give the deal a title.");
  const std::string when = trimmed(kit.value("mr.d.at"));
  // Stays 0 for an empty date box, which stands for a deal without a date.
  std::int64_t at = 0;
  if (!when.empty()) {
    const auto t = parseUtc(when);
    if (!t) return refuse("The date is written like 2026-12-01 18:00 (UTC).");
    at = *t;
  }
  const std::string win = trimmed(kit.value("mr.d.win"));
  std::int64_t window = 0;
  if (!win.empty()) {
    const auto w = wholeText(win);
    if (!w || *w < 0 || *w > kMaxWindow) return refuse("The sign-up window is a whole number of hours from 0 to 720.");
    window = *w;
  }
  auto reward = readReward("mr.d.qmc", dealItem);
  if (!reward) return refuse(reward.error());
  // Unlike a monthly level, a deal must give something. Zero counts are already gone from items,
  // so the test for empty is enough.
  if ((*reward)["qmc"].get<std::int64_t>() == 0 && (*reward)["items"].empty())
    return refuse("Give the deal a reward: some QMC or at least one item.");
  json deal = {{"id", editing},  {"title", title},           {"text", trimmed(kit.value("mr.d.text"))},
               {"at", at},       {"window_hours", window},   {"reward", *reward}};
  const std::string question =
      fmt::format("Save the deal \"{}\"?\n\nReward: {}\nDate: {}\nSign-up window: {} hours\n\nEvery account that is a "
                  "member at the date, or becomes one in the window, is paid once.",
                  title, rewardText(*reward), utcText(at), window);
  confirm(question, "Save", "good", [this, &s, alive = std::weak_ptr<char>(s.life), deal] {
    if (alive.expired()) return;
    // The form is cleared once the save succeeds.
    post(s, kDealsPath, {{"op", "save"}, {"deal", deal}}, "The deal was saved.", true);
  });
}

void memberRewardsTab::askDeal(adminScene& s, const std::string& op, const std::string& id,
                               const std::string& question) {
  confirm(question, "Yes", "good", [this, &s, alive = std::weak_ptr<char>(s.life), op, id] {
    if (alive.expired()) return;
    // A second payment of a deal would pay its members twice.
    const bool payment = op == "pay_now";
    // The button is drawn disabled during a payment, but a question opened before that can still
    // be answered, so the flag is tested again here.
    if (payment && paying) return;
    // Set before the request leaves, so there is no gap in which a second answer could get
    // through.
    if (payment) paying = true;
    post(s, kDealsPath, {{"op", op}, {"id", id}}, "Done.", false, payment);
  });
}

void memberRewardsTab::drawDeals(adminScene& s, pane& p) {
  // The time comes from the last reply, not from this machine's clock, so a deal changes its state
  // here only after another read.
  const std::int64_t now = loose::whole(*data, "now");
  const json deals = ja(data->value("deals", json()));
  for (std::size_t i = 0; i < deals.size(); ++i) {
    const json deal = jm(deals[i]);
    const std::string id = loose::text(deal, "id"), title = loose::text(deal, "title");
    p.label(title + ": " + rewardText(jm(deal.value("reward", json()))), colText);
    p.nl();
    p.dim(fmt::format("{}; sign-up window {} hours; {}. {}", utcText(loose::whole(deal, "at")), loose::whole(deal, "window_hours"),
                      dealStateText(deal, now), loose::text(deal, "text")));
    // A started deal loses its three buttons.
    if (!dealStarted(deal, now)) {
      if (notedButton(p, "Edit", "mr.edit." + id)) editDeal(deal);
      if (notedButton(p, "Pay now", "mr.pay." + id, !paying, "good")) {
        // Puts the result under this deal's own row, where the button was pressed.
        answerAt(id);
        askDeal(s, "pay_now", id, "Pay \"" + title + "\" to every member now?");
      }
      if (notedButton(p, "Delete", "mr.del." + id)) {
        answerAt("deals");  // the row goes with the deal
        askDeal(s, "delete", id, "Delete the deal \"" + title + "\"?");
      }
    }
    p.nl();
    if (msgAt == id && !msg.empty()) p.status(msg, msgBad);
  }
  // Stands after the loop, so it is shown whichever rows are left, even none.
  if (msgAt == "deals" && !msg.empty()) p.status(msg, msgBad);
}

void memberRewardsTab::drawDealForm(adminScene& s, pane& p) {
  p.h3(editing.empty() ? "A new deal" : "Change the deal");
  p.input("mr.d.title", "Title (up to 60 letters)", 420, 60);
  p.nl();
  p.input("mr.d.text", "Description players see (up to 500 letters)", 560, 500);
  p.nl();
  p.input("mr.d.at", "Date and time, UTC (2026-12-01 18:00; empty: not scheduled)", 260, 16);
  p.nl();
  p.input("mr.d.win", "Sign-up window after it, in hours (0 to 720)", 120, 3);
  p.nl();
  rewardCard(p, "The reward", "mr.d.qmc", dealItem);
  if (notedButton(p, editing.empty() ? "Add the deal" : "Save the changed deal", "mr.savedeal", true, "good")) {
    // Named before the checks run, as a refusal writes its message at once.
    answerAt("deal");
    askSaveDeal(s);
  }
  if (!editing.empty() && notedButton(p, "Cancel", "mr.cancel")) clearDeal();
  p.nl();
  if (msgAt == "deal" && !msg.empty()) p.status(msg, msgBad);
}

void memberRewardsTab::drawPayments(pane& p) {
  p.h3("Latest payments");
  const json log = ja(data->value("log", json()));
  if (log.empty()) return p.dim("Nothing has been paid yet.");
  const std::size_t shown = std::min(log.size(), kPaymentsShown);
  for (std::size_t k = 0; k < shown; ++k) {
    // Counts back from the end of the log, so its last entry comes first. With 30 entries the rows
    // are 29 down to 5.
    const json e = jm(log[log.size() - 1 - k]);
    p.dim(fmt::format("{}: account {}, {}: {}{}", utcText(loose::whole(e, "at")), loose::whole(e, "account"), loose::text(e, "what"),
                      rewardText(e), loose::flag(e, "cut") ? " (cut to the limits)" : ""));
  }
}

void memberRewardsTab::draw(adminScene& s, Image& dst, rect area) {
  if (page.due()) load(s);
  pane p = beginPane(dst, "memberrewards.tab", area);
  p.h2("Member rewards");
  p.dim(
      "Rewards for accounts with an active account membership (paid, free or given). Every change applies at once and "
      "is recorded under your name. An account holds at most 500,000 QMC and 1,000 of an item: a reward is cut to "
      "what fits, and a purchase that would pass the limit is refused before payment.");
  // Everything below reads data without testing it, so the page must end here until a reply has
  // been stored.
  if (!page.goesOn(p, data.has_value(), "Reading the settings...")) return p.end();
  // Has to follow the load, which supplies itemList, and precede the cards, which show the cells.
  if (!filled) fill();
  // Covers a message that belongs to no part of the page; the other places each test for their own
  // name.
  if (msgAt.empty() && !msg.empty()) p.status(msg, msgBad);
  p.h3("Every month, by premium level");
  p.dim(
      "On the 1st of every month (UTC) a member gets the reward of their premium level at that time, and only that "
      "one: the rewards of lower levels are not added. A new member gets the month's reward at once when more than 10 "
      "days of the month are left. When this is first switched on, the members already there are paid from the next "
      "1st. Leave a level empty for no reward.");
  p.checkbox("mr.on", "Switched on", loose::flag(*data, "enabled"));
  p.nl();
  for (int level = 1; level <= 10; ++level)
    rewardCard(p, fmt::format("Level {}", level), levelQmc(level), levelItem(level));
  if (notedButton(p, "Save the monthly rewards", "mr.savemonthly", true, "good")) {
    answerAt("monthly");
    askSaveMonthly(s);
  }
  p.nl();
  if (msgAt == "monthly" && !msg.empty()) p.status(msg, msgBad);
  p.h3("One-time deals");
  p.dim(
      "A deal pays every account that is a member at its date, and every account that becomes a member within the "
      "sign-up window after it. Set a date in the future so players see it ahead; without a date it is paid when you "
      "press Pay now. A deal that has started cannot be changed or deleted. Dates are UTC, written 2026-12-01 18:00.");
  drawDeals(s, p);
  drawDealForm(s, p);
  drawPayments(p);
  p.end();
}

memberRewardsTab& memberRewardsOf(adminScene& s) { return pageRecord(s, &adminScene::memberRew); }

void installMemberRewards() { installPageTab(tabMemberRewards, &adminScene::memberRew); }

}  // namespace qm::desk
