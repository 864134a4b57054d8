// The three ends of a world, under "worlds/<id>/": its end information
// (GET "reset": what may be done and what is lost), the staff member's own
// two-factor check ("reset/verify", an authenticator code or a recovery code
// once) that hands out a one-use ticket per world and action, and the
// requests that end the world with it: "reset" (the world is wiped, its
// server stays), "remove-server" (a world made on the New world page: a
// "machine" in its console state) and "retire" (any other world). Every
// write needs a SuperAdmin; the world's own staff only read the end
// information. The ended world leaves the list, and the reason goes to the
// worlds' history.
#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr std::int64_t kTicketMs = 5 * 60 * 1000;

bool madeHere(json& world) { return worldAdminState(world).value("machine", json()).is_object(); }

// The end information of the world as its record stands now.
json endInfo(Peer::Impl& p, json& world) {
  const json rec = adminWorldRecord(p, world);
  const bool online = rec.value("online", false) == true, scheduled = rec.value("scheduled", false) == true;
  const bool made = madeHere(world);
  json info = {{"can_reset", online},
               {"reason", scheduled ? "A planned world has nothing to reset yet."
                          : online  ? ""
                                    : "The world's server is not reporting: a world is wiped by its own server, so "
                                      "it must be online."},
               {"can_remove", made},
               {"remove_reason", made ? "" : "This world was not made on the New world page: its machine is not the "
                                             "console's to delete. Retire it instead."},
               {"can_retire", !made},
               {"retire_reason", made ? "This world was made on the New world page: remove its server instead." : ""},
               {"online", online},
               {"items_not_reported", !online},
               {"items_notice", online ? "" : "The world is not reporting, so its players' items in it are not known: "
                                              "they are lost with the world."},
               {"machine", json::object()}};
  if (online && rec.contains("online_now")) info["online_now"] = rec["online_now"];
  if (rec.contains("active_7d")) info["active_7d"] = rec["active_7d"];
  if (made) {
    const json& m = worldAdminState(world)["machine"];
    info["machine"] = {{"label", str(m, "label")}, {"ip", str(m, "ip")}};
  }
  return info;
}

bool superOnly(adminReq& r) {
  if (r.me.superAdmin) return true;
  refuse(r.res, 403, "forbidden", "Ending a world needs a SuperAdmin.");
  return false;
}

// POST "reset/verify": the code of the staff member signed in, and the
// ticket for this world and action (a new one replaces the old). The action
// "update_no_backup" is for an update or restart without its backup
// (admin/ops/updates.cpp), which the world's Server Admin may order.
void verify(Peer::Impl& p, adminReq& r, const std::string& id) {
  auto b = adminBody(r, {{"code", kText}, {"action", kText}});
  if (!b) return;
  const std::string action = (*b).contains("action") ? str(*b, "action") : "reset";
  if (action != "reset" && action != "remove" && action != "retire" && action != "update_no_backup")
    return refuse(r.res, 400, "bad_value",
                  "\"action\" is \"remove\", \"retire\" or \"update_no_backup\", or left out for a reset.", "action");
  // An order without a backup is the world's own write; the ends need a SuperAdmin.
  if (action == "update_no_backup" ? !mayChangeWorld(r.me, id) : !r.me.superAdmin)
    return refuse(r.res, 403, "forbidden",
                  action == "update_no_backup" ? "A Server Moderator only reads: ask a Server Admin of this world."
                                               : "Ending a world needs a SuperAdmin.");
  auto& [wrong, lockedUntil] = p.endCodeTries[r.me.id];
  if (lockedUntil > p.now()) return refuse(r.res, 409, "rate_limited", "Too many tries. Wait a few minutes and try again.");
  if (!r.me.twoFactor || !p.codeOK(r.me, r.me.totpSecret, str(*b, "code"), true)) {
    if (++wrong >= kCodeTries) {
      wrong = 0;
      lockedUntil = p.now() + kLockoutMs;
    }
    return refuse(r.res, 400, "invalid_code", "That code is not valid (or was used already).", "code");
  }
  wrong = 0;
  std::erase_if(p.endTickets, [&](const auto& kv) {
    return kv.second.account == r.me.id && kv.second.world == id && kv.second.action == action;
  });
  const std::string ticket = b64url(randomBytes(24));
  p.endTickets[ticket] = {r.me.id, id, action, p.now() + kTicketMs};
  reply(r.res, {{"ticket", ticket}, {"expires_in", kTicketMs / 1000}});
}

// The request that ends the world: its ticket is spent whatever follows.
void finish(Peer::Impl& p, adminReq& r, json& world, const std::string& action) {
  const std::string id = r.seg[1];
  auto b = adminBody(r, {{"ticket", kText}, {"reason", kText}, {"confirm", kText}, {"accept_item_loss", kFlag}});
  if (!b) return;
  auto t = p.endTickets.find(str(*b, "ticket"));
  const bool mine = t != p.endTickets.end() && t->second.account == r.me.id;
  const bool good = mine && t->second.world == id && t->second.action == action && t->second.expiresAt > p.now();
  if (mine) p.endTickets.erase(t);
  if (!good)
    return refuse(r.res, 403, "bad_ticket",
                  "The two-factor check has run out or was for something else. Start again with a new code.", "ticket");
  if (action != "reset" && trim(str(*b, "confirm")) != id)
    return refuse(r.res, 400, "confirm_mismatch", "The typed id is not this world's id. Nothing was changed.", "confirm");
  if (runes(trim(str(*b, "reason"))) < 3)
    return refuse(r.res, 400, "reason_needed", "Give a reason of a few words.", "reason");
  const json info = endInfo(p, world);
  const char* allowed = action == "reset" ? "can_reset" : action == "remove" ? "can_remove" : "can_retire";
  const char* why = action == "reset" ? "reason" : action == "remove" ? "remove_reason" : "retire_reason";
  if (info[allowed] != true) return refuse(r.res, 409, "not_allowed", str(info, why));
  if (action != "retire" && info["items_not_reported"] == true && b->value("accept_item_loss", json()) != true)
    return refuse(r.res, 400, "items_not_accepted", "Accept that the players' items in this world are lost.",
                  "accept_item_loss");

  json problems = json::array();
  if (action == "remove")
    for (const json& f : worldAdminState(world)["machine"].value("fails", json::array()))
      if (f.is_string()) problems.push_back(f);
  json& history = p.worlds["history"];
  if (!history.is_array()) history = json::array();
  history.push_back({{"world", id},
                     {"name", str(world, "name")},
                     {"action", action},
                     {"reason", trim(str(*b, "reason"))},
                     {"by", r.me.username},
                     {"at", p.now()}});
  json& list = p.worlds["worlds"];
  for (auto it = list.begin(); it != list.end(); ++it)
    if (str(*it, "id") == id) {
      list.erase(it);
      break;
    }
  json out = {{"ok", true}};
  if (action != "reset") out["problems"] = problems;
  reply(r.res, out);
}

}  // namespace

void adminWorldEndRoutes(Peer::Impl& p) {
  p.adminWorldRoutes["reset"] = [](Peer::Impl& pi, adminReq& r, json& w) {
    if (r.seg.size() == 3 && r.method == "GET") return reply(r.res, endInfo(pi, w)), true;
    if (r.method != "POST" || r.seg.size() > 4 || (r.seg.size() == 4 && r.seg[3] != "verify")) return false;
    if (r.seg.size() == 4)
      verify(pi, r, r.seg[1]);  // its rights go by the action
    else if (superOnly(r))
      finish(pi, r, w, "reset");
    return true;
  };
  for (const char* what : {"remove-server", "retire"})
    p.adminWorldRoutes[what] = [action = std::string(what) == "retire" ? "retire" : "remove"](Peer::Impl& pi,
                                                                                              adminReq& r, json& w) {
      if (r.method != "POST" || r.seg.size() != 3) return false;
      if (superOnly(r)) finish(pi, r, w, action);
      return true;
    };
}

}  // namespace qm::peer
