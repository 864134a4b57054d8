/*
 * Keeps the scene's item record, shop offer and QMC balance up to date, and opens the pop-up that
 * shows them. Each frame tick starts at most one read of each kind; the answer comes back through
 * a callback that stores it in the shared invState, and the drawing code reads whatever is held
 * there. The item record travels as a world order, while the shop offer is read in a background
 * task and posted back. The two polls have separate busy flags and time stamps, so one can fail or
 * lag without holding up the other.
 */
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/inventory_membership.h"

#include <utility>

#include "core/auth/client.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/economy/speedup_world.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/store/readers.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/store/inventory_window.h"
#include "internal/desk/store/shop.h"
#include "internal/lang/lang.h"

namespace qm::desk {

invState& invOf(playScene& s) {
  if (!s.inv) s.inv = std::make_shared<invState>();
  return *s.inv;
}

bool invDue(playClock::time_point at) { return at == playClock::time_point{} || storeNow() - at >= invEvery; }

void tickInventory(playScene& s) {
  tickQMC(s);
  invState& st = invOf(s);
  if (st.busy || !invDue(st.at)) return;
  st.busy = true;
  // Stamped at the start, so a failed read also waits ten seconds before the next try.
  st.at = storeNow();
  // The answer may come after the inventory state is gone; the callback locks this first and uses
  // the raw scene pointer only when that succeeds.
  std::weak_ptr<invState> held = s.inv;
  playScene* sp = &s;
  s.command("inventory", nlohmann::json::object(), [held, sp](const game::Result& r) {
    auto st = held.lock();
    if (!st) return;
    st->busy = false;
    if (applyInventory(*sp, r)) st->err.clear();
    else st->err = game::Sentence(r);
  });
}

bool applyInventory(playScene& s, const game::Result& r) {
  if (!r.OK) return false;
  // Empty data is parsed as null and then becomes an empty object, so the held record is always an
  // object and lookups such as find("items") need no type check.
  nlohmann::json d = jsontext::Parse(r.Data.empty() ? std::string("null") : r.Data);
  if (d.is_discarded()) return false;
  if (d.is_null()) d = nlohmann::json::object();
  if (!d.is_object()) return false;
  invOf(s).data = std::move(d);
  return true;
}

void tickQMC(playScene& s) {
  invState& st = invOf(s);
  if (st.qmcBusy || !invDue(st.qmcAt)) return;
  // Returns before the stamp is set, so the first tick that has a login address reads at once
  // instead of waiting out an interval.
  if (!st.qmcFetch && (!s.g || s.g->sess.LoginURL.empty())) return;
  std::string login = s.g ? s.g->sess.LoginURL : std::string(), token = s.g ? s.g->sess.Token : std::string();
  std::string world = s.w.ID;
  st.qmcBusy = true;
  st.qmcAt = storeNow();
  shopFetch fetch = st.qmcFetch ? st.qmcFetch : shopFetch(readShop);
  std::weak_ptr<invState> held = s.inv;
  playScene* sp = &s;
  // Only a read that starts after an unknown purchase outcome can settle it.
  const bool settles = st.unsure;
  const bool started = s.spawn([sp, held, fetch, login, token, world, settles](std::stop_token) {
    auto got = fetch(login, token, world);
    sp->postUI([held, settles, got = std::move(got)]() mutable {
      auto st = held.lock();
      if (!st) return;
      st->qmcBusy = false;
      // A failed read leaves the old shop in place, but qmcLabel tests this flag first and shows
      // no balance until a read succeeds.
      st->qmcFail = !got.has_value();
      if (got) {
        st->shop = std::make_shared<auth::Shop>(std::move(*got));
        if (settles) st->unsure = false;
      }
    });
  });
  // No task means no callback to clear the flag, which would block the poll for good. The stamp
  // stays, so the next try comes after the usual interval.
  if (!started) st.qmcBusy = false;
}

std::expected<auth::Shop, auth::Error> readShop(const std::string& login, const std::string& token,
                                                const std::string& world) {
  return auth::Client{login, clientVersion}.Shop(auth::Ctx::withTimeout(shopReadWait), token, world);
}

std::string qmcLabel(playScene& s) {
  invState& st = invOf(s);
  if (st.qmcFail) return lang::T("inventory.qmc_none");
  if (!st.shop) return lang::T("inventory.qmc_reading");
  return lang::T("inventory.qmc_s", commas(static_cast<double>(st.shop->QMC)));
}

int invPeriod(playScene& s) { return inv::periodOf(invOf(s).data); }

int invDays(playScene& s, const nlohmann::json& item) { return inv::daysOf(item, invOf(s).data); }

bool orbUsable(const nlohmann::json* item) {
  using inv::num;
  // With count 2, limit -1 and left 3 the item is usable; with limit 0 it is not, whatever the
  // count.
  return item && inv::yes(*item, "on_map") && num(*item, "count") > 0 && num(*item, "limit") != 0 &&
         num(*item, "left") != 0;
}

// The pointer leads into the held record, which applyInventory replaces, so look the item up again
// rather than keep it across frames.
const nlohmann::json* invItem(playScene& s, std::string_view id) {
  const nlohmann::json& data = invOf(s).data;
  auto it = data.find("items");
  if (it == data.end() || !it->is_array()) return nullptr;
  for (const auto& item : *it)
    if (item.is_object() && js(item.value("id", nlohmann::json())) == id) return &item;
  return nullptr;
}

void openInventory(playScene& s) {
  invState& st = invOf(s);
  st.at = {};
  st.qmcAt = {};
  st.buyFor.clear();
  resetMembership(s);
  auto p = std::make_shared<playPop>();
  p->key = "inventory";
  p->title = lang::T("inventory.premium");
  playScene* sp = &s;
  p->draw = [sp](pane& pn) { drawInventory(*sp, pn); };
  p->after = [sp](Image& dst) { drawInventoryTip(*sp, dst); };
  p->note = [sp] { return qmcLabel(*sp); };
  p->sub = [sp] { return membershipSub(*sp); };
  p->bar = [sp](Image& dst, double rightX, double y) { drawMembershipButtons(*sp, dst, rightX, y); };
  // The membership overlay is drawn last and so lies on top; overClose follows the same order and
  // closes it before the buy window.
  p->over = [sp](Image& dst) {
    if (!invOf(*sp).buyFor.empty()) drawBuyWindow(*sp, dst);
    drawMembOver(*sp, dst);
  };
  p->overOn = [sp] { return !invOf(*sp).buyFor.empty() || membOver(*sp); };
  p->overClose = [sp] {
    if (membOver(*sp)) closeMembOver(*sp);
    else invOf(*sp).buyFor.clear();
  };
  s.pop = std::move(p);
}

namespace inv {

std::string shownName(playScene& s, std::string_view id, std::string_view english) {
  if (const nlohmann::json* it = invItem(s, id)) return itemShown(*it);
  return lang::ItemName(id, english);
}

}  // namespace inv

}  // namespace qm::desk
