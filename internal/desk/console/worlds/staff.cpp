// The world's staff list, the staff picker and the flagged actions' rows.
#include "internal/desk/console/worlds/staff.h"

#include <fmt/core.h>

#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

// Draws a world's staff list, its flagged actions and the picker that gives or takes away a staff
// title. Free functions turn the server's JSON records into table rows and question texts; the
// tab's and the picker's methods show them and make the calls. A title change runs from the
// picker's draw through change, a modal question and send, after which the world is opened again
// and the search repeated. A picker can be replaced while its calls are in flight, so replies
// check its life token before they touch it.
const std::map<std::string, std::string, std::less<>> serverRoleName = {
    {"server_admin", "Server Admin"},
    {"server_moderator", "Server Moderator"},
};

// "none" exists as a value of the drop-down and of the request. An account without a title reads
// as an empty string, so draw and change turn that into "none" before they compare or select.
const std::vector<opt> staffTitleOpts = {
    {"none", "No staff title"},
    {"server_moderator", "Server Moderator"},
    {"server_admin", "Server Admin"},
};

namespace {

// A title outside serverRoleName gives an empty string, not the raw value. The picker's table goes
// by roleTitle instead and does fall back to the raw title.
std::string roleNameOf(const std::string& title) {
  auto it = serverRoleName.find(title);
  return it == serverRoleName.end() ? std::string() : it->second;
}

// An id from a reply as its exact text ("#42"), never through a double.
std::string idText(const json& v) { return v.is_number_integer() ? v.dump() : js(v); }

std::string underscoresToBlanks(std::string s) {
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

}  // namespace

// The q key is present even when the text trims to nothing, while world is left out altogether
// unless joined is set.
formValues staffQuery(const std::string& text, bool joined, const std::string& world) {
  formValues v{{"limit", {"50"}}, {"q", {std::string(trimSpace(text))}}, {"sort", {"name"}}};
  if (joined) v["world"] = {world};
  return v;
}

// Titles sit in the account's "roles" object under the world's id: {"roles": {"w1":
// "server_admin"}} gives "server_admin" for "w1" and "" for another world. A value that is not a
// string also counts as no title. t points into the local roles, so the text is copied out on
// return.
std::string titleIn(const json& account, const std::string& world) {
  const json roles = jm(inv::key(account, "roles"));
  const json& t = inv::key(roles, world.c_str());
  return t.is_string() ? t.get<std::string>() : std::string();
}

staffAsk staffQuestion(const json& account, const std::string& worldID, const std::string& worldName,
                       const std::string& next) {
  const std::string name = inv::str(account, "username"), now = titleIn(account, worldID);
  // change returns early when an account without a title is set to "none", so from there this
  // branch has a present title to name.
  if (next == "none")
    return {fmt::format("Remove {}'s title ({}) in \"{}\"?\n\nThey stay in the world as an ordinary player.", name,
                        roleNameOf(now), worldName),
            "Remove staff title", "danger"};
  std::string text = fmt::format("Make {} {} of \"{}\"?", name, roleNameOf(next), worldName);
  if (!now.empty()) text += "\n\nThey are now " + roleNameOf(now) + ".";
  // The two-factor state alters the wording and nothing else: OK still sends the change, and the
  // server decides.
  text += "\n\nStaff must have two-factor login on";
  text += inv::yes(account, "two_factor") ? "." : " and " + name + " has not turned it on, so this will be refused.";
  return {text, "Promote", "good"};
}

staffAsk inactiveQuestion(const std::string& message, const std::string& next) {
  return {"WARNING: " + message + "\n\nThe account may not be watched by anyone any more, and " + roleNameOf(next) +
              " is a position of trust.",
          "Give the role anyway", "danger"};
}

trow pickerRow(const json& account, const std::string& world, bool selected) {
  std::string title = titleIn(account, world);
  // Three outcomes: no title shows as "-", a title found in roleTitle shows that table's text, and
  // any other shows as it came.
  if (title.empty()) {
    title = "-";
  } else if (auto it = roleTitle.find(title); it != roleTitle.end()) {
    title = it->second;
  }
  trow r;
  r.cells = {cell{.t = inv::str(account, "username")}, cell{.t = inv::str(account, "email")}, cell{.t = title},
             cell{.t = inv::yes(account, "two_factor") ? "on" : "off"}};
  r.sel = selected;
  return r;
}

trow staffRow(const json& e) {
  trow r;
  // The button must stay the third cell, since drawStaff opens the profile on a hit in column 2.
  r.cells = {cell{.t = inv::str(e, "username")}, cell{.t = underscoresToBlanks(inv::str(e, "role"))},
             cell{.t = "Open profile", .btn = true}};
  return r;
}

trow flaggedRow(const json& e) {
  std::string by = inv::str(e, "actor_name"), on = inv::str(e, "target_name");
  // A record without a name falls back to the id, so actor 42 shows as "#42". The target does the
  // same and then gains its kind with blanks for underscores, as in "#42 (some kind)" for
  // "some_kind".
  if (by.empty()) by = "#" + idText(inv::key(e, "actor"));
  if (on.empty()) on = "#" + idText(inv::key(e, "target"));
  on += " (" + underscoresToBlanks(inv::str(e, "target_kind")) + ")";
  trow r;
  r.cells = {cell{.t = fmtMs(jn(inv::key(e, "time")))}, cell{.t = by}, cell{.t = on},
             cell{.t = inv::str(e, "action"), .c = colGold}};
  return r;
}

void worldsTab::drawStaff(adminScene& s, pane& p) {
  static const json none = json::object();
  // With no detail at hand the empty object stands in, so the lookups below find nothing and the
  // empty-list text is drawn.
  const json& d = detail ? *detail : none;
  const json staff = ja(inv::key(d, "staff"));
  if (!staff.empty()) {
    std::vector<trow> rows;
    for (auto& e : staff) rows.push_back(staffRow(jm(e)));
    auto hit = p.table({"Account", "Title", ""}, {0.4, 0.35, 0.25}, rows);
    if (hit.row >= 0 && hit.col == 2) {
      // A copy of the entry, so that the id read from it does not depend on detail while the
      // pop-up closes and the other tab opens.
      const json entry = jm(staff[static_cast<std::size_t>(hit.row)]);
      const json& id = inv::key(entry, "id");
      // An entry whose id is not an integer ignores the click, as the profile is opened by number.
      if (id.is_number_integer()) {
        s.closePop();
        s.tab = tabUsers;
        s.users->open(s, id.get<std::int64_t>());
        // The scene now shows the Users tab, so the rest of this section is not drawn.
        return;
      }
    }
  } else {
    // A note from the server replaces the standard sentence, but it is looked at just when the
    // list is empty.
    const std::string note = inv::str(d, "staff_note");
    p.dim(note.empty() ? "No server admins or moderators have been named for this world." : note);
  }
  // Naming staff is a change the server refuses without two-factor sign-in:
  // greyed, the reason under it.
  const std::string refused = s.changeRefusal();
  if (!refused.empty()) {
    notedButton(p, "Add or change staff...", "sf.add", false);
    p.nl();
    p.dim(refused);
  } else if (notedButton(p, "Add or change staff...", "sf.add")) {
    s.closePop();
    togglePanel("staff");
    // togglePanel closes the pop-up if it was the open one, so a picker is made only when "staff"
    // is open afterwards.
    if (panel == "staff") {
      // A new picker starts without rows, choice or message; the search that follows fills its
      // table before anyone presses Search.
      picker = std::make_shared<staffPicker>();
      picker->search(s, *this);
    }
  }
}

void worldsTab::drawFlagged(adminScene& s, pane& p, const std::string& world) {
  static const json none = json::object();
  const json& d = detail ? *detail : none;
  const json flagged = ja(inv::key(d, "flagged"));
  if (!flagged.empty()) {
    std::vector<trow> rows;
    for (auto& e : flagged) rows.push_back(flaggedRow(jm(e)));
    p.table({"When", "By", "On", "Action"}, {0.2, 0.2, 0.3, 0.3}, rows);
  } else {
    p.dim("None.");
  }
  // The note stands under the table or under "None.", whichever was drawn.
  if (const std::string note = inv::str(d, "flagged_note"); !note.empty()) p.dim(note);
  // The selection is handed over as a function, so it is read when it is asked for and not fixed
  // at this drawing.
  drawStaffActions(
      s, p, staffActs, world, [this] { return sel; }, [this, &s] { loadList(s); },
      [this](const std::string& e) {
        msg = e;
        msgBad = true;
      });
}

void staffPicker::search(adminScene& s, worldsTab& t) {
  const std::string path = "/api/admin/users" + formQuery(staffQuery(kit.value("w.sp.q"), kit.checks["w.sp.joined"], t.sel));
  // The callback holds a plain this, which whileLives guards: once the picker is gone the reply is
  // dropped.
  s.call("GET", path, std::nullopt, whileLives(life, [this](adminReply r) {
    if (!r) {
      msg = adminError(r.error());
      bad = true;
      return;
    }
    // A failed call has returned by now with the old rows and choice intact. A chosen account that
    // the new rows lack stays chosen with its earlier record.
    rows.clear();
    for (auto& u : ja(inv::key(*r, "users"))) rows.push_back(jm(u));
    total = inv::num(*r, "total");
    // The chosen account stays chosen; its record follows the new rows, so
    // its title after a change is the one the drop-down shows.
    if (chosen)
      for (auto& row : rows)
        if (inv::key(row, "id") == inv::key(*chosen, "id")) chosen = row;
    if (rows.empty()) {
      msg = "No account matches.";
      bad = false;
    } else {
      msg.clear();
      bad = false;
    }
  }));
}

void staffPicker::draw(adminScene& s, worldsTab& t, pane& p, const json& world) {
  const std::string id = inv::str(world, "id"), name = inv::str(world, "name");
  p.h3("Name staff of " + name);
  p.dim("Any registered account can be named, before it has joined this world. A Server Admin may join while the "
        "world is paused (and gets a village like any player), so they can look it over before it opens. Staff must "
        "have two-factor login on.");
  p.input("w.sp.q", "Search accounts: username, email or id", 380, 60);
  p.checkbox("w.sp.joined", "Only players who have joined this world", false);
  if (notedButton(p, "Search", "sp.search") || kit.submitted("w.sp.q")) search(s, t);
  p.nl();
  // Ids are compared as their JSON text, so the number 42 and the string "42" count as different
  // accounts.
  const std::string chosenID = chosen ? inv::key(*chosen, "id").dump() : std::string();
  std::vector<trow> table;
  table.reserve(rows.size());
  for (auto& a : rows) table.push_back(pickerRow(a, id, chosen && inv::key(a, "id").dump() == chosenID));
  auto hit = p.table({"Username", "Email", "Title here", "Two-factor"}, {0.25, 0.4, 0.2, 0.15}, table);
  // The record is copied out of rows, so it survives the next search clearing them. The row's
  // highlight was set before this click was known and follows at the next drawing, while the title
  // drop-down below already uses the new choice.
  if (hit.row >= 0 && hit.row < static_cast<int>(rows.size())) chosen = rows[static_cast<std::size_t>(hit.row)];
  // With 120 matches and the query's limit of 50, this says that the first 50 of 120 are shown.
  if (static_cast<std::int64_t>(rows.size()) < total)
    p.dim(fmt::format("Showing the first {} of {}: search to narrow the list.", rows.size(), total));
  if (chosen) {
    const std::string user = inv::str(*chosen, "username");
    p.label(user + ":", colText);
    std::string now = titleIn(*chosen, id);
    if (now.empty()) now = "none";
    // The username is part of the key, which keeps one account's drop-down state apart from
    // another's.
    auto pick = syncDrop(p, "staff.title." + user, "Title here", staffTitleOpts, now);
    // A copy: the question outlives this frame's rows.
    if (pick.changed) change(s, t, world, json(*chosen), pick.value);
  }
  p.nl();
  p.status(msg, bad);
}

void staffPicker::change(adminScene& s, worldsTab& t, const json& world, const json& account, const std::string& next) {
  const std::string id = inv::str(world, "id");
  std::string now = titleIn(account, id);
  // Picking the title the account already has asks nothing; a missing title and "none" count as
  // equal.
  if (next == (now.empty() ? "none" : now)) return;
  staffAsk q = staffQuestion(account, id, inv::str(world, "name"), next);
  // world, account and next are captured by value because the answer comes after the drawing that
  // asked has ended.
  confirm(q.text, q.ok, q.kind, [this, &s, &t, world, account, next] { send(s, t, world, account, next, false); });
}

void staffPicker::send(adminScene& s, worldsTab& t, const json& world, const json& account, const std::string& next,
                       bool confirmed) {
  // An id that cannot be one path segment gives no path, so the change stops here with a message
  // and nothing is sent.
  auto path = worldCallPath(inv::str(world, "id"), "/role");
  if (!path) {
    msg = "This world's id cannot be asked for.";
    bad = true;
    return;
  }
  // Removing a title sends the role "none" as it stands. The account's id goes out as the JSON
  // value it came in.
  json body = {{"account", inv::key(account, "id")}, {"role", next}};
  if (confirmed) body["confirm_inactive"] = true;
  // The weak token is tested by hand because whileLives would drop the reply, and the world's page
  // must be refreshed even without this picker. Past an expired token no member may be touched,
  // only s and t.
  s.call("POST", *path, body, [this, alive = life.weak(), &s, &t, world, account, next, confirmed](adminReply r) {
    // The tab outlives its pickers: a change made through a picker replaced
    // since still brings the world's staff list up to date.
    if (alive.expired()) {
      if (r) t.open(s, t.sel, false);
      return;
    }
    if (!r) {
      auth::APIError api;
      // The second question comes on the first try alone. If the confirmed try is refused the same
      // way, it ends as an ordinary error instead of asking again.
      if (!confirmed && asAPI(r.error(), api) && api.Code == "target_inactive") {
        staffAsk q = inactiveQuestion(api.Message, next);
        confirm(q.text, q.ok, q.kind, [this, &s, &t, world, account, next] { send(s, t, world, account, next, true); });
        return;
      }
      msg = adminError(r.error());
      bad = true;
      return;
    }
    msg = "Done.";
    bad = false;
    // fresh is false, so the page keeps what it shows of this world while the new detail loads.
    t.open(s, t.sel, false);
    // The rows follow the change; once they are in, the line is theirs.
    search(s, t);
  });
}

}  // namespace qm::desk
