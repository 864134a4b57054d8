/*
 * Loads what the watch recorded for the account selected on the Users tab, draws it, and offers
 * the ban of its device. Drawing drives the loading: when watchFor differs from sel, drawWatch
 * starts a request through loadWatch, and the reply fills either watch or watchErr for the
 * following frames to show. A successful ban sets watchFor back to 0, so the same comparison
 * fetches the record again.
 */
#include "internal/desk/console/accounts/devicewatch.h"

#include <fmt/core.h>

#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kWatchTimeout{45};

// "ip" is left out, so an account with address records alone has no device to ban.
bool deviceKind(std::string_view k) { return k == "hw" || k == "dev" || k == "aid"; }

}  // namespace

std::string watchKindLabel(std::string_view kind) {
  if (kind == "hw") return "Machine";
  if (kind == "ip") return "Address";
  if (kind == "aid") return "Android ID";
  if (kind == "dev") return "Device file";
  return std::string(kind);
}

std::string watchTagText(const json& record) {
  std::string tag = js(inv::key(record, "tag"));
  // The cut is by bytes, and a tag of 8 bytes or fewer stays whole: kind "hw" with tag
  // "0123456789ab" reads "hw:01234567".
  if (tag.size() > 8) tag.resize(8);
  return js(inv::key(record, "kind")) + ":" + tag;
}

// A banned record of any kind, an address included, ends the loop with false, so a device record
// found earlier does not settle the answer. Kinds "hw" and "ip", neither banned, give true; "ip"
// alone or no records give false.
bool canBanDevice(const json& watch) {
  if (loose::flag(watch, "exempt")) return false;
  bool device = false;
  for (const json& r : ja(inv::key(watch, "records"))) {
    if (loose::flag(r, "banned")) return false;
    device = device || deviceKind(js(inv::key(r, "kind")));
  }
  return device;
}

void usersTab::loadWatch(adminScene& s, std::int64_t id) {
  // Set before the request goes out: drawWatch compares watchFor with sel on each frame and would
  // otherwise send the request again while the reply is pending. A failed read leaves it set too,
  // so the error stays instead of being retried every frame.
  watchFor = id;
  watch.reset();
  watchErr.clear();
  std::weak_ptr<char> life = s.life;
  s.callT(kWatchTimeout, "GET", fmt::format("/api/admin/users/{}/watch", id), std::nullopt,
          [this, id, life](adminReply r) {
            // The life token is tested first because watchFor is read through this, which must not
            // be touched once the scene is gone.
            if (life.expired() || watchFor != id) return;  // another account was chosen meanwhile
            if (!r) {
              watchErr = adminError(r.error());
              return;
            }
            watch = *r;
          });
}

void usersTab::drawWatch(adminScene& s, pane& p, const json& prof) {
  if (watchFor != sel) loadWatch(s, sel);
  if (!watchErr.empty()) {
    p.textBlock(watchErr, 14, colBad);
    return;
  }
  if (!watch) {
    p.dim("Loading...");
    return;
  }
  const json& w = *watch;
  p.dim("Scrambled tags, not the device number or the address itself. Records are kept 90 days from the last time "
        "they were seen, unless something adverse applies.");
  if (loose::flag(w, "exempt")) p.dim("This account is left out of the watch (a test, staff or support account).");
  const json records = ja(inv::key(w, "records"));
  if (records.empty()) {
    p.dim("No tags are recorded for this account.");
  } else {
    std::vector<trow> rows;
    for (const json& e : records) {
      // An element that is not an object becomes an empty one, so it still takes a row and the
      // lookups below get an object.
      const json r = e.is_object() ? e : json::object();
      trow row;
      row.cells = {cell{.t = watchKindLabel(js(inv::key(r, "kind")))},
                   cell{.t = watchTagText(r)},
                   cell{.t = js(inv::key(r, "count"))},
                   cell{.t = alertWhen(jn(inv::key(r, "first")))},
                   cell{.t = alertWhen(jn(inv::key(r, "last")))},
                   cell{.t = js(inv::key(r, "others"))},
                   cell{.t = loose::flag(r, "banned") ? "Banned" : "", .c = colBad}};
      rows.push_back(std::move(row));
    }
    p.table({"Kind", "Tag", "Times", "First", "Last", "Other accounts", ""}, {0.13, 0.20, 0.08, 0.18, 0.18, 0.13, 0.10},
            rows);
  }
  std::string cases;
  // Joins the numbers with commas: 12 and 15 read "12, 15". With no cases the string stays empty
  // and the line is left out.
  for (const json& c : ja(inv::key(w, "cases")))
    cases += (cases.empty() ? "" : ", ") + std::to_string(wholeOf(jn(c)));
  if (!cases.empty()) p.kv("In open cases", cases + " (Management > Flags)");
  if (std::string ev = js(inv::key(w, "evidence")); !ev.empty()) p.kv("Kept as evidence", ev);
  if (loose::flag(w, "adverse"))
    p.dim("Something adverse applies (a ban, a hold, an open case or evidence): the records are not erased after 90 "
          "days and the player cannot erase them.");
  p.nl();
  if (notedButton(p, "Ban this device", "u.watch.ban", canBanDevice(w), "danger")) askBanDevice(s, prof);
  p.nl();
}

void usersTab::askBanDevice(adminScene& s, const json& prof) {
  if (!mayChange(s, msg, msgBad)) return;
  const std::string name = js(inv::key(prof, "username"));
  ask(fmt::format("Ban the device of \"{}\"?\n\nNobody will be able to register or sign in from the machine and device "
                  "file recorded for this account again. Its records become evidence. It is recorded under your "
                  "name. Other accounts on the same device are not banned; look at the cases in Management > Flags.",
                  name),
      "Ban the device", "danger", true, "Why (required, at least 5 characters)",
      [this, &s](bool ok, const std::string& typed) {
        if (!ok) return;
        std::string why(trimSpace(typed));
        // Counted after trimming and in characters, not bytes: "  abcd " has four and is refused,
        // with nothing sent.
        if (utf8::count(why) < 5) {
          msg = "Give a reason of at least 5 characters.";
          msgBad = true;
          return;
        }
        const std::int64_t id = sel;
        s.callT(kWatchTimeout, "POST", fmt::format("/api/admin/users/{}/watch/ban-device", id), json{{"reason", why}},
                posted(s, [this] { return postLine{nullptr, &msg, &msgBad}; }, "The device is banned.",
                       [this](const json&) { watchFor = 0; }));  // read again on the next frame
      });
}

}  // namespace qm::desk
