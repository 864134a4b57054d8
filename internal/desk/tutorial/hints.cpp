#include "internal/desk/tutorial/hints.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <thread>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/jsontext/parse.h"
#include "core/netretry/address.h"
#include "core/netretry/transport.h"
#include "engine/vector.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Letter case folded code point by code point; bytes that are no UTF-8 stay.
std::string hintLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      out += static_cast<char>(*p);
      ++p, --left;
      continue;
    }
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    p += n, left -= n;
  }
  return out;
}

std::string hintTrim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(a, b - a + 1));
}

bool hintObjectTrigger(std::string_view on) { return on == "unit_seen" || on == "building_seen" || on == "ruined_seen"; }

int64_t hintCheb(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return std::max(std::llabs(ax - bx), std::llabs(ay - by)); }

// A ring of radius r around (cx, cy), line width w, in logical pixels.
void hintRing(Image& dst, double cx, double cy, double r, double w, RGBA c) {
  const float k = static_cast<float>(uk);
  engine::Path p;
  p.arc(float(cx) * k, float(cy) * k, float(r) * k, 0, float(2 * std::numbers::pi));
  p.close();
  engine::StrokeOptions so;
  so.width = float(w) * k;
  engine::strokePath(dst, p, so, c, true);
}

struct hintsOffState {
  int64_t gen = 0;
  bool ok = false, off = false;
  std::string dir;
};
hintsOffState hintsOffCache;  // the options block's last read; UI thread only

}  // namespace

std::string hintWebDomain = [] {
  auto a = netretry::parseAddress(webSite);
  return a ? hintLower(a->host) : std::string("quellmarch.example");
}();

std::map<std::string, std::function<bool(playScene&)>> hintScreens = {
    {"market", [](playScene& s) { return marketOpen(s); }},
    {"research", [](playScene& s) { return slot(playHook.researchOpen, s); }},
    {"social", [](playScene& s) { return slot(playHook.socialOpen, s); }},
};

std::pair<std::string, std::string> hintDef::words() const {
  if (auto it = L.find(lang::Current()); it != L.end() && !it->second.Title.empty() && !it->second.Body.empty())
    return {it->second.Title, it->second.Body};
  return {Title, Body};
}

hintCatalog& hintCatOf(Game& g) {
  if (!g.hintCat) g.hintCat = std::make_shared<hintCatalog>();
  return *g.hintCat;
}

hintsUI& hintsOf(playScene& s) {
  if (!s.hu) s.hu = std::make_shared<hintsUI>();
  return *s.hu;
}

// ---- the catalog ----

void loadHints(Game& g) {
  hintCatalog& c = hintCatOf(g);
  if (c.busy || !g.cfg.ShotDir.empty() || g.sess.LoginURL.empty()) return;
  const auto now = hintNow();
  if (c.at && now - *c.at < hintsEvery) return;
  c.busy = true;
  std::string url = g.sess.LoginURL;
  while (url.ends_with('/')) url.pop_back();
  url += "/api/hints";
  std::thread([tk = taskGroup::enter(g.tasks), ui = g.ui(), url = std::move(url)] {
    netretry::Request req;
    req.method = "GET";
    req.url = url;
    req.maxReply = hintsMaxBody;
    req.stop = tk.stop();
    // No token: the catalog is public. The process-wide transport adds the
    // client's common headers and nothing else.
    netretry::HTTPClient client{hintsFetchWait, nullptr};
    std::optional<hintDoc> doc;
    if (auto r = client.Do(std::move(req)); r && r->status == 200 && !r->cut) doc = parseHints(r->body);
    ui.post([doc = std::move(doc)](Game& g) mutable {
      hintCatalog& c = hintCatOf(g);
      c.busy = false;
      const auto now = hintNow();
      if (!doc) {
        // Silent; the last good list stays and the next try is 5 minutes on.
        c.at = now - (hintsEvery - hintsRetry);
        return;
      }
      c.list = std::move(doc->hints);
      c.version = std::move(doc->version);
      c.at = now;
    });
  }).detach();
}

const hintDef* hintDefOf(playScene& s, const std::string& id) {
  if (!s.g || !s.g->hintCat) return nullptr;
  for (const hintDef& h : s.g->hintCat->list)
    if (h.ID == id) return &h;
  return nullptr;
}

// ---- settings ----

void hintsRead(playScene& s) {
  hintsUI& u = hintsOf(s);
  const int64_t gen = hintsGen.load();
  if (u.loaded && u.gen == gen) return;
  if (u.loaded) {
    u.anchors.clear();
    u.side.clear();
  }
  const prefs p = s.g ? loadPrefs(s.g->cfg.StateDir) : prefs{};
  u.loaded = true;
  u.gen = gen;
  u.off = p.HintsOff;
  u.seen.clear();
  for (const auto& [id, on] : p.HintsSeen)
    if (on) u.seen.insert(id);
}

void hintSeen(playScene& s, const std::string& id) {
  hintsRead(s);
  hintsUI& u = hintsOf(s);
  u.seen.insert(id);
  u.anchors.erase(id);
  if (auto it = std::find(u.side.begin(), u.side.end(), id); it != u.side.end()) u.side.erase(it);
  if (!s.g) return;
  prefs p = loadPrefs(s.g->cfg.StateDir);
  p.HintsSeen[id] = true;
  p.save(s.g->cfg.StateDir);
}

bool hintsOffNow(const std::string& stateDir) {
  const int64_t gen = hintsGen.load();
  if (hintsOffCache.ok && hintsOffCache.gen == gen && hintsOffCache.dir == stateDir) return hintsOffCache.off;
  hintsOffCache = {gen, true, loadPrefs(stateDir).HintsOff, stateDir};
  return hintsOffCache.off;
}

void setHintsOff(Game& g, bool off) {
  prefs p = loadPrefs(g.cfg.StateDir);
  p.HintsOff = off;
  p.save(g.cfg.StateDir);
  hintsGen.fetch_add(1);
}

void resetHints(Game& g) {
  prefs p = loadPrefs(g.cfg.StateDir);
  p.HintsSeen.clear();
  p.save(g.cfg.StateDir);
  hintsGen.fetch_add(1);
}

// ---- matching ----

const std::pair<std::string, std::string>& objectName(playScene& s, int32_t type) {
  hintsUI& u = hintsOf(s);
  auto it = u.names.find(type);
  if (it != u.names.end()) return it->second;
  std::pair<std::string, std::string> v;
  if (s.g && s.g->assets) {
    auto [o, ok] = s.g->assets->Object(type);
    if (ok) v = {hintLower(o.Name), hintLower(o.Role)};
  }
  return u.names.emplace(type, std::move(v)).first->second;
}

bool hintMatchesObject(playScene& s, const hintDef& h, const game::Entity& e) {
  if (h.On == "ruined_seen") {
    const bool ruined = (e.Type >= 300 && e.Type <= 316) || e.Type == 345 || e.Type == 346;
    return ruined && e.Class != "reservation";
  }
  if (h.On == "unit_seen") {
    if (e.Class != "unit") return false;
  } else if (h.On == "building_seen") {
    if (e.Class != "building") return false;
  } else {
    return false;
  }
  if (h.Names.empty() && h.Roles.empty()) return false;
  const auto& [name, role] = objectName(s, e.Type);
  auto any = [](const std::vector<std::string>& list, const std::string& want) {
    if (want.empty()) return false;
    for (const std::string& n : list)
      if (hintLower(hintTrim(n)) == want) return true;
    return false;
  };
  return any(h.Names, name) || any(h.Roles, role);
}

bool nearMyCastle(playScene& s, const game::Player& me, int32_t x, int32_t y) {
  const int64_t reach = (s.cat ? s.cat->Book.Castle.Radius : 0) + 6;
  int64_t d = int64_t{1} << 30;
  for (const game::XY& c : me.Castles) d = std::min(d, hintCheb(x, y, c.X, c.Y));
  if (d > reach) return false;
  for (const hintCastle& c : hintsOf(s).castles)
    if (c.owner != me.ID && hintCheb(x, y, c.x, c.y) <= d) return false;  // a tie goes to the other castle
  return true;
}

bool hintInScope(playScene& s, const hintDef& h, const game::Entity& e, const game::Player* me) {
  if (h.Scope == "any") return true;
  if (!me) return false;
  const bool mine = e.Owner == me->ID;
  if (h.Scope == "mine") return mine;
  if (h.Scope == "near") return nearMyCastle(s, *me, e.X, e.Y);
  return mine || nearMyCastle(s, *me, e.X, e.Y);
}

bool hintMatches(playScene& s, const hintDef& h, const game::Entity& e, const game::Player* me) {
  return hintMatchesObject(s, h, e) && hintInScope(s, h, e, me);
}

namespace {

// Adds e to the castle list when it is a castle building.
void noteCastle(playScene& s, const game::Entity& e) {
  if (e.Class == "building" && objectName(s, e.Type).second.find("castle") != std::string::npos)
    hintsOf(s).castles.push_back({e.X, e.Y, e.Owner});
}

}  // namespace

void hintCastlesRefresh(playScene& s) {
  hintsOf(s).castles.clear();
  if (s.m) s.m->Each([&](const game::Entity& e) { noteCastle(s, e); });
}

void hintAddSide(playScene& s, const std::string& id) {
  hintsUI& u = hintsOf(s);
  if (std::find(u.side.begin(), u.side.end(), id) != u.side.end()) return;
  u.side.push_back(id);
  u.sideAt[id] = hintNow();
}

// ---- the scan ----

void hintsTick(playScene& s) {
  if (!s.g) return;
  Game& g = *s.g;
  loadHints(g);
  const hintCatalog& c = hintCatOf(g);
  if (c.list.empty() || !g.cfg.ShotDir.empty() || !s.m) return;
  const auto now = hintNow();
  hintsUI& u = hintsOf(s);
  if (u.scanAt && now - *u.scanAt < 500ms) return;
  u.scanAt = now;
  hintsRead(s);
  if (u.off) return;

  // Every lookup takes a repeated id's first record, so later ones are passed over.
  std::set<std::string_view> walked;
  std::vector<const hintDef*> wanted;
  for (const hintDef& h : c.list) {
    if (!walked.insert(h.ID).second || u.seen.contains(h.ID)) continue;
    if (h.On == "screen") {
      auto it = hintScreens.find(h.Screen);
      if (it != hintScreens.end() && it->second && it->second(s)) hintAddSide(s, h.ID);
    } else if (h.Mode == "anchor" && hintObjectTrigger(h.On)) {
      wanted.push_back(&h);
    }
  }

  for (auto it = u.anchors.begin(); it != u.anchors.end();) {
    auto e = s.m->Get(it->second.ent);
    if (!e || !s.m->Visible(e->X, e->Y) || u.seen.contains(it->first))
      it = u.anchors.erase(it);
    else
      ++it;
  }
  if (wanted.empty()) return;

  const auto me = s.player();
  const rect R = mapRectN(g);
  // The trigger test depends only on the hint, the type and the class (any
  // class other than these three counts alike), so a walk asks it once per
  // kind of object.
  std::unordered_map<uint64_t, bool> verdicts;
  auto kindMatches = [&](size_t i, const game::Entity& e) {
    const uint64_t cls = e.Class == "unit" ? 0 : e.Class == "building" ? 1 : e.Class == "reservation" ? 2 : 3;
    const uint64_t key = (uint64_t(i) << 36) | (uint64_t(uint32_t(e.Type)) << 2) | cls;
    auto it = verdicts.find(key);
    if (it == verdicts.end()) it = verdicts.emplace(key, hintMatchesObject(s, *wanted[i], e)).first;
    return it->second;
  };
  // One walk rebuilds the castle list and finds the objects in view of a
  // waiting kind; the scope test, which needs the whole castle list, follows
  // in the walk's order.
  struct candidate {
    game::Entity e;
    size_t hint;
  };
  std::vector<candidate> found;
  u.castles.clear();
  s.m->Each([&](const game::Entity& e) {
    noteCastle(s, e);
    if (!s.m->Visible(e.X, e.Y)) return;
    for (size_t i = 0; i < wanted.size(); ++i)
      if (!u.anchors.contains(wanted[i]->ID) && kindMatches(i, e)) {
        game::Entity where;
        where.ID = e.ID, where.X = e.X, where.Y = e.Y, where.Owner = e.Owner;
        found.push_back({std::move(where), i});
      }
  });
  for (const candidate& c : found) {
    const hintDef* h = wanted[c.hint];
    if (u.anchors.contains(h->ID) || !hintInScope(s, *h, c.e, me.get())) continue;
    const pt p = s.screenOf(c.e.X, c.e.Y, R);
    const double px = std::trunc(p.x), py = std::trunc(p.y);
    if (px >= R.x && px < R.x + R.w && py >= R.y && py < R.y + R.h) u.anchors[h->ID] = {c.e.ID, now};
  }
}

// ---- buttons ----

bool hintsShown(playScene& s) {
  if (!s.g || s.g->current.get() != &s || !s.player()) return false;
  if (hintsOf(s).off) return false;
  // This scene's own tutorial, running a step: the process-wide flag can
  // still hold for a scene that was left.
  if (tutStepNow(s)) return false;
  if (s.dlg || s.pop || kit.modalOn()) return false;
  if (slot(playHook.welcomeShown, s)) return false;
  if (s.linkIsDown().first) return false;
  return !slot(playHook.sareasOpen, s) && !ordersOf(s).smap;
}

std::vector<hintButton> hintButtons(playScene& s, Game& g) {
  std::vector<hintButton> out;
  if (!hintsShown(s)) return out;
  hintsUI& u = hintsOf(s);
  const rect M = mapRect(g), N = mapRectN(g);
  const double k = std::max(1.0, g.k);
  // The quest panel stands over the map's top right, where a button clamped
  // to the map's edge lands: such a button steps out beside or below it.
  const rect qp = g.cfg.Mobile ? rect{} : slot(playHook.questPanel, s, g);
  // The world-event banner stands beside or under the panel: buttons keep
  // out of it too.
  const rect eb = g.cfg.Mobile ? rect{} : slot(playHook.eventBanner, s, g);
  auto meets = [](const rect& a, const rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  for (const auto& [id, a] : u.anchors) {
    if (!s.m) break;
    auto e = s.m->Get(a.ent);
    if (!e) continue;
    const pt p = s.screenOf(e->X, e->Y, N);
    double cx = (p.x + 0.35 * s.cell) / k, cy = (p.y - 0.55 * s.cell) / k;
    cx = std::min(std::max(cx, M.x + 15), M.x + M.w - 15);
    cy = std::min(std::max(cy, M.y + 15), M.y + M.h - 15);
    // The details panel on the right lies over the map, its close button and
    // the side buttons in a column left of it: a button stays left of both.
    if (!g.cfg.Mobile && s.detailsOpen && !s.panelLeft) cx = std::min(cx, g.w - sidePanelW - 54 - 4 - 13.0);
    rect r{cx - 13, cy - 13, 26, 26};
    // Hints of one object (or of objects close together) stand one under
    // the other instead of on top of each other, and none on the panel.
    for (int tries = 0; tries < 16; ++tries) {
      bool moved = false;
      for (const rect& box : {qp, eb})
        if (box.w > 0 && box.h > 0 && meets(r, box)) {
          const double left = r.x + r.w - (box.x - 4), down = box.y + box.h + 4 - r.y;
          if (left <= down && box.x - 4 - r.w >= M.x) r.x = box.x - 4 - r.w;
          else r.y = box.y + box.h + 4;
          moved = true;
        }
      for (const hintButton& o : out)
        if (meets(r, o.r)) r.y = o.r.y + o.r.h + 4, moved = true;
      if (!moved) break;
    }
    out.push_back({r, id, false, a.shown});
  }
  double x = 0, y = 0;
  if (g.cfg.Mobile) {
    y = coordBoxRect(s).y;
    x = g.w - 54;
  } else {
    const rect q = slot(playHook.questPanel, s, g);
    y = q.w > 0 && q.h > 0 ? q.y + q.h + 12 : M.y + 12;
    if (s.detailsOpen) {
      y = std::max(y, topBarH + 8 + 32 + 10);
      x = g.w - sidePanelW - 54;
    } else {
      x = M.x + M.w - 54;
    }
    if (eb.w > 0 && eb.h > 0 && eb.x < x + 44 && x < eb.x + eb.w && eb.y + eb.h + 12 > y) y = eb.y + eb.h + 12;
  }
  int n = 0;
  for (const std::string& id : u.side) {
    if (u.seen.contains(id)) continue;
    auto at = u.sideAt.find(id);
    out.push_back({{x, y + 52.0 * n, 44, 44}, id, true, at == u.sideAt.end() ? hintClock::time_point{} : at->second});
    ++n;
  }
  return out;
}

bool hintCovers(playScene& s, int x, int y) {
  if (!s.g) return false;
  for (const hintButton& b : hintButtons(s, *s.g))
    if (b.r.has(x, y)) return true;
  return false;
}

std::string hintGlyph(std::string_view icon) {
  if (icon == "gift") return "+";
  if (icon == "warn") return "!";
  if (icon == "event") return "*";
  return "i";
}

void drawHints(playScene& s, Game& g, Image& dst) {
  const auto now = hintNow();
  const auto [mx, my] = pointer();
  for (const hintButton& b : hintButtons(s, g)) {
    const hintDef* h = hintDefOf(s, b.id);
    if (!h) continue;
    const double a = b.r.w / 2, cx = b.r.x + a, cy = b.r.y + b.r.h / 2;
    const auto t = now - b.since;
    double radius = a;
    if (t < 30s) {
      const double secs = std::chrono::duration<double>(t).count();
      const double p = std::fmod(std::max(0.0, secs), 1.8) / 1.8;
      hintRing(dst, cx, cy, 2 + a + 9 * p, 2, RGBA{240, 192, 64, uint8_t(int((1 - p) * 200))});
      radius = a + 1.6 * std::sin(2 * std::numbers::pi * p);
    }
    const RGBA ink = h->Icon == "warn" ? RGBA{240, 112, 80, 255} : colGold;
    const bool hover = b.r.has(mx, my);
    vecDrawFilledCircle(dst, float(cx), float(cy), float(radius),
                        hover ? RGBA{58, 44, 20, 242} : RGBA{26, 20, 12, 238}, true);
    hintRing(dst, cx, cy, radius - 1, 2, ink);
    const std::string glyph = hintGlyph(h->Icon);
    const double size = b.side ? 22 : 16;
    drawText(dst, glyph, cx - textWidth(glyph, size) / 2, cy - 0.62 * size, size, ink);
    if (auto [title, body] = h->words(); !title.empty()) iconTip(b.r, title);
    if (clicked(b.r)) openHint(s, *h);
  }
}

// ---- opening ----

bool hintLinkOK(std::string_view url) {
  auto a = netretry::parseAddress(url);
  if (!a || a->scheme != "https" || a->userInfo) return false;
  const std::string host = hintLower(a->host), dom = hintLower(hintWebDomain);
  if (dom.empty() || !(host == dom || (host.size() > dom.size() && host.ends_with("." + dom)))) return false;
  if (!a->path.empty() && a->path != "/") return true;
  // Else the first "title" parameter of the query must carry a value.
  std::string_view q = a->text;
  const size_t hash = q.find('#');
  if (hash != std::string_view::npos) q = q.substr(0, hash);
  const size_t mark = q.find('?');
  if (mark == std::string_view::npos) return false;
  q.remove_prefix(mark + 1);
  while (!q.empty()) {
    const size_t amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    const size_t eq = part.find('=');
    if (part.substr(0, eq) == "title") return eq != std::string_view::npos && eq + 1 < part.size();
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return false;
}

void openHint(playScene& s, const hintDef& h) {
  hintSeen(s, h.ID);
  auto [title, body] = h.words();
  dialog d;
  d.title = std::move(title);
  d.lines = {std::move(body)};
  d.openedAt = std::chrono::steady_clock::now();
  if (hintLinkOK(h.Link)) {
    // The system's handler takes only what the rich text's web rule allows too.
    d.buttons.push_back({lang::T("hints.learn_more"), [link = h.Link] {
                           if (okWebTarget(link)) openURL(link);
                         }});
  }
  d.buttons.push_back({lang::T("hints.got_it"), {}});
  s.dlg = std::make_shared<dialog>(std::move(d));
}

// ---- options ----

void drawHintsOptions(Game& g, pane& p) {
  p.h3(lang::T("hints.options_heading"));
  const bool off = hintsOffNow(g.cfg.StateDir);
  kit.checks["hints.on"] = !off;
  const bool on = p.checkbox("hints.on", lang::T("hints.show_hints"), !off);
  if (on == off) setHintsOff(g, !on);
  p.nl();
  p.dim(lang::T("hints.options_help"));
  p.nl();
  if (p.button(lang::T("hints.show_again"))) resetHints(g);
  p.nl();
  p.gap(10);
}

}  // namespace qm::desk
