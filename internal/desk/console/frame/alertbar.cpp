// The red alert bar between the top bar and the page: the open
// high-priority alerts, each with the button that leads to its place.
#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

constexpr RGBA kAlertFill{74, 36, 30, 255};

std::string kindOf(const json& a) { return js(jm(a)["kind"]); }

// The button of an alert's row.
std::string buttonOf(const std::string& kind) {
  // drawAlerts chooses what a click does by comparing these label texts, so a label changed here
  // must be changed there as well. A kind added here usually needs its own sentence in
  // alertRowText too, or its row reads as a staff member's inactivity.
  if (kind == "zone_failed" || kind == "world_overdue" || kind == "staff_action") return "Open world";
  if (kind == "ban_waiting") return "Open Bans";
  if (kind == "capacity") return "Open Scaling";
  if (kind == "ledger") return "Open player";
  // The prefix covers a whole family of kinds, so a new one starting with "backup_" needs no line
  // of its own, here or in alertRowText.
  if (kind.starts_with("backup_")) return "Open Backups";
  return "Open profile";
}

}  // namespace

std::string alertRowText(const json& a) {
  const std::string kind = kindOf(a);
  if (kind == "zone_failed")
    return fmt::format(
        "EMERGENCY: {} cannot take new players ({} joins refused since {}): no zone is open and a new one could not be "
        "made.",
        loose::text(a, "world_name"), loose::whole(a, "attempts"), fmtMs(loose::number(a, "since")));
  if (kind == "ban_waiting") return fmt::format("{}: {}", loose::text(a, "world_name"), loose::text(a, "detail"));
  if (kind == "world_overdue") return fmt::format("{} {}: launch it so it can open.", loose::text(a, "world_name"), loose::text(a, "detail"));
  if (kind == "staff_action")
    return fmt::format("{}: {}. Open the world to read them.", loose::text(a, "world_name"), loose::text(a, "detail"));
  if (kind == "capacity") return "URGENT, " + loose::text(a, "machine") + ": " + loose::text(a, "detail");
  if (kind == "ledger") return "LEDGER: " + loose::text(a, "detail");
  if (kind.starts_with("backup_")) return "BACKUPS: " + loose::text(a, "detail");
  // A staff member's inactivity.
  std::string titles;
  // The separator goes in once there is text before it: two titles "a" and "b" give "a, b". With
  // no titles the row says "staff" instead.
  for (const auto& t : ja(jm(a)["titles"])) titles += (titles.empty() ? "" : ", ") + js(t);
  if (titles.empty()) titles = "staff";
  const auto days = loose::whole(a, "days");
  // Only a true "never" counts: value() would throw on another type.
  if (jm(a)["never"] == json(true))
    return fmt::format("Staff member {} ({}) has never logged in; the account was made {} days ago.",
                       loose::text(a, "username"), titles, days);
  return fmt::format("Staff member {} ({}) has been inactive for {} days (last active {}).", loose::text(a, "username"), titles,
                     days, dayMs(loose::number(a, "since")));
}

// The height of the bar itself, without the gap below it that drawAlerts adds to its result. At
// most three rows count: 2 alerts give 26 * 2 + 28 = 80, and 5 alerts give 26 * 3 + 28 = 106. The
// 900 limit and the narrow height of 34 are repeated in drawAlerts and must stay equal there.
double alertBarHeight(const adminScene& s, double W) {
  if (s.alerts.empty()) return 0;
  if (W < 900) return 34;
  return 26.0 * static_cast<double>(std::min<size_t>(s.alerts.size(), 3)) + 28;
}

void adminScene::loadAlerts() {
  // Stamped when the request is sent, not when it is answered, so a failed read also counts as the
  // latest one.
  alertsAt = std::chrono::steady_clock::now();
  call("GET", "/api/admin/alerts", std::nullopt, [this](adminReply r) {
    if (!r) return;  // the bar keeps what it showed; the 60 s rule asks again
    auto list = r->find("alerts");
    // Emptied before the reply's shape is checked: a successful reply without an "alerts" array
    // leaves no alerts, and the bar disappears.
    alerts.clear();
    if (list != r->end() && list->is_array())
      for (const auto& a : *list) alerts.push_back(a);
  });
}

// Returns the y at which the content below may start: top itself without alerts, else the bar's
// end plus a gap. A click returns that same value early, so the layout holds still, but the rows
// after the clicked one are not drawn in that frame.
double adminScene::drawAlerts(Image& dst, double top, double W) {
  if (alerts.empty()) return top;
  // An open menu lies over the bar: a click on it is the menu's.
  const bool enabled = !kit.modal && !kit.hold && !menuOn;
  if (W < 900) {
    rect b{24, top, W - 48, 34};
    fillRect(dst, b.x, b.y, b.w, b.h, kAlertFill);
    strokeRect(dst, b.x, b.y, b.w, b.h, 1, colBad);
    drawText(dst, fit(fmt::format("High priority alerts ({}) - open", alerts.size()), 15, W - 68), 34, top + 8, 15,
             colBad);
    // The whole strip acts as one button here. With the Alerts tab already open it does nothing
    // and leaves the click unconsumed.
    if (enabled && tab != tabAlerts && clicked(b)) {
      kit.consumed = true;
      openTab(tabAlerts);
    }
    return top + 40;
  }
  const double h = alertBarHeight(*this, W);
  fillRect(dst, 24, top, W - 48, h, kAlertFill);
  strokeRect(dst, 24, top, W - 48, h, 1, colBad);
  // The heading counts every alert, though at most three rows follow.
  drawText(dst, fmt::format("High priority alerts ({})", alerts.size()), 34, top + 5, 14, colBad);
  // The rows act on a copy: a button may reload or replace the list.
  const std::vector<json> shown(alerts.begin(), alerts.begin() + static_cast<long>(std::min<size_t>(alerts.size(), 3)));
  for (size_t i = 0; i < shown.size(); ++i) {
    const json& a = shown[i];
    const std::string kind = kindOf(a);
    const double y = top + 26 + 26.0 * static_cast<double>(i);
    const std::string row = alertRowText(a);
    if (kind == "ban_waiting") {
      drawBanIcon(dst, colBad, {34, y - 2, 18, 18});
      drawText(dst, fit(row, 13, W - 290), 60, y, 13, colText);
    } else {
      // The text must end before the row's leftmost button. A ledger row also has Dismiss at W -
      // 330, so its text, starting at 34 and W - 400 wide, stops at W - 366; other rows here stop
      // at W - 216, short of the button at W - 190.
      drawText(dst, fit(row, 13, kind == "ledger" ? W - 400 : W - 250), 34, y, 13, colText);
    }
    const std::string label = buttonOf(kind);
    const int64_t account = loose::whole(a, "account");
    // "Open player" needs an account number above zero; a ledger alert without one keeps its
    // button, disabled.
    bool on = enabled && (label != "Open player" || account > 0);
    if (buttonColored(dst, {W - 190, y - 3, 130, 24}, label, on, colButton, colButtonH)) {
      if (label == "Open world") {
        tab = tabWorlds;
        // The hook may be unset, in which case the click only changes the tab. The same holds for
        // openAccount below.
        if (adminAreas.openWorld) adminAreas.openWorld(*this, loose::text(a, "world"));
      } else if (label == "Open Bans") {
        openTab(tabBans);
      } else if (label == "Open Scaling") {
        openTab(tabScaling);
      } else if (label == "Open Backups") {
        openTab(tabBackups);
      } else {
        tab = tabUsers;
        if (adminAreas.openAccount) adminAreas.openAccount(*this, account);
      }
      return top + h + 8;
    }
    if (kind == "ledger" && buttonColored(dst, {W - 330, y - 3, 130, 24}, "Dismiss", enabled, colButton, colButtonH)) {
      // The id is the server's: it goes into the path as one escaped segment.
      auto seg = auth::pathSeg(loose::text(a, "ledger_id"));
      // An id that cannot form a path segment sends nothing; the reason goes to the status line.
      if (!seg) {
        status = "This alert has no id to dismiss it by.";
        statusBad = true;
        return top + h + 8;
      }
      // The list is read again whatever the answer was, so the row goes only once the server stops
      // listing the alert.
      call("POST", "/api/admin/ledger-alerts/" + *seg + "/dismiss", std::nullopt,
           [this](adminReply) { loadAlerts(); });
      return top + h + 8;
    }
  }
  return top + h + 8;
}

}  // namespace qm::desk
