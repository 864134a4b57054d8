/*
 * Loads an account's excursion record, turns it into a town view, sends town actions to the server
 * and draws the controls and the record page over the town. A factory fills the scene and calls
 * load; the answer goes through got, which creates the view or swaps the town inside it. From then
 * on update and draw hand the town itself to capitalUpdate and capitalDraw and add panels, buttons
 * and Escape handling around them. Requests run in the background on copied values, and their
 * callbacks check a sequence number before they touch the record or the town. Leaving releases the
 * view first and runs the back callback last.
 */
#include "internal/desk/town/scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "core/auth/client.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr auto requestTime = std::chrono::seconds(20);

// The empty string stands for showing all zones, so an unknown or damaged saved value falls back
// to that mode.
std::string normalZones(const std::string& m) { return m == "none" || m == "buildable" ? m : ""; }

// An error without an API answer gives false, because e.api() is tested before its code is read.
bool refusedAs(const auth::Error& e, const char* code) { return e.api() && e.api()->Code == code; }

}  // namespace

excMetrics excMetricsFor(const Game& g) { return g.cfg.Mobile ? excMetrics{10, 48, 120} : excMetrics{14, 34, 96}; }

rect recordRect(const Game& g) {
  const auto m = excMetricsFor(g);
  return {g.w - 110 - m.pad, m.pad, 110, m.H};
}

// Sits 8 below the Record button with the same right edge: at a width of 1280 on the desktop that
// is x = 1280 - 14 - 170 = 1096 and y = 14 + 34 + 8 = 56.
rect zonesRect(const Game& g) {
  const auto m = excMetricsFor(g);
  return {g.w - m.pad - 170, m.pad + m.H + 8, 170, m.H};
}

std::string zoneModeLabel(const std::string& mode) {
  if (mode == "none") return lang::Of("Zones: Hidden");
  if (mode == "buildable") return lang::Of("Zones: Buildable");
  return lang::Of("Zones: All");
}

rect townPanelRect(const Game& g, double height) {
  const double w = std::min(700.0, g.w - 24.0);
  return {(g.w - w) / 2, g.h - height - 44, w, height};
}

std::unique_ptr<excursionScene> newExcursionSceneAs(Game& g, std::function<void(Game&)> back, const std::string& login,
                                                    const std::string& token) {
  // The fields are filled before load runs: load picks its address and token from login and token,
  // and got later copies zones into the new view.
  auto s = std::make_unique<excursionScene>();
  s->back = std::move(back);
  s->login = login;
  s->token = token;
  s->zones = normalZones(loadPrefs(g.cfg.StateDir).ZoneBorders);
  s->load(g);
  return s;
}

std::unique_ptr<excursionScene> newExcursionScene(Game& g, std::function<void(Game&)> back) {
  return newExcursionSceneAs(g, std::move(back), "", "");
}

namespace {
// The address and token of the scene's requests.
std::pair<std::string, std::string> endpoint(const Game& g, const excursionScene& s) {
  // The token alone decides whose account is used. A login without a token is ignored, and a token
  // without a login goes to the session's address.
  if (!s.token.empty()) return {s.login.empty() ? g.sess.LoginURL : s.login, s.token};
  return {g.sess.LoginURL, g.sess.Token};
}
}  // namespace

viewStill excursionScene::stillCheck() {
  // The weak pointer is tested before still reads the scene through this, so a result that
  // outlives the scene gets false instead of touching freed memory.
  return [this, alive = std::weak_ptr<char>(life)](const capitalView* v) { return !alive.expired() && still(v); };
}

// Starts one background request for the record; several may be in flight at once. Without a token
// it sets the sign-in message and sends nothing.
void excursionScene::load(Game& g) {
  auto [url, tok] = endpoint(g, *this);
  if (tok.empty()) {
    err = lang::Of("Sign in to open your Vodu Zivaruruv.");
    return;
  }
  loading = true;
  loadsOut++;
  const uint64_t seq = ++loadSeq;
  using result = std::expected<auth::Excursion, auth::Error>;
  whileAlive(
      g, life,
      [url, tok](std::stop_token st) -> result {
        auth::Client c{url, clientVersion};
        return c.Excursion(auth::Ctx::withTimeout(requestTime, st), tok);
      },
      [this, seq](Game& g, result r) {
        // The count drops before the age check, so a discarded answer still ends its share of
        // loading. With loads 1 and 2 out and 2 answering first, loadsOut goes to 1 and
        // loadApplied to 2; when 1 arrives, loadsOut reaches 0, loading turns false and the answer
        // is dropped.
        loading = --loadsOut > 0;
        if (seq <= loadApplied) return;
        // Set for failures too, so once a newer load has failed, an older success that arrives
        // later is not applied either.
        loadApplied = seq;
        if (!r) {
          // With a record already held, a failed reload leaves err alone and the old record stays
          // on show.
          if (!rec) err = lang::OfF("Could not load your Vodu Zivaruruv: %s", friendly(r.error()));
          return;
        }
        got(g, std::move(*r));
      });
}

// Stores a fresh record and brings the view in line with it. The first call creates the view, even
// for an account without a town; a later record without a town leaves the existing view as it is.
void excursionScene::got(Game& g, auth::Excursion r) {
  rec = std::move(r);
  err.clear();
  const viewStill stillFn = stillCheck();
  if (!view) {
    view = newCapitalView(g, rec->Town ? &*rec->Town : nullptr, stillFn);
    view->zones = zones;
  } else if (rec->Town) {
    // A reload after a refused action keeps the spot panel open (with its
    // error line) while the same spot is still free.
    std::optional<auth::TownSpot> was;
    // The spot is copied by value because setTown replaces the town it lives in. It is found again
    // by size and position, since its index may differ in the new list.
    if (view->town && view->spot >= 0 && size_t(view->spot) < view->town->Spots.size())
      was = view->town->Spots[size_t(view->spot)];
    setTown(g, *view, &*rec->Town, stillFn);
    if (was)
      for (size_t i = 0; i < view->town->Spots.size(); i++) {
        const auto& sp = view->town->Spots[i];
        if (sp.Size == was->Size && sp.X == was->X && sp.Y == was->Y) view->spot = int(i);
      }
  }
}

// Sends one action and replaces the town with the one in the answer, so nothing changes on screen
// until the server has agreed. Actions are counted and numbered like loads, but separately from
// them.
void excursionScene::townAct(Game& g, const auth::TownAction& a) {
  auto [url, tok] = endpoint(g, *this);
  townErr.clear();
  if (tok.empty()) {
    townErr = lang::Of("Sign in to open your Vodu Zivaruruv.");
    return;
  }
  townBusy = true;
  actsOut++;
  const uint64_t seq = ++actSeq;
  using result = std::expected<auth::ExcursionTown, auth::Error>;
  whileAlive(
      g, life,
      [url, tok, a](std::stop_token st) -> result {
        auth::Client c{url, clientVersion};
        return c.ExcursionTownAct(auth::Ctx::withTimeout(requestTime, st), tok, a);
      },
      [this, seq](Game& g, result r) {
        townBusy = --actsOut > 0;
        if (seq <= actApplied) return;
        actApplied = seq;
        if (!r) {
          townErr = lang::OfF("Could not change the town: %s", friendly(r.error()));
          // The spot or the building is gone: show what the server holds.
          if (refusedAs(r.error(), "no_spot") || refusedAs(r.error(), "not_found")) load(g);
          return;
        }
        if (rec) rec->Town = *r;
        if (view) {
          // The selection names a building by key, and the action may just have removed that
          // building from the town.
          view->sel.clear();
          setTown(g, *view, &*r, stillCheck());
        }
      });
}

void excursionScene::leave(Game& g) {
  if (!back) return;
  if (view) view->release();
  view.reset();
  // The hook captures this scene, so it is dropped before back can destroy the scene. A hosted
  // scene leaves the hook alone, as it never set one.
  if (g.current.get() == this) touchGrabFn = nullptr;
  // Calling through the local copy keeps the function alive if back destroys the scene and its
  // members. Nothing after the call may use the scene.
  auto b = back;  // back may replace this scene
  b(g);
}

// Answers whether a touch belongs to the town (true) or to a control drawn over it. Touches come
// in device pixels and the rects are in canvas units: with g.k = 2, a touch at (41, 30) is tested
// as (20, 15).
bool excursionScene::touchGrab(Game& g, int x, int y) {
  const double k = std::max(1.0, g.k);
  const int px = int(std::floor(x / k)), py = int(std::floor(y / k));
  if (!view || show) return false;
  if ((!view->sel.empty() || view->spot >= 0) && panelR.has(px, py)) return false;
  for (const rect& r : {backRect(g.cfg.Mobile), recordRect(g), zonesRect(g), barRect(g)})
    if (r.has(px, py)) return false;
  return true;
}

void excursionScene::update(Game& g) {
  // As the application's scene it runs the kit's tick; hosted, the play scene does.
  if (g.current.get() == this) kit.update();
  // Held weakly: a scene replaced without leaving (a sign-out) must not be asked.
  if (g.cfg.Mobile && g.current.get() == this)
    touchGrabFn = [this, &g, alive = std::weak_ptr<char>(life)](int x, int y) {
      return !alive.expired() && touchGrab(g, x, y);
    };
  // One Escape closes one layer: the record page, then the selection or spot, and after that the
  // key reaches capitalUpdate, which holds the leave callback. The early returns keep a single
  // press from closing two layers.
  if (show && keyJust(engine::Key::Escape)) {
    show = false;
    return;
  }
  if (!view) {
    if (keyJust(engine::Key::Escape)) leave(g);
    return;
  }
  if ((!view->sel.empty() || view->spot >= 0) && keyJust(engine::Key::Escape)) {
    view->sel.clear();
    view->spot = -1;
    return;
  }
  capitalUpdate(g, view.get(), super, [this, &g] { leave(g); });
}

void excursionScene::setZones(Game& g, const std::string& mode) {
  const std::string m = normalZones(mode);
  const bool wasAll = zones.empty();
  zones = m;
  if (view) {
    view->zones = m;
    // With the zones hidden, an open spot panel would refer to something the player cannot see.
    if (m == "none") view->spot = -1;
    // The town is laid out again only when the mode enters or leaves "all". From "" to "buildable"
    // the test is true != false, so it runs; from "buildable" to "none" it is false != false, so
    // changing the view's mode is enough.
    if (wasAll != m.empty() && view->ready && view->town) {
      auto t = view->town;  // setTown replaces it
      setTown(g, *view, t.get(), stillCheck());
    }
  }
  // As every settings writer: read, set the one field, save. The save
  // itself refuses to write over a file it could not read.
  prefs p = loadPrefs(g.cfg.StateDir);
  p.ZoneBorders = m;
  p.save(g.cfg.StateDir);
}

void excursionScene::drawBefore(Game& g, Image& dst) {
  fillRect(dst, 0, 0, g.w, g.h, {11, 13, 18, 255});
  const auto m = excMetricsFor(g);
  drawText(dst, lang::Of("Vodu Zivaruruv"), m.pad + m.backW + 16, m.pad + (m.H - 20) / 2, 20, colGold);
  if (smallButton(dst, lang::Of("Back"), colButton, colButtonH, {m.pad, m.pad, m.backW, m.H})) {
    leave(g);
    // leave may have destroyed the scene, so nothing more is drawn here.
    return;
  }
  if (err.empty() || rec) {
    const std::string t = lang::Of("Opening your Vodu Zivaruruv...");
    drawText(dst, t, (g.w - textWidth(t, 18)) / 2, g.h / 2.0 - 9, 18, colDim);
  } else {
    drawText(dst, err, (g.w - textWidth(err, 16)) / 2, g.h / 2.0 - 9, 16, excErrColour);
  }
}

void excursionScene::draw(Game& g, Image& dst) {
  // Ends the kit's frame on each return path of draw, and only when the scene is not hosted. The
  // flag is taken on entry because leave can change g.current before the destructor runs.
  struct kitFrame {
    bool own;
    ~kitFrame() {
      if (own) kit.endFrame();
    }
  } frame{g.current.get() == this};
  if (!view) {
    drawBefore(g, dst);
    return;
  }
  view->noDrag.clear();
  if (show) {
    // While the page is open, one huge rect bars dragging everywhere on the town beneath it.
    view->noDrag.push_back({0, 0, 1 << 20, 1 << 20});
  } else {
    view->noDrag = {recordRect(g), zonesRect(g), barRect(g)};
    if (!view->sel.empty() || view->spot >= 0) view->noDrag.push_back(panelR);
  }
  view->zones = zones;
  // The view draws in device pixels; the kit's widgets inside it scale themselves.
  capitalDraw(g, dst, view.get(), super, [this, &g] { leave(g); });
  if (!view) return;  // its Back left the scene
  if (view->tap) {
    const ctyPt p = *view->tap;
    // The tap is consumed even under the record page; otherwise it would select something once the
    // page closes.
    view->tap.reset();
    if (!show) {
      const ctyHit* best = nullptr;
      // Among the boxes holding the point, the one reaching lowest on screen wins, as it stands in
      // front. The strict comparison keeps the earlier box on a tie: bottoms of 100, 120 and 120
      // pick the second.
      for (const auto& h : view->hits)
        if (p.x >= h.minX && p.x <= h.maxX && p.y >= h.minY && p.y <= h.maxY && (!best || h.maxY > best->maxY))
          best = &h;
      view->sel = best ? best->key : "";
      view->spot = -1;
      townErr.clear();
      if (!best && zones != "none") view->spot = view->spotAt(p.x, p.y);
    }
  }
  drawBar(g, dst);
  if (!view->sel.empty()) drawBuildingPanel(g, dst);
  else if (view->spot >= 0) drawSpotPanel(g, dst);
  if (!show && smallButton(dst, zoneModeLabel(zones), colButton, colButtonH, zonesRect(g))) {
    setZones(g, zones.empty() ? "buildable" : zones == "buildable" ? "none" : "");
  }
  if (smallButton(dst, lang::Of("Record"), colButton, colButtonH, recordRect(g))) {
    show = !show;
    // Opening the page also retries a first load that failed, unless a request is still out.
    if (show && !rec && !loading) load(g);
  }
  if (show) drawRecord(g, dst);
}

// ---- the record page ----

std::string keptDate(int64_t ms) {
  static const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::time_t(ms / 1000);
  std::tm lt{};
  localtime_r(&t, &lt);
  // tm_year counts from 1900, so 125 prints as 2025.
  return std::to_string(lt.tm_mday) + " " + months[lt.tm_mon % 12] + " " + std::to_string(lt.tm_year + 1900);
}

std::string excursionRoleName(const Game& g, const std::string& key) {
  if (!g.assets) return key;
  const Object* best = nullptr;
  // Scans all objects and compares ids, so the result does not depend on the order of the
  // container. Objects without a name are passed over.
  for (const auto& [id, o] : g.assets->objs)
    if (o.Role == key && !o.Name.empty() && (!best || o.ID < best->ID)) best = &o;
  return best ? lang::ObjName(best->ID, best->Name) : key;
}

std::vector<std::string> excursionStatLines(const Game& g, const auth::ExcursionStats& s, const std::string& indent) {
  std::vector<std::string> out;
  out.push_back(indent + lang::OfF("Villages with an Excursion Post: %d", s.Villages));
  // This list fixes both the order and the choice of worker kinds: a kind missing here is not
  // shown, nor is one with a count of zero or less.
  static const std::pair<const char*, const char*> kinds[4] = {
      {"farmer", "Farmers"}, {"lumberjack", "Lumberjacks"}, {"iron_miner", "Iron miners"}, {"gold_miner", "Gold miners"}};
  std::string workers;
  for (const auto& [k, label] : kinds) {
    auto it = s.Workers.find(k);
    if (it == s.Workers.end() || it->second <= 0) continue;
    workers += (workers.empty() ? "" : ", ") + lang::Of(label) + " " + std::to_string(it->second);
  }
  if (!workers.empty()) out.push_back(indent + lang::Of("Workers:") + " " + workers);
  // The total sums all unit counts. Kings and thieves come from their own fields and are not added
  // to it.
  int64_t troops = 0;
  for (const auto& [id, n] : s.Units) troops += n;
  out.push_back(indent + lang::OfF("Troops trained: %d (kings %d, thieves %d)", troops, s.Kings, s.Thieves));
  out.push_back(indent + lang::OfF("Settlers trained: %d", s.Settlers));
  if (!s.Research.empty()) out.push_back(indent + lang::OfF("Researches done: %d", int64_t(s.Research.size())));
  if (!s.Buildings.empty()) {
    out.push_back(indent + lang::Of("Buildings (level 1 / 2 / 3):"));
    for (const auto& [key, n] : s.Buildings)  // a std::map: ascending byte order
      out.push_back(lang::OfF("%s  %s: %d / %d / %d", indent, excursionRoleName(g, key), n[0], n[1], n[2]));
  }
  return out;
}

std::vector<std::string> excursionLines(const Game& g, const auth::Excursion* r, const std::string& world) {
  if (!r) return {};
  // Both must be empty: an account with no villages now may still have worlds whose last numbers
  // were kept.
  if (r->Total.Villages == 0 && r->Worlds.empty())
    return {lang::Of("Nothing yet. Build an Excursion Post in a village: every village with one, in every world, adds "
                     "to your Vodu Zivaruruv.")};
  std::vector<std::string> out;
  if (world.empty()) {
    out.push_back(lang::Of("All worlds"));
    auto s = excursionStatLines(g, r->Total, "  ");
    out.insert(out.end(), s.begin(), s.end());
    return out;
  }
  // A world id that is not in the record yields no lines at all.
  for (const auto& w : r->Worlds) {
    if (w.World != world) continue;
    std::string head = w.Name.empty() ? w.World : w.Name;
    if (w.LeftMS != 0) head += "  " + lang::OfF("(kept from %s)", keptDate(w.LeftMS));
    out.push_back(head);
    if (w.Stats.Villages != 0) {
      auto s = excursionStatLines(g, w.Stats, "  ");
      out.insert(out.end(), s.begin(), s.end());
    } else {
      out.push_back("  " + lang::Of("No active Excursion Post in this world now."));
    }
  }
  return out;
}

void excursionScene::drawRecord(Game& g, Image& dst) {
  const double e = std::min(560.0, g.w - 40.0), f = std::min(520.0, g.h - 120.0);
  const double X = (g.w - e) / 2;
  fillRect(dst, X, 70, e, f, colPanel);
  strokeRect(dst, X, 70, e, f, 1, colLine);
  drawText(dst, lang::Of("Your Vodu Zivaruruv record"), X + 20, 86, 20, colGold);
  const auto intro =
      wrap(lang::Of("What every world adds up to. A world you left keeps its last numbers."), 13, e - 40);
  for (size_t i = 0; i < intro.size(); i++) drawText(dst, intro[i], X + 20, 114 + 18.0 * double(i), 13, colDim);
  double Y = 114 + 18.0 * double(intro.size()) + 12;
  // An open drop-down list has to lie over the text and the Close button, so its drawing is held
  // back until the end.
  std::function<void()> overlay;
  if (rec && !rec->Worlds.empty()) {
    std::vector<opt> opts{{"", lang::Of("All worlds")}};
    for (const auto& w : rec->Worlds) opts.push_back({w.World, w.Name.empty() ? w.World : w.Name});
    auto r = dropBar(dst, "excursion.world", {X + 20, Y, std::min(320.0, e - 40), 32}, opts, world);
    if (r.changed) {
      world = r.value;
      // The new world's lines start from the top rather than at the old list's offset.
      scroll = 0;
    }
    overlay = r.overlay;
    Y += 42;
  }
  if (loading && !rec) {
    drawText(dst, lang::Of("Loading..."), X + 20, Y, 15, colDim);
  } else if (!err.empty()) {
    drawText(dst, err, X + 20, Y, 15, excErrColour);
  } else {
    std::vector<std::string> lines;
    for (const auto& l : excursionLines(g, rec ? &*rec : nullptr, world)) {
      if (l.empty()) {
        lines.push_back("");
        continue;
      }
      // wrap drops leading blanks: the indent is kept by hand.
      const size_t n = l.find_first_not_of(' ');
      const std::string indent = l.substr(0, n == std::string::npos ? 0 : n);
      // The wrap width shrinks by the indent, and each wrapped piece gets the indent back, so
      // continuation lines align with their first.
      for (auto& w : wrap(l.substr(indent.size()), 15, e - 40 - textWidth(indent, 15))) lines.push_back(indent + w);
    }
    // Height left for the lines, with 50 kept for the Close row. With f = 520 and Y = 186 it is
    // 520 - 116 - 50 = 354, so 30 lines of 20 can scroll by at most 246.
    const double R = f - (Y - 70) - 50;
    scroll -= 20 * inScroll(1);
    // Clamped on each draw, because a reload or a resize can shorten the list under the current
    // offset.
    scroll = std::clamp(scroll, 0.0, std::max(0.0, 20.0 * double(lines.size()) - R));
    for (size_t i = 0; i < lines.size(); i++) {
      const double y = Y + 20.0 * double(i) - scroll;
      // Lines are not clipped but skipped whole when they fall outside the window.
      if (y >= Y - 4 && y <= Y + R - 14) drawText(dst, lines[i], X + 20, y, 15, colText);
    }
  }
  if (smallButton(dst, lang::Of("Close"), colButton, colButtonH, {X + e - 110, 70 + f - 42, 90, 30})) show = false;
  if (overlay) overlay();
}

}  // namespace qm::desk
