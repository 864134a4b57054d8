// The winners section: the prize form, its setup object and fingerprint,
// and the section's requests (save, preview, declare, finish the mails).
#include "internal/desk/console/worlds/winners.h"

#include <algorithm>
#include <chrono>
#include <cctype>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

// The order here is the order of the form's boxes and of the loops that fill and read the form.
// Each id serves twice: as the board's member name under "boards" in the setup object, and as the
// middle of its widget ids and item keys. Changing an id therefore cuts a saved setup off from its
// board. `final` marks the boards that winTab::noFinal switches off.
const std::vector<winBoard> winBoardIDs = {
    {"rank", "World rank",
     "The world's own ranking: every place is its own (the score decides, the power breaks a tie).", false},
    {"development", "Development score",
     "Ranked by development score. The same score shares a rank and its prize.", false},
    {"event", "Event score", "Ranked by event score. The same score shares a rank and its prize.", false},
    {"power", "Power score", "Ranked by power. The same power shares a rank and its prize.", false},
    {"apoc_kills", "Final event: Ruined killed",
     "PAID WHEN THE FINAL EVENT IS OVER, by account mail. Ranked by the event score of the final event (Ruined "
     "killed, weighted by tier). The same score shares a rank and its prize.",
     true},
    {"apoc_survival", "Final event: longest survived",
     "PAID WHEN THE FINAL EVENT IS OVER, by account mail. Ranked by how long a player's last castle stood (whose last "
     "castle falls last first, then the most kills): every place is its own.",
     true},
};

namespace {

// Bounds the count choices, the rows drawn, the rows winFill resets and the places winSetupOf
// writes. These must agree, or a row could keep values that nothing resets.
constexpr int kMostPlaces = 50;
// The ceiling for one item at one place. It holds for a single entry and for the sum when the same
// item is added again.
constexpr int kMostItems = 1000;

// Folds byte by byte. The cast to unsigned char is required because std::tolower is undefined for
// negative values other than EOF, which a plain char of a UTF-8 name can hold. In the default C
// locale only A to Z change, so accented letters still compare by case.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}


// The key of winTab::items, such as "power.2". It is separate from the widget ids of winKey, which
// start with "w.win.".
std::string placeKey(std::string_view board, int rank) { return fmt::format("{}.{}", board, rank); }

// Looks the box up without creating an entry, so a checkbox that was never set counts as
// unchecked.
bool checked(const std::string& id) {
  auto it = kit.checks.find(id);
  return it != kit.checks.end() && it->second;
}

// The places shown for a board: its select read as a number, 0 when it
// does not read.
int placesOf(std::string_view board) {
  // Clamps as well as reads: "12" gives 12, "80" gives 50, and zero or a negative number gives 0,
  // which draws no rank rows.
  const auto n = atoiTrim(kit.choice(winKey(board, {"n"})));
  return n && *n > 0 ? static_cast<int>(std::min<std::int64_t>(*n, kMostPlaces)) : 0;
}


// "2026-03-03 14:00" of epoch milliseconds, in UTC.
std::string utcMs(double ms) {
  // Written as a negated comparison so that NaN is caught along with zero and negative times.
  if (!(ms > 0)) return "-";
  using namespace std::chrono;
  const sys_seconds t{seconds(wholeOf(ms / 1000))};
  // Splits the time at midnight: the floor is the calendar day and the remainder is the time of
  // day. For 90,000,000 ms, 90,000 seconds are one day and 3,600 seconds, giving "1970-01-02
  // 01:00".
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                     hms.hours().count(), hms.minutes().count());
}

std::string joined(const json& list) {
  std::string out;
  for (const json& v : ja(list)) out += (out.empty() ? "" : ", ") + js(v);
  return out;
}

}  // namespace

// With no parts the result is the bare board prefix. For example, board "rank" with part "n" gives
// "w.win.rank.n", the place count's select.
std::string winKey(std::string_view board, std::initializer_list<std::string_view> parts) {
  std::string out = "w.win." + std::string(board);
  for (std::string_view p : parts) (out += '.') += p;
  return out;
}

// Puts the rank between board and part, as in "w.win.rank.3.qmc". The temporary from
// std::to_string lives until the full call ends, so the string_view in the list stays valid while
// the other overload copies it.
std::string winKey(std::string_view board, int rank, std::string_view part) {
  return winKey(board, {std::to_string(rank), part});
}

std::string jsonText(const json& v) {
  // nlohmann keeps object members sorted by key bytes; replacing bad UTF-8
  // keeps a malformed text from throwing.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The leading choice has an empty id, which drawWinItems refuses as an item, so it stands for
// "nothing chosen".
std::vector<opt> itemOptsOf(const json& record) {
  std::vector<opt> out{{"", "no item"}};
  for (const json& it : ja(inv::key(record, "items"))) out.push_back({inv::str(it, "id"), inv::str(it, "name")});
  return out;
}

std::vector<opt> winItemOpts(const winTab& w) { return itemOptsOf(w.data ? *w.data : json()); }

// Scans the record's list on each call. The name is for display: winSetupOf sends ids and counts,
// so falling back to the id changes nothing in what is saved.
std::string winItemName(const winTab& w, const std::string& id) {
  if (w.data)
    for (const json& it : ja(inv::key(*w.data, "items")))
      if (js(inv::key(it, "id")) == id) return js(inv::key(it, "name"));
  return id;
}

// Replaces the whole form, including edits that were not saved. drawWinnersSection calls it when
// `init` is false, which is the case after each successful load. It is the inverse of winSetupOf,
// so a member added to one needs its counterpart in the other.
void winFill(winTab& w) {
  const json doc = jm(w.data ? inv::key(*w.data, "doc") : json());
  const json setup = jm(inv::key(doc, "setup"));
  const json boards = jm(inv::key(setup, "boards"));
  // Emptied first because the loop below stores a list just for places that have items; an earlier
  // fill's items would otherwise stay at the other places.
  w.items.clear();
  for (const winBoard& b : winBoardIDs) {
    const json saved = jm(inv::key(boards, b.id));
    // Any saved count of 1 to 50 comes back as it was saved.
    std::int64_t n = wholeOf(jn(inv::key(saved, "top_x")));
    // Together with the next line: 0 or a negative count becomes 3, 12 stays 12, and 80 becomes
    // 50.
    if (n < 1) n = 3;
    n = std::min<std::int64_t>(n, kMostPlaces);
    kit.setChoice(winKey(b.id, {"n"}), std::to_string(n));
    const json& on = inv::key(saved, "on");
    // A board is on just for a JSON true; a missing value, a number or a text leaves it off.
    kit.setCheck(winKey(b.id, {"on"}), on.is_boolean() && on.get<bool>());
    // Resets all 50 rows and not just the first n, since raising the count later reveals further
    // rows, which must not show values left from an earlier fill.
    for (int r = 1; r <= kMostPlaces; ++r) {
      kit.setValue(winKey(b.id, r, "qmc"), "");
      kit.setChoice(winKey(b.id, r, "am"), "0");
      kit.setChoice(winKey(b.id, r, "wm"), "0");
    }
    int rank = 0;
    for (const json& place : ja(inv::key(saved, "places"))) {
      // The rank comes from the position in the array; the place's own "rank" member is not read.
      // This works because winSetupOf writes the places from rank 1 upward without gaps.
      if (++rank > kMostPlaces) break;
      const json reward = jm(inv::key(place, "reward"));
      const std::int64_t qmc = wholeOf(jn(inv::key(reward, "qmc")));
      // A prize of zero comes back as a blank field, which winSetupOf in turn leaves out of the
      // reward.
      kit.setValue(winKey(b.id, rank, "qmc"), qmc > 0 ? std::to_string(qmc) : "");
      kit.setChoice(winKey(b.id, rank, "am"), std::to_string(wholeOf(jn(inv::key(reward, "account_months")))));
      kit.setChoice(winKey(b.id, rank, "wm"), std::to_string(wholeOf(jn(inv::key(reward, "world_months")))));
      std::vector<mailItem> list;
      const json items = jm(inv::key(reward, "items"));
      // Items are saved as an object keyed by id, so after a reload they are listed in id order
      // rather than in the order they were added.
      for (const auto& [id, count] : items.items())  // key order
        list.push_back({id, winItemName(w, id), wholeOf<int>(jn(count))});
      if (!list.empty()) w.items[placeKey(b.id, rank)] = std::move(list);
    }
  }
  w.excluded.clear();
  for (const json& name : ja(inv::key(setup, "excluded"))) w.excluded.push_back(js(name));
  // From here on the widgets hold the truth. Filling again on the next frame would wipe what the
  // user types.
  w.init = true;
}

// Reads the widgets without changing them and runs on each frame of the setup view. Zero or absent
// prizes are left out, so a blank QMC field and "0" give the same object and thus the same
// fingerprint.
json winSetupOf(const winTab& w) {
  json boards = json::object();
  for (const winBoard& b : winBoardIDs) {
    // With noFinal set, a final board is not drawn and its box cannot be unchecked by hand, so a
    // check left from the saved setup is overruled here.
    const bool on = checked(winKey(b.id, {"on"})) && !(b.final && w.noFinal);
    const std::int64_t topX = atoiTrim(kit.choice(winKey(b.id, {"n"}))).value_or(0);
    json places = json::array();
    // `on` is part of the loop condition, so a board that is off gets no places. Its "top_x" is
    // still written below, which keeps the chosen count across a save.
    for (int r = 1; on && r <= std::min<std::int64_t>(topX, kMostPlaces); ++r) {
      json reward = json::object();
      if (auto q = atoiTrim(kit.value(winKey(b.id, r, "qmc"))); q && *q > 0) reward["qmc"] = *q;
      if (auto m = atoiTrim(kit.choice(winKey(b.id, r, "am"))); m && *m > 0) reward["account_months"] = *m;
      if (auto m = atoiTrim(kit.choice(winKey(b.id, r, "wm"))); m && *m > 0) reward["world_months"] = *m;
      if (auto it = w.items.find(placeKey(b.id, r)); it != w.items.end() && !it->second.empty()) {
        json items = json::object();
        // The id is the member name, so a second entry with the same id would overwrite the first.
        // drawWinItems prevents that by merging repeated additions.
        for (const mailItem& i : it->second) items[i.id] = i.n;
        reward["items"] = items;
      }
      // A place without any prize is still written, with an empty reward. Skipping it would shift
      // the later places up when winFill reads them back by position.
      places.push_back({{"rank", r}, {"reward", reward}});
    }
    // A board without places sends null instead of an empty array.
    boards[b.id] = {{"on", on}, {"top_x", topX}, {"places", places.empty() ? json() : places}};
  }
  return {{"boards", boards}, {"excluded", w.excluded}};
}

namespace {

// Draws one place's item row and handles its clicks in the same pass, so an item just added
// appears in the list below at once.
void drawWinItems(winTab& w, pane& p, std::string_view board, int rank, const std::vector<opt>& opts) {
  const std::string sel = winKey(board, rank, "item"), count = winKey(board, rank, "itemn");
  p.dropdown(sel, "Add item", opts, "");
  p.input(count, "How many", 90, 4);
  if (notedButton(p, "Add item", winKey(board, rank, "add"))) {
    const std::string id = kit.choice(sel);
    const auto n = atoiTrim(kit.value(count));
    // The order matters: `n` is tested for a value before it is dereferenced. A refused entry
    // leaves the list and both widgets as they were, so the user can correct it.
    if (id.empty() || !n || *n < 1 || *n > kMostItems) {
      w.msg = "Choose an item and how many (1 to 1,000).";
      w.bad = true;
    } else {
      // Creates the place's list on its first item. This comes after the checks, so a refused
      // entry creates none.
      auto& list = w.items[placeKey(board, rank)];
      auto it = std::find_if(list.begin(), list.end(), [&](const mailItem& i) { return i.id == id; });
      // An item already listed grows instead of getting a second line: 900 held plus 200 added
      // gives 1,000, not 1,100.
      if (it != list.end())
        it->n = static_cast<int>(std::min<std::int64_t>(it->n + *n, kMostItems));
      else
        list.push_back({id, winItemName(w, id), static_cast<int>(*n)});
      kit.setValue(count, "");
      w.msg.clear();
      w.bad = false;
    }
  }
  p.nl();
  // Uses find so that merely drawing a place does not create an empty list for it.
  auto it = w.items.find(placeKey(board, rank));
  if (it == w.items.end()) return;
  auto& list = it->second;
  for (std::size_t i = 0; i < list.size(); ++i) {
    p.label(fmt::format("    {} x {}", list[i].n, list[i].name), colText);
    if (notedButton(p, "Remove", fmt::format("{}.rm.{}", winKey(board, rank, "item"), i), true, "danger")) {
      // Erasing shifts the later indexes, on which the loop and the button ids rest, so drawing
      // stops here and the shortened list appears on the next frame.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    p.nl();
  }
}

// Overwrites ranks 2 to `places`, item lists included. Rows above the chosen count are not
// touched. If rank 1 has no items the others get empty lists, which winSetupOf leaves out.
void copyRankOne(winTab& w, std::string_view board, int places) {
  const std::string qmc = std::string(trimSpace(kit.value(winKey(board, 1, "qmc"))));
  const std::string am = kit.choice(winKey(board, 1, "am")), wm = kit.choice(winKey(board, 1, "wm"));
  const auto first = w.items.find(placeKey(board, 1));
  const std::vector<mailItem> items = first == w.items.end() ? std::vector<mailItem>{} : first->second;
  for (int r = 2; r <= places; ++r) {
    kit.setValue(winKey(board, r, "qmc"), qmc);
    kit.setChoice(winKey(board, r, "am"), am);
    kit.setChoice(winKey(board, r, "wm"), wm);
    w.items[placeKey(board, r)] = items;  // each place its own copy
  }
}

}  // namespace

void drawWinSetup(winTab& w, pane& p) {
  const std::vector<opt> itemOpts = winItemOpts(w);
  static const std::vector<opt> counts = [] {
    std::vector<opt> out;
    for (int n = 1; n <= kMostPlaces; ++n) out.push_back({std::to_string(n), std::to_string(n)});
    return out;
  }();
  static const std::vector<opt> months = monthOpts();
  for (const winBoard& b : winBoardIDs) {
    // Skips the drawing only; the hidden board's widgets keep their values, and winSetupOf turns
    // the board off by itself.
    if (b.final && w.noFinal) continue;
    const boxMark box = p.beginNode("config", b.title, "");
    const bool on = p.checkbox(winKey(b.id, {"on"}), "Give prizes for the " + lower(b.title), false);
    if (on) {
      p.dim(b.note);
      p.dropdown(winKey(b.id, {"n"}), "How many players are rewarded", counts, "3");
      // Read after the dropdown is drawn, so the number of rows follows the select's current
      // choice.
      const int places = placesOf(b.id);
      if (places > 1 && notedButton(p, "Copy rank 1 to every place", winKey(b.id, {"copy"})))
        copyRankOne(w, b.id, places);
      p.nl();
      for (int r = 1; r <= places; ++r) {
        const boxMark place = p.beginBox(fmt::format("Rank {}", r));
        p.input(winKey(b.id, r, "qmc"), "QMC", 110, 7);
        p.dropdown(winKey(b.id, r, "am"), "Account months", months, "0");
        p.dropdown(winKey(b.id, r, "wm"), "World Membership items", months, "0");
        p.nl();
        drawWinItems(w, p, b.id, r, itemOpts);
        p.endBox(place);
      }
    }
    p.endBox(box);
  }
  const boxMark out = p.beginNode("danger", "Players to leave out", "");
  p.dim("For a cheater found at the very end: a username (the account's, or the player's name in the world). They are "
        "left out of every board as if they had not played, and still get the announcement mail.");
  p.input("w.win.excl", "Username", 220, 60);
  if (notedButton(p, "Add to the list", "w.win.excl.add")) {
    const std::string name = std::string(trimSpace(kit.value("w.win.excl")));
    if (!name.empty()) {
      // With "Bob" listed, adding "bob" changes nothing, yet the field is emptied either way.
      const bool listed = std::any_of(w.excluded.begin(), w.excluded.end(),
                                      [&](const std::string& x) { return lower(x) == lower(name); });
      if (!listed) w.excluded.push_back(name);
      kit.setValue("w.win.excl", "");
    }
  }
  p.nl();
  for (std::size_t i = 0; i < w.excluded.size(); ++i) {
    p.label(w.excluded[i], colText);
    if (notedButton(p, "Remove", fmt::format("w.win.excl.rm.{}", i), true, "danger")) {
      w.excluded.erase(w.excluded.begin() + static_cast<std::ptrdiff_t>(i));
      // Leaves the loop because the indexes have shifted, but does not return: the box opened
      // above must still be closed by endBox.
      break;
    }
    p.nl();
  }
  p.endBox(out);
}

// ---- the section ----

namespace {

// The section's POST to the world's winners path; done runs with the reply
// of a success for the world still held.
void winCall(adminScene& s, worldsTab& t, const std::string& id, std::string_view rest, json body, std::string ok,
             std::function<void(winTab&, const json&)> done) {
  // t.win must exist already; drawWinnersSection creates it before any path that leads here.
  winTab& w = *t.win;
  auto path = worldCallPath(id, rest);
  if (!path) {
    w.msg = "This world's id cannot be sent.";
    w.bad = true;
    return;
  }
  // Set only once a request will really go out: the early return above leaves it false, so the
  // buttons stay usable. Each button that posts checks it, which keeps two of the section's
  // requests from overlapping.
  w.busy = true;
  w.msg.clear();
  // An answer for a world no longer shown only ends the wait.
  s.callT(std::chrono::seconds(120), "POST", *path, std::move(body),
          posted(t.win, [id](winTab& w) { return postLine{&w.busy, w.world == id ? &w.msg : nullptr, &w.bad}; },
                 ok.empty() ? std::nullopt : std::optional(std::move(ok)), std::move(done)));
}

void drawWinnersDeclared(adminScene& s, worldsTab& t, pane& p, const std::string& id, const json& doc) {
  winTab& w = *t.win;
  p.tag("DECLARED", colGood);
  p.nl();
  p.dim(fmt::format("The winners were declared on {} by {}. This is final: the leaderboards are kept for good and the "
                    "mails were sent ({}). Players see the complete leaderboards from the button in their mail.",
                    fmtMs(jn(inv::key(doc, "declared_ms"))), js(inv::key(doc, "declared_by")),
                    wholeOf(jn(inv::key(doc, "mails_sent")))));
  if (const auto full = wholeOf(jn(inv::key(doc, "mails_full"))); full > 0)
    p.textBlock(fmt::format("{} mails did not fit: those players' mailboxes were full.", full), 14, colBad);
  // Anything but a JSON true, a missing member included, counts as not finished and offers the
  // button.
  if (inv::key(doc, "mailed") != json(true)) {
    p.textBlock("The mails were not all sent. Press the button to finish sending them (nobody gets a mail twice).", 14,
                colBad);
    if (notedButton(p, "Finish sending the mails", "w.win.finish", !w.busy && fullRefusal(s).empty(), "good"))
      winCall(s, t, id, "/winners/declare", {{"confirm", "declare"}}, "The mails are sent.",
              [&s, &t, id](winTab&, const json&) { loadWinners(s, t, id); });
  }
  // The declared winners are asked for once per load: a failure waits for
  // the section's next load rather than asking again every frame.
  if (!w.preview && !w.busy && !w.declaredAsked) {
    w.declaredAsked = true;
    // An empty body asks for the winners without sending a setup. The stored reply fills
    // `preview`, which also ends the condition above.
    winCall(s, t, id, "/winners/preview", json::object(), "", [](winTab& held, const json& r) { held.preview = r; });
  }
  p.nl();
  p.status(w.msg, w.bad);
  if (w.preview) drawWinnersPreview(p, *w.preview);
}

}  // namespace

void loadWinners(adminScene& s, worldsTab& t, const std::string& id) {
  if (!t.win) t.win = std::make_shared<winTab>();
  winTab& w = *t.win;
  // Clears the last failure, since drawWinnersSection shows nothing but the error while it is set.
  // `data` is kept, so an earlier record stays on screen until the new one arrives.
  w.err.clear();
  auto path = worldCallPath(id, "/winners");
  if (!path) {
    w.err = "This world's id cannot be sent.";
    return;
  }
  // The reply may come after the tab has dropped its winTab. A weak pointer lets the callback
  // notice that and neither touch freed memory nor keep the state alive.
  std::weak_ptr<winTab> weak = t.win;
  s.callT(std::chrono::seconds(45), "GET", *path, std::nullopt, [weak, id](adminReply r) {
    auto w = weak.lock();
    if (!w || w->world != id) return;
    if (!r) {
      w->err = adminError(r.error());
      return;
    }
    w->data = *r;
    // Makes the next draw refill the form from the new record. `preview` is left alone, so a
    // declaration's reply survives the reload that follows it.
    w->init = false;
    w->declaredAsked = false;
  });
}

void drawEndSchedule(pane& p, const json& doc) {
  const bool declared = inv::key(doc, "declared") == json(true);
  if (const double at = jn(inv::key(doc, "declare_at_ms")); at > 0 && !declared)
    p.dim("The winners are declared by themselves on " + utcMs(at) +
          " (UTC), as the setup below stands then. Until then the setup can be changed.");
  if (inv::key(doc, "apoc_paid") == json(true))
    p.textBlock(fmt::format("The prizes of the final event's leaderboards were paid on {} ({} mails). Their final "
                            "tables are kept for good, outside the world's server.",
                            fmtMs(jn(inv::key(doc, "apoc_paid_ms"))), wholeOf(jn(inv::key(doc, "apoc_mails")))),
                14, colGood);
  else if (inv::key(doc, "apoc_waiting") == json(true))
    p.dim("The prizes of the final event's leaderboards (Ruined killed, longest survived) are paid by account mail "
          "when the final event is over, whether its last castle falls or its backup end comes.");
}

// Serves both kinds of reply; the reply's own "declared" member picks the heading.
void drawWinnersPreview(pane& p, const json& pv) {
  p.dim(inv::key(pv, "declared") == json(true) ? "These are the winners that were declared."
                                              : "PREVIEW: the winners as the standings are now. Nothing was sent.");
  if (const json& mails = inv::key(pv, "mails"); mails.is_object() && !mails.empty())
    p.dim(fmt::format("{} players of the world would get the announcement; {} winner mails would go out (one for each "
                      "board a player wins).",
                      wholeOf(jn(inv::key(mails, "everyone"))), wholeOf(jn(inv::key(mails, "winners")))));
  if (!ja(inv::key(pv, "matched")).empty()) p.dim("Left out: " + joined(inv::key(pv, "matched")));
  if (!ja(inv::key(pv, "unmatched")).empty())
    p.dim("Not found among the players (nothing to leave out): " + joined(inv::key(pv, "unmatched")));
  for (const json& b : ja(inv::key(pv, "boards"))) {
    p.h3(fmt::format("{} - top {} ({} eligible players)", js(inv::key(b, "title")), wholeOf(jn(inv::key(b, "top_x"))),
                     wholeOf(jn(inv::key(b, "eligible")))));
    std::vector<trow> rows;
    for (const json& x : ja(inv::key(b, "winners"))) {
      trow row;
      // The order of these members must match the column titles given to the table below.
      for (const char* k : {"rank", "name", "score", "prize"}) row.cells.push_back({js(inv::key(x, k))});
      rows.push_back(std::move(row));
    }
    if (rows.empty())
      p.dim("No winners on this board.");
    else
      p.table({"Rank", "Player", "Score", "Prize"}, {0.1, 0.3, 0.2, 0.4}, rows);
  }
}

// The states are tried in a fixed order: error, loading, declared, then the editable setup. The
// early returns matter, because the later steps dereference w.data and a declared world must not
// show the form.
void drawWinnersSection(adminScene& s, worldsTab& t, pane& p, const std::string& id, const std::string& name) {
  if (!t.win) t.win = std::make_shared<winTab>();
  winTab& w = *t.win;
  if (!w.err.empty()) {
    p.textBlock(w.err, 14, colBad);
    return;
  }
  if (!w.data) {
    p.dim("Loading...");
    return;
  }
  // Must come before winSetupOf below, or the fingerprint would be taken from widgets that do not
  // yet hold the saved setup.
  if (!w.init) winFill(w);
  const json doc = jm(inv::key(*w.data, "doc"));
  drawEndSchedule(p, doc);
  if (inv::key(doc, "declared") == json(true)) {
    drawWinnersDeclared(s, t, p, id, doc);
    return;
  }
  drawWinSetup(w, p);
  // Built after the form is drawn, so it includes this frame's edits and the buttons below send
  // what is on screen.
  const json setup = winSetupOf(w);
  const std::string print = jsonText(setup);
  // Saving and previewing are sent as changes: signed in without two-factor
  // they are greyed, the server's reason said once under the Declare button.
  const bool writes = s.changeRefusal().empty();
  if (notedButton(p, "Save setup", "w.win.save", !w.busy && writes))
    winCall(s, t, id, "/winners/setup", {{"setup", setup}}, "The setup is saved.", nullptr);
  if (notedButton(p, "Preview", "w.win.preview", !w.busy && writes, "good"))
    winCall(s, t, id, "/winners/preview", {{"setup", setup}}, "",
            [print](winTab& held, const json& r) {
              held.preview = r;
              // Stores the fingerprint captured at the click, not the form's state when the reply
              // arrives. Edits made during the wait therefore leave the preview marked as
              // outdated.
              held.previewOf = print;
            });
  const bool held = w.preview.has_value();
  // Compares content, not edits: changing a prize from 100 to 200 closes the Declare button, and
  // setting it back to 100 opens it again without a new preview.
  const bool same = held && w.previewOf == print;
  // Declaring is final and reaches every player: full staff rights only.
  const std::string refused = fullRefusal(s, "Declaring the winners needs a SuperAdmin.");
  const bool full = refused.empty();
  const bool open = same && inv::key(*w.preview, "declared") != json(true) && !w.busy && full;
  if (!full) p.dim(refused);
  if (notedButton(p, "Declare the winners now", "w.win.declare", open, "danger"))
    confirm("Declare the winners of \"" + name +
                "\" now?\n\nThis is FINAL and happens once. The standings are frozen for good. Every player of the "
                "world gets a mail in their account mailbox with the winners, and each winner gets a mail of their "
                "own for every board they won, with their prizes to claim. It cannot be undone.",
            "Declare the winners", "danger", [&s, &t, id, setup] {
              // `setup` was captured by value when the question was opened, so the setup sent is
              // the one whose preview matched, whatever happens to the form meanwhile.
              winCall(s, t, id, "/winners/declare", {{"setup", setup}, {"confirm", "declare"}},
                      "The winners are declared and the mails are sent.", [&s, &t, id](winTab& held, const json& r) {
                        held.preview = r;
                        // No setup has an empty fingerprint, as even an empty object dumps to
                        // "{}". Declaring thus stays closed until the reload brings the declared
                        // view.
                        held.previewOf.clear();
                        loadWinners(s, t, id);
                      });
            });
  if (held && !same) p.dim("The setup changed since the last preview: preview it again before declaring.");
  p.nl();
  p.status(w.msg, w.bad);
  if (w.preview) drawWinnersPreview(p, *w.preview);
}

}  // namespace qm::desk
