/*
 * Builds the console's Users tab: a searchable, filtered and paged account table beside the
 * profile of the selected account. The controls change the search text, the filter choices or
 * offset, and load turns these into one request. Its reply passes through applySearch into rows
 * and total, which drawList turns into table rows in each frame. World names that arrive with a
 * reply are kept on the scene, where the world filter and the role titles read them.
 */
#include "internal/desk/console/accounts/users.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;
using loose::flag;
using loose::whole;

namespace {

constexpr std::chrono::seconds kUsersTimeout{45};


}  // namespace

// The key serves both as the query parameter and, after "u.f.", as the name of the stored choice.
// Each filter's first option has an empty value, which usersQuery leaves out of the request. The
// world filter lists only that option here, since its worlds are known only at run time.
const std::vector<userFilter> userFilters = {
    {"role",
     "Role",
     {{"", "Any role"},
      {"staff", "Any staff"},
      {"none", "Not staff"},
      {"super_admin", "SuperAdmin"},
      {"support", "Support"},
      {"server_admin", "World Admin"},
      {"server_moderator", "World Moderator"}}},
    {"world", "World", {{"", "Any world"}}},
    {"premium", "Premium", {{"", "Any premium"}, {"yes", "Premium"}, {"no", "No premium"}}},
    {"banned", "Ban", {{"", "Banned or not"}, {"yes", "Banned"}, {"no", "Not banned"}}},
    {"two_factor", "2FA", {{"", "Any 2FA"}, {"yes", "2FA on"}, {"no", "2FA off"}}},
    {"forced_2fa", "Forced 2FA", {{"", "Forced or not"}, {"yes", "2FA forced by an admin"}, {"no", "Not forced"}}},
    {"verified", "Email", {{"", "Any email state"}, {"yes", "Email verified"}, {"no", "Email NOT verified"}}},
    {"online", "Online", {{"", "Online or not"}, {"yes", "Online now"}}},
    {"sort", "Sort", {{"", "Newest joined"}, {"oldest", "Oldest joined"}, {"login", "Latest login"}, {"name", "Username A-Z"}}},
};

// A role that is missing here is shown by its raw value.
const std::map<std::string, std::string, std::less<>> roleTitle = {
    {"server_admin", "World Admin"},
    {"server_moderator", "World Moderator"},
};

formValues usersQuery(std::string_view text, const std::map<std::string, std::string>& filters, int offset,
                      int limit) {
  formValues q{{"q", {std::string(text)}}, {"offset", {std::to_string(offset)}}, {"limit", {std::to_string(limit)}}};
  // Only keys known to userFilters are sent. With premium "yes" and role "" the query gains
  // premium=yes and nothing for role.
  for (const userFilter& f : userFilters)
    if (auto it = filters.find(f.key); it != filters.end() && !it->second.empty()) q[f.key] = {it->second};
  return q;
}

std::vector<opt> worldFilterOpts(const adminScene& s) {
  std::vector<opt> out{{"", "Any world"}};
  for (const auto& [id, name] : s.worldName) out.push_back({id, name});
  // Sorting starts at the second element to keep "Any world" on top. Worlds with equal names keep
  // the order they had.
  std::stable_sort(out.begin() + 1, out.end(), [](const opt& a, const opt& b) { return a.t < b.t; });
  return out;
}

// Staff titles come first, then one per world role. The role "server_admin" in a world named North
// gives "World Admin - North"; a world without a known name is shown by its id.
std::vector<std::string> titlesOf(const adminScene& s, const json& a) {
  std::vector<std::string> out;
  if (flag(a, "super_admin")) out.push_back("SuperAdmin");
  if (flag(a, "support_access")) out.push_back("Support");
  const json& roles = inv::key(a, "roles");
  if (roles.is_object()) {
    // nlohmann's object keeps its keys in ascending order.
    for (const auto& [world, role] : roles.items()) {
      std::string r = js(role);
      auto t = roleTitle.find(r);
      auto n = s.worldName.find(world);
      out.push_back((t != roleTitle.end() ? t->second : r) + " - " + (n != s.worldName.end() ? n->second : world));
    }
  }
  return out;
}

std::vector<std::string> rowTags(const adminScene& s, const json& a) {
  std::vector<std::string> tags = titlesOf(s, a);
  if (flag(a, "banned")) tags.push_back("BANNED");
  // A test account has no email to verify, so it is tagged "TEST" and never "unverified".
  if (flag(a, "test"))
    tags.push_back("TEST");
  else if (!flag(a, "email_verified"))
    tags.push_back("unverified");
  return tags;
}

trow userRow(const adminScene& s, const json& a, std::int64_t sel) {
  std::string name = js(inv::key(a, "username"));
  // Level 3 turns "ada" into "*3 ada"; level 0 leaves the name plain.
  if (std::int64_t level = whole(a, "premium_level"); level > 0) name = fmt::format("*{} {}", level, name);
  auto tags = rowTags(s, a);
  if (!tags.empty()) {
    name += "\n";
    for (std::size_t i = 0; i < tags.size(); ++i) name += (i ? ", " : "") + tags[i];
  }
  cell account{.t = name};
  // The ban is tested first, so a banned SuperAdmin is shown in the bad colour and not in gold.
  account.c = flag(a, "banned") ? colBad : flag(a, "super_admin") ? colGold : colText;
  account.warn = flag(inv::key(a, "deletion"), "pending");
  std::string last = flag(a, "online")              ? "current"
                     : whole(a, "last_login") > 0 ? fmtMs(jn(inv::key(a, "last_login")))
                                                  : "never";
  std::int64_t id = 0;
  jsonx::field(a, "id", id);
  trow row;
  row.cells = {std::move(account), cell{.t = js(inv::key(a, "email"))}, cell{.t = last}};
  // A sel of 0 means nothing is selected; without the first test, a row lacking an id would be
  // highlighted then.
  row.sel = sel != 0 && id == sel;
  return row;
}

// An offset of 50 with a limit of 50 and a total of 73 gives "51-73 of 73". Before the first reply
// the line is empty, so an unfinished search is not reported as one without matches.
std::string usersTab::countLine() const {
  if (total > 0)
    return fmt::format("{}  -  {}-{} of {}", plural(total, "account", "accounts"), offset + 1,
                       std::min<std::int64_t>(total, offset + limit), total);
  return loaded ? "No account matches." : "";
}

// Reads offset as it stands, so callers set it before calling.
void usersTab::load(adminScene& s) {
  std::map<std::string, std::string> filters;
  for (const userFilter& f : userFilters) filters[f.key] = kit.choice("u.f." + f.key);
  std::string path =
      "/api/admin/users" + formQuery(usersQuery(trimSpace(kit.value("u.q")), filters, offset, limit));
  auto now = std::chrono::steady_clock::now();
  // The number ties the reply to this search: accept decides whether it still counts, and a reply
  // it turns down changes nothing.
  std::uint64_t n = search.begin(now, path);
  std::weak_ptr<char> life = s.life;
  s.callT(kUsersTimeout, "GET", path, std::nullopt, [this, &s, n, life](adminReply r) {
    if (life.expired() || !search.accept(n, r.has_value())) return;
    if (r)
      applySearch(s, &*r, {});
    else
      applySearch(s, nullptr, adminError(r.error()));
  });
}

void usersTab::applySearch(adminScene& s, const json* reply, const std::string& failure) {
  loaded = true;
  // A failure is reported on the scene's status line and leaves the earlier rows and total in
  // place.
  if (!reply) {
    s.status = failure;
    s.statusBad = true;
    return;
  }
  total = std::max<std::int64_t>(0, whole(*reply, "total"));
  rows.clear();
  for (const json& e : ja(inv::key(*reply, "users"))) rows.push_back(e.is_object() ? e : json::object());
  // Names are added to those already known, not put in their place, so the world filter keeps the
  // worlds seen in earlier replies.
  const json& names = inv::key(*reply, "world_names");
  if (names.is_object())
    for (const auto& [id, name] : names.items()) s.worldName[id] = js(name);
}

void usersTab::drawList(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "u.list", r);
  boxMark box = p.beginNode("user", "Accounts", "");
  // Ends the box and then the pane that holds it, on whichever path the method is left.
  struct closer {
    pane& p;
    boxMark& box;
    ~closer() {
      p.endBox(box);
      p.end();
    }
  } closing{p, box};

  p.input("u.q", "Search: name, email or id", 280, 60);
  if (notedButton(p, "Search", "u.search")) {
    // A new search starts on its first page, since the old offset may lie past the end of the new
    // result.
    offset = 0;
    load(s);
  }
  bool changed = false;
  for (const userFilter& f : userFilters) {
    const std::vector<opt> opts = f.key == "world" ? worldFilterOpts(s) : f.opts;
    // The dropdown call stands to the left of || so that it always runs. The other way round, one
    // changed filter would keep the later dropdowns from being drawn in that frame.
    changed = p.dropdownIcons("u.f." + f.key, f.label, opts, "", nullptr).changed || changed;
  }
  if (notedButton(p, "Test accounts...", "u.tests")) {
    if (adminAccountHooks.openTestAccounts)
      adminAccountHooks.openTestAccounts(s);
    else
      openLaterBuild(s, "u.tests", "Test accounts");
  }
  if (notedButton(p, "Reviewer accounts...", "u.reviewers")) {
    if (adminAccountHooks.openReviewers)
      adminAccountHooks.openReviewers(s);
    else
      openLaterBuild(s, "u.reviewers", "Reviewer accounts");
  }
  // Clearing comes before the changed branch, so a frame with both sends one request.
  if (notedButton(p, "Clear filters", "u.clear")) {
    for (const userFilter& f : userFilters) kit.setChoice("u.f." + f.key, "");
    offset = 0;
    load(s);
  } else if (changed) {
    offset = 0;
    load(s);
  }
  p.nl();
  if (std::string line = countLine(); !line.empty()) p.dim(line);
  p.nl();

  std::vector<trow> table;
  table.reserve(rows.size());
  for (const json& a : rows) table.push_back(userRow(s, a, sel));
  tableClick hit = p.table({"Account", "Email", "Last login"}, {0.40, 0.34, 0.26}, table);
  // A negative row means that no row was clicked. An entry whose id stays 0 is not opened.
  if (hit.row >= 0 && hit.row < static_cast<int>(rows.size())) {
    std::int64_t id = 0;
    jsonx::field(rows[static_cast<std::size_t>(hit.row)], "id", id);
    if (id != 0) open(s, id);
  }
  p.nl();
  if (notedButton(p, "Previous", "u.prev", offset > 0)) {
    // Stops at the first page: an offset of 30 with a limit of 50 goes to 0, not to -20.
    offset = offset - limit < 1 ? 0 : offset - limit;
    load(s);
  }
  // With 150 accounts and a limit of 50, an offset of 100 is the last page: 150 < 150 is false.
  if (notedButton(p, "Next", "u.next", offset + limit < total)) {
    offset += limit;
    load(s);
  }
}

void usersTab::draw(adminScene& s, Image& dst, rect area) {
  // The list takes 48% of the width, up to 620: an area 1000 wide gives it 480.
  double lw = std::min(620.0, area.w * 0.48);
  auto split = splitView(
      s, dst, sel != 0, "Accounts",
      [this] {
        // Both are cleared together, because sel != 0 is what tells splitView that a profile is
        // open.
        sel = 0;
        prof.reset();
      },
      area, lw);
  if (split.showList) drawList(s, dst, split.list);
  if (split.showPage) drawProfile(s, dst, split.page);
}

}  // namespace qm::desk
