/*
 * Shows travelling troops on the map: spinning rings round moving units and round the reservations
 * at their destinations, a pulsing "!" on threats to the player's castles, and the side panel rows
 * and buttons for a trip. What is known of a reservation comes from the server by the "marker"
 * command and is kept in the scene's markerBook. Drawing code asks markerFor, which answers at
 * once with what the book holds and may start a request whose answer serves later frames.
 * updateThreats fills the threat sets that drawMarkerTop and the panel only read, so it has to run
 * for warnings to appear. Cancelling a move asks for a quote first, then confirms in a dialog.
 */
#include "internal/desk/map/markers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/guards.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Used for the warning mark where the skin's look sets no colour of its own.
constexpr RGBA warnText{255, 64, 48, 255};
constexpr RGBA warnFill{0, 0, 0, 176};
// The panel's warning colour: the note that troops come into a castle's area.
constexpr RGBA warnNote{255, 112, 96, 255};

// Reads an optional whole number; false when present but not one.
bool mkInt(const json& j, const char* key, int64_t& out) {
  // A missing or null key counts as success and leaves out untouched, so the caller's default
  // stands.
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}
bool mkText(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}
// Clears ok when the key holds something other than an object, and never sets it back to true, so
// one flag can gather the errors of several reads. A null return alone does not mean an error.
const json* mkObj(const json& j, const char* key, bool& ok) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  if (!it->is_object()) ok = false;
  return it->is_object() ? &*it : nullptr;
}

RGBA ringColour(const char* look, rect box, RGBA def, const char* overlay, double* width) {
  // The border of a ring's look, kept while the active skin store and its
  // revision stay (the built-in ring looks are constant, whatever the box):
  // a frame asks it for every ring.
  struct ringLook {
    std::string look;
    RGBA def{};
    std::weak_ptr<skin::Store> store;
    int rev = 0;
    bool mobile = false;
    RGBA c{};
    double w = 0;
  };
  static std::array<ringLook, 4> looks;
  static size_t nextLook = 0;
  const int rev = activeSkin ? activeSkin->Rev() : 0;
  const ringLook* hit = nullptr;
  // Two pointers with neither owner before the other share one control block, so this tests for
  // the same store without locking it. The weak_ptr keeps that block allocated, so a new store
  // cannot pass for one already gone. With no active skin both sides are empty and match too.
  for (const ringLook& l : looks)
    if (l.look == look && l.def == def && l.rev == rev && l.mobile == skinMobileView && !l.store.owner_before(activeSkin) &&
        !activeSkin.owner_before(l.store))
      hit = &l;
  if (!hit) {
    const skin::State st = skinMarkLook(look, box);
    looks[nextLook] = ringLook{look, def, activeSkin, rev, skinMobileView, skinColor(st.Border, def), st.BorderW};
    hit = &looks[nextLook];
    // The slots are refilled in turn; a fifth distinct look pushes out the oldest and costs only
    // another lookup.
    nextLook = (nextLook + 1) % looks.size();
  }
  if (width) *width = hit->w;
  // The overlay hook is applied after the cache, so a change in what it returns shows at once
  // without a new skin revision.
  return playHook.overlayColour ? playHook.overlayColour(overlay, hit->c) : hit->c;
}

bool mkOff(const char* overlay) { return slot(playHook.overlayOff, std::string(overlay)); }

// ---- side panel rows ----
void mkHeading(panel& p, std::string_view t) {
  // Only the drawing depends on the clip. y moves on either way, so the rows below keep their
  // places when this one is scrolled out; the other row helpers do the same.
  if (p.clip.y < p.y + 22 && p.y < p.clip.y + p.clip.h) drawText(p.dst, t, p.x, p.y + 2, 15, colGold);
  p.y += 22;
}
void mkNote(panel& p, std::string_view t, RGBA c) {
  for (const std::string& l : wrap(t, 13, p.w)) {
    if (p.clip.y < p.y + 18 && p.y < p.clip.y + p.clip.h) drawText(p.dst, l, p.x, p.y, 13, c);
    p.y += 18;
  }
}
void mkRow(panel& p, std::string_view key, std::string_view value, RGBA c) {
  kit.note(key, {p.x, p.y, p.w, 20});
  if (p.clip.y < p.y + 20 && p.y < p.clip.y + p.clip.h) {
    drawText(p.dst, key, p.x, p.y + 2, 13, colDim);
    drawText(p.dst, value, p.x + p.w - textWidth(value, 13), p.y + 2, 13, c);
  }
  p.y += 20;
}
bool mkButton(panel& p, std::string_view label) {
  const rect r{p.x, p.y, p.w, 30};
  kit.note(label, r);
  bool hit = false;
  // A button outside the clip is neither drawn nor able to report a click. The step of 34 below is
  // its height of 30 and a gap of 4.
  if (p.clip.y < p.y + 30 && p.y < p.clip.y + p.clip.h) hit = button(p.dst, r, label, true) && clickedIn(r, p.clip);
  p.y += 34;
  return hit;
}

int64_t secondsLeft(playScene& s, int64_t arrivesAt) {
  const int64_t d = arrivesAt - (s.m ? s.m->ServerNow() : wallMs());
  // Rounds up, so the count reaches 0 only when the time has come: 1 ms left gives 1, 2500 ms
  // gives 3, and a past arrival gives 0.
  return d <= 0 ? 0 : (d + 999) / 1000;
}

}  // namespace

bool isRuinedType(int64_t t) { return (t >= 300 && t <= 316) || t == 345 || t == 346; }

// Missing or null fields keep their defaults, but one field of the wrong type refuses the whole
// answer: {"tier":"ally"} is read, while {"tier":"ally","x":"5"} gives nullopt.
std::optional<markerInfo> parseMarkerInfo(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  markerInfo m;
  int64_t x = 0, y = 0;
  bool ok = mkText(j, "tier", m.Tier) && mkInt(j, "x", x) && mkInt(j, "y", y) && mkInt(j, "arrives_at", m.ArrivesAt) &&
            mkInt(j, "eta_seconds", m.ETA);
  m.X = int32_t(x);
  m.Y = int32_t(y);
  if (const json* o = mkObj(j, "owner", ok)) ok = ok && mkText(*o, "handle", m.OwnerHandle);
  if (const json* e = mkObj(j, "empire", ok)) {
    // Made as soon as the object is there, even an empty one, since the panel goes by its
    // presence. If a field inside is bad, the whole of m is thrown away at the end.
    m.Empire.emplace();
    ok = ok && mkText(*e, "tag", m.Empire->Tag) && mkText(*e, "name", m.Empire->Name);
  }
  if (const json* u = mkObj(j, "unit", ok)) {
    m.Unit.emplace();
    ok = ok && mkInt(*u, "id", m.Unit->ID) && mkText(*u, "name", m.Unit->Name) && mkInt(*u, "hp", m.Unit->HP) &&
         mkInt(*u, "max_hp", m.Unit->MaxHP);
  }
  if (const json* f = mkObj(j, "from", ok)) {
    int64_t fx = 0, fy = 0;
    ok = ok && mkInt(*f, "x", fx) && mkInt(*f, "y", fy);
    m.From = markerInfo::from{int32_t(fx), int32_t(fy)};
  }
  // Kept optional so that "not told" differs from 0 percent: the panel leaves the row out in the
  // first case and shows 0% in the second.
  if (j.contains("percent_done") && !j["percent_done"].is_null()) {
    int64_t pc = 0;
    ok = ok && mkInt(j, "percent_done", pc);
    m.Percent = pc;
  }
  if (!ok) return std::nullopt;
  return m;
}

markerBook& marksOf(playScene& s) {
  // Made on first use and held by a shared_ptr, so that answers still on their way can watch it
  // through a weak_ptr.
  if (!s.marks) s.marks = std::make_shared<markerBook>();
  return *s.marks;
}

// Decides whether to ask the server again. An entry with info is due once it is older than maxAge,
// one without info after markerRetryWait, and one never asked for at once. With maxAge at 4 s,
// info read 3 s ago stays and info read 5 s ago is asked for anew. Nothing is due while its own
// request runs or markerMaxInFlight requests are out.
bool markerDue(const markerState& st, markerClock::time_point now, std::chrono::milliseconds maxAge, int inFlight) {
  if (st.busy || inFlight >= markerMaxInFlight) return false;
  if (!st.at) return true;
  return now - *st.at > (st.info ? std::chrono::duration_cast<markerClock::duration>(maxAge)
                                 : std::chrono::duration_cast<markerClock::duration>(markerRetryWait));
}

// Returns what is known now, which may be old or empty, so callers must check info before using
// it. Calling this every frame is expected: markerDue holds the requests back.
const markerState& markerFor(playScene& s, int64_t id, std::chrono::milliseconds maxAge) {
  markerBook& b = marksOf(s);
  markerState& st = b.markers[id];
  const auto now = markerClock::now();
  if (!markerDue(st, now, maxAge, b.markersBusy)) return st;
  // Set before the command goes out; otherwise each further call before the answer would send
  // another request for the same marker.
  st.busy = true;
  st.at = now;
  ++b.markersBusy;
  std::weak_ptr<markerBook> w = s.marks;
  s.command("marker", {{"entity", id}}, [w, id](const game::Result& r) {
    auto bk = w.lock();
    if (!bk) return;
    // The count goes down before the entry is looked up. An entry erased meanwhile must still give
    // its place back, or the limit would in time block every request.
    bk->markersBusy = std::max(0, bk->markersBusy - 1);
    auto it = bk->markers.find(id);
    if (it == bk->markers.end()) return;  // dropped meanwhile
    it->second.busy = false;
    // The age runs from the answer, not from the sending. A failed or unreadable answer also sets
    // it but leaves earlier info in place, so old knowledge is kept and the next try waits its
    // turn.
    it->second.at = markerClock::now();
    if (!r.OK) return;
    if (auto info = parseMarkerInfo(r.Data)) it->second.info = std::move(info);
  });
  return st;
}

bool markerFriendly(playScene& s, const game::Entity& r) {
  const std::shared_ptr<game::Player> me = s.player();
  // The player's own markers need no request. Others count as not friendly until their info has
  // come, so an ally's ring may first be drawn in the other look.
  if (me && r.Owner == me->ID) return true;
  const markerState& st = markerFor(s, r.ID, 30s);
  return st.info && (st.info->Tier == "own" || st.info->Tier == "ally");
}

// Finds the reservations of others within r cells of a castle on both axes, a square and not a
// circle. With r = 10 and a castle at (50, 50), (60, 41) is inside and (61, 50) is not. The
// castles in the result are indexes into the castles argument.
threatSets findThreats(const std::vector<game::Entity>& res, int64_t me, const std::vector<game::XY>& castles,
                       int64_t r, const std::function<std::string(int64_t)>& tierOf) {
  threatSets out;
  for (const game::Entity& e : res) {
    if (e.Class != "reservation" || e.Owner == me) continue;
    for (size_t i = 0; i < castles.size(); i++) {
      if (std::llabs(int64_t(e.X) - castles[i].X) > r || std::llabs(int64_t(e.Y) - castles[i].Y) > r) continue;
      // Asked only after the range test, as tierOf may send a request; distant markers cost none.
      // A tier not yet known comes as an empty string and is no threat.
      if (tierOf(e.ID) != "other") continue;
      out.markers.insert(e.ID);
      out.castles.insert(int(i));
    }
  }
  return out;
}

void updateThreats(playScene& s) {
  markerBook& b = marksOf(s);
  const auto now = markerClock::now();
  // Runs at most twice a second, though it may be called every frame. The time is noted before the
  // checks below, so a scene without player, catalog or model also waits, and its earlier sets
  // stay as they were.
  if (b.threatAt && now - *b.threatAt < 500ms) return;
  b.threatAt = now;
  const std::shared_ptr<game::Player> me = s.player();
  if (!me || !s.cat || !s.m) return;
  // The reservations of the model, kept while it is unchanged.
  static modelStamp stamp;
  static std::vector<game::Entity> res;
  if (!stamp.fresh(s.m)) {
    res.clear();
    s.m->Each([&](const game::Entity& e) {
      if (e.Class == "reservation") res.push_back(std::move(e));
    });
  }
  threatSets t = findThreats(res, me->ID, me->Castles, s.cat->Book.Castle.Radius, [&](int64_t id) {
    // A marker whose info is still on its way joins the threats in a later run, once the answer is
    // in the book.
    const markerState& st = markerFor(s, id, 30s);
    return st.info ? st.info->Tier : std::string();
  });
  b.threatMarkers = std::move(t.markers);
  b.threatCastles.clear();
  for (int i : t.castles) b.threatCastles[i] = true;
}

int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double pulseAt(double period, int64_t ms) {
  // The double remainder keeps the time at 0 or above for negative ms too: -1 becomes 999'999. It
  // also keeps the sine's argument small.
  const double t = double(((ms % 1'000'000) + 1'000'000) % 1'000'000) / 1000.0;
  // Swings between 0 and 1, starting at 0.5. With a period of 2.4 s, 600 ms is a quarter turn and
  // gives 1.
  return 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / period);
}

double pulse(double period) { return pulseAt(period, wallMs()); }

namespace {

// The wall clock read once a frame of the scene's game: the rings of a
// frame all turn by the same reading, and a dense map has thousands of
// them. Without a game, every ring reads the clock.
int64_t ringMs(const playScene& s) {
  static const Game* of = nullptr;
  static int64_t frame = 0, ms = 0;
  if (!s.g) return wallMs();
  // The game is compared along with the frame number, since two games may stand at the same
  // number.
  if (s.g != of || s.g->frame != frame) of = s.g, frame = s.g->frame, ms = wallMs();
  return ms;
}

}  // namespace

void drawSpinRingW(Image& dst, RGBA c, double cx, double cy, double rx, double ry, double width, int64_t ms) {
  // Every ring of a frame turns alike and most share their radii: the nine
  // arcs are cut into triangles once per shape and clock value, around the
  // origin, and each ring copies them to its centre.
  struct ringShape {
    // Marks a slot not yet filled, so that it matches no real clock value.
    int64_t ms = INT64_MIN;
    double rx = 0, ry = 0, width = 0, k = 0;
    engine::Mesh mesh;
  };
  static std::array<ringShape, 4> shapes;
  static size_t nextShape = 0;
  const double k = uk;
  ringShape* sh = nullptr;
  // Exact comparison is enough, since rings of one kind pass the same numbers within a frame.
  // Colour and centre are left out because they are applied when the mesh is drawn; the scale k is
  // in, because the mesh is cut at that scale.
  for (ringShape& r : shapes)
    if (r.ms == ms && r.rx == rx && r.ry == ry && r.width == width && r.k == k) sh = &r;
  if (!sh) {
    sh = &shapes[nextShape];
    nextShape = (nextShape + 1) % shapes.size();
    sh->ms = ms;
    sh->rx = rx;
    sh->ry = ry;
    sh->width = width;
    sh->k = k;
    // Turns by 2.2 radians a second, on a clock that wraps every 100 s. Each of the nine arcs
    // fills 58% of its 40 degree step: about 23 degrees drawn, 17 left open.
    const double turn = double(((ms % 100'000) + 100'000) % 100'000) / 1000.0 * 2.2;
    const double step = 2 * std::numbers::pi / 9, span = 0.58 * step;
    const float kf = float(k);
    // Each arc is five straight lines; all nine make one path.
    engine::Path path;
    for (int a = 0; a < 9; a++)
      for (int i = 0; i <= 5; i++) {
        const double ang = a * step + turn + span * i / 5;
        const float x = float(rx * std::cos(ang)) * kf, y = float(ry * std::sin(ang)) * kf;
        if (i == 0)
          path.moveTo(x, y);
        else
          path.lineTo(x, y);
      }
    engine::StrokeOptions so;
    // A width of 0 or less, as from a look without a border width, gives a ninth of rx but at
    // least 1.5: rx 27 gives 3, rx 9 gives 1.5.
    so.width = float(width > 0 ? width : std::max(1.5, rx / 9)) * kf;
    sh->mesh.stroke(path, so, true);
  }
  sh->mesh.draw(dst, float(cx) * float(k), float(cy) * float(k), c);
}

// One and a half times ry, held within 16 and 30: ry 10 gives 16, ry 16 gives 24, ry 40 gives 30.
double warningBoxH(double ry) { return std::min(30.0, std::max(16.0, 1.5 * ry)); }

// Scales all four channels by c / 255, as premultiplied colours need. c has to stay within 0 to
// 255 or the bytes wrap. With no text colour and c = 128, warnText becomes {128, 32, 24, 128}.
RGBA warningMarkColour(std::optional<RGBA> text, int c) {
  const RGBA t = text.value_or(warnText);
  auto sc = [c](uint8_t v) { return uint8_t(int(v) * c / 255); };
  return {sc(t.r), sc(t.g), sc(t.b), sc(t.a)};
}

void drawUnitRing(playScene& s, Image& dst, const game::Entity& u, rect R, double rx, double ry) {
  if (mkOff("move_ring")) return;
  const pt p = s.screenOf(u.X, u.Y, R);
  double w = 0;
  const RGBA c = ringColour("game.ring.move", {p.x - rx, p.y - ry, 2 * rx, 2 * ry}, colRing, "move_ring", &w);
  drawSpinRingW(dst, c, p.x, p.y, rx, ry, w, ringMs(s));
}

void drawMarkerRing(playScene& s, Image& dst, const game::Entity& r, rect R, double rx, double ry) {
  if (mkOff("marker_ring")) return;
  const pt p = s.screenOf(r.X, r.Y, R);
  double w = 0;
  if (isRuinedType(r.Type)) {
    // The ring breathes between 88% and 100% of its size. This branch returns before
    // markerFriendly, so a ruined marker's ring sends no request.
    const double b = 0.88 + 0.12 * pulse(2.4);
    const RGBA c = ringColour("game.ring.marker.other", {p.x - rx * b, p.y - ry * b, 2 * rx * b, 2 * ry * b},
                              colOrange, "marker_ring", &w);
    drawSpinRingW(dst, c, p.x, p.y, rx * b, ry * b, w, ringMs(s));
    return;
  }
  const rect box{p.x - rx, p.y - ry, 2 * rx, 2 * ry};
  const RGBA c = markerFriendly(s, r) ? ringColour("game.ring.marker.friendly", box, colGreen, "marker_ring", &w)
                                      : ringColour("game.ring.marker.other", box, colOrange, "marker_ring", &w);
  drawSpinRingW(dst, c, p.x, p.y, rx, ry, w, ringMs(s));
}

void drawMarkerTop(playScene& s, Image& dst, const game::Entity& r, rect R, double rx, double ry) {
  const pt p = s.screenOf(r.X, r.Y, R);
  if (isRuinedType(r.Type)) {
    if (s.g) drawSpawnSpot(s, *s.g, dst, p.x, p.y, rx, ry, r);
    return;
  }
  // Only reads the set left by the last updateThreats, so a mark can lag behind the model by that
  // function's interval.
  if (!marksOf(s).threatMarkers.contains(r.ID)) return;
  const double h = warningBoxH(ry);
  const rect box{p.x - 0.37 * h, p.y - 0.5 * h, 0.74 * h, h};
  const skin::State st = skinMarkLook("game.marker.warning", box);
  fillRect(dst, box.x, box.y, box.w, box.h, skinColor(st.Fill, warnFill));
  // Runs from 150 to 255, so the mark dims to about 59% of its opacity but never vanishes.
  const int c = int(150 + 105 * pulse(1.1));
  // The mark's colour is premultiplied; the engine blends straight colours,
  // and scaling all four premultiplied channels is scaling the alpha alone.
  const RGBA t = skinColor(st.Text, warnText);
  const RGBA straight{t.r, t.g, t.b, uint8_t(int(t.a) * c / 255)};
  drawText(dst, "!", p.x - 0.17 * h, box.y + 0.03 * h, st.TextSize > 0 ? st.TextSize : 0.87 * h, straight);
}

// Draws an underlined text link and returns whether it was clicked. Its 20 pixels are taken up
// before the clip test, so a hidden link still holds its place.
bool panelLink(panel& p, std::string_view text) {
  const double y = p.y;
  p.y += 20;
  const rect clip = p.clip;
  if (!(clip.y < y + 20 && y < clip.y + clip.h)) return false;
  const double tw = textWidth(text, 13);
  const rect box{p.x, y, tw + 4, 18};
  kit.note(text, box);
  const auto [mx, my] = pointer();
  auto in = [](rect r, double x, double yy) { return x >= r.x && x < r.x + r.w && yy >= r.y && yy < r.y + r.h; };
  // The pointer must be inside the clip as well as the box, or a link half scrolled away would
  // light up under whatever covers it.
  const RGBA c = in(clip, mx, my) && in(box, mx, my) ? colText : colGold;
  drawText(p.dst, text, p.x, y, 13, c);
  fillRect(p.dst, p.x, y + 16, tw, 1, c);
  return clickedIn(box, clip);
}

// True for a super admin, by the scene's flag or the account's roles, and for an account with a
// role above 0 in this scene's world. Without a game only the scene's flag counts.
bool staffAccount(const playScene& s) {
  if (!s.g) return s.superAdmin;
  const auto& roles = s.g->me.Roles;
  auto it = roles.Worlds.find(s.w.ID);
  return s.superAdmin || roles.SuperAdmin || (it != roles.Worlds.end() && it->second > 0);
}

// Finds the reservation a moving unit is heading for: the first one on its destination cell with
// the same owner. A standing unit has none.
std::optional<game::Entity> markerOf(playScene& s, const game::Entity& u) {
  if (!u.Move || !s.m) return std::nullopt;
  for (game::Entity& e : s.m->At(u.Move->ToX, u.Move->ToY))
    if (e.Class == "reservation" && e.Owner == u.Owner) return std::move(e);
  return std::nullopt;
}

void unitTrip(playScene& s, panel& p, const game::Entity& u) {
  if (!u.Move) return;
  mkHeading(p, lang::T("markers.on_its_way"));
  if (panelLink(p, lang::T("markers.going_to_d_d", u.Move->ToX, u.Move->ToY))) {
    s.cx = u.Move->ToX;
    s.cy = u.Move->ToY;
  }
  const std::shared_ptr<game::Player> me = s.player();
  const bool own = me && u.Owner == me->ID, staff = staffAccount(s);
  bool show = own || staff;
  // The arrival time is shown for own units and to staff outright. Only for other units is the
  // marker's tier looked up, so the first two cases send no request here.
  if (!show)
    if (auto r = markerOf(s, u)) {
      const markerState& st = markerFor(s, r->ID, 10s);
      show = st.info && (st.info->Tier == "own" || st.info->Tier == "ally");
    }
  if (show) mkRow(p, lang::T("markers.arrives_in"), fmtDur(secondsLeft(s, u.Move->ArrivesAt)), colText);
  if (staff && mkButton(p, lang::T("markers.arrive_now"))) finishTimer(s, "move", 0, u);
  if (own) {
    p.y += 6;
    if (mkButton(p, lang::T("markers.cancel_move"))) askCancelMove(s, u.ID);
  }
}

void drawMarkerPanel(playScene& s, Game& g, Image& dst, double x, double y, const game::Entity& r) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me) return;
  const bool ruined = isRuinedType(r.Type);
  drawText(dst, lang::T(ruined ? "markers.the_ruined_are_coming" : "markers.troops_on_their_way"), x + 18, y, 20,
           colGold);
  drawText(dst, lang::T("markers.destination_d_d", r.X, r.Y), x + 18, y + 28, 13, colDim);
  const double bottom = g.h - (g.cfg.Mobile ? 72 : 0);
  s.actRect = {x, y + 56, sidePanelW, bottom - (y + 56) - panelFooterH};
  panel p;
  p.s = &s;
  p.clip = s.actRect;
  // Edges are rounded outwards, so a fractional clip loses no part of a pixel row or column.
  p.dst = subImg(dst, engine::IntRect{int(std::floor(p.clip.x)), int(std::floor(p.clip.y)),
                                      int(std::ceil(p.clip.x + p.clip.w)), int(std::ceil(p.clip.y + p.clip.h))});
  p.x = x + 14;
  p.w = sidePanelW - 28;
  p.y = y + 56;
  // Asks for fresher info than the 30 s the rings accept. Both share one entry in the book, so an
  // open panel also renews what the rings show.
  const markerState& st = markerFor(s, r.ID, 4s);
  // Until the first answer there are no rows and no buttons either, as all that follows reads from
  // info.
  if (!st.info) {
    mkNote(p, lang::T("markers.reading_what_is_known_about_them"), colDim);
    return;
  }
  const markerInfo& m = *st.info;
  const bool mine = r.Owner == me->ID;
  if (m.Tier == "ruined")
    mkNote(p, lang::T("markers.monsters_of_the_ruined"), colText);
  else if (mine || m.Tier == "own")
    mkNote(p, lang::T("markers.yours_or_your_empires"), colGood);
  else if (m.Tier == "ally")
    mkNote(p, lang::T("markers.an_allys_troops"), colGood);
  else
    mkNote(p, lang::T("markers.not_friendly"), colBad);
  if (marksOf(s).threatMarkers.contains(r.ID)) mkNote(p, lang::T("markers.they_are_coming_into_the_area"), warnNote);
  p.y += 4;
  std::string owner = m.OwnerHandle;
  if (m.Empire) owner += lang::OfF(" [%s]", m.Empire->Tag);
  mkRow(p, lang::T("markers.owner"), owner, colText);
  mkRow(p, lang::T("markers.arrives_in"), fmtDur(secondsLeft(s, m.ArrivesAt)), colText);
  if (m.Unit) mkRow(p, lang::T("markers.unit"), lang::T("markers.s_d_d_hp", m.Unit->Name, m.Unit->HP, m.Unit->MaxHP), colText);
  if (m.Percent) mkRow(p, lang::T("markers.travelled"), lang::OfF("%d%%", *m.Percent), colText);
  if (m.From && panelLink(p, lang::T("markers.coming_from_d_d_jump", m.From->X, m.From->Y))) {
    // The jump goes to the unit itself and selects it when the model knows it; otherwise it only
    // centres on the cell the trip began from.
    std::optional<game::Entity> u = m.Unit && s.m ? s.m->Get(m.Unit->ID) : std::nullopt;
    if (u) {
      s.sel = u->ID;
      s.cx = u->X;
      s.cy = u->Y;
    } else {
      s.cx = m.From->X;
      s.cy = m.From->Y;
    }
  }
  if (staffAccount(s) && mkButton(p, lang::T("markers.arrive_now"))) finishMarker(s, r);
  if (mine && m.Unit) {
    p.y += 6;
    // Cancelling names the unit, not the reservation, so the button needs m.Unit; finishMarker
    // above sends the reservation's own id.
    if (mkButton(p, lang::T("markers.cancel_move"))) askCancelMove(s, m.Unit->ID);
  }
}

// Strict reading serves the question before cancelling and refuses a non-object or a field of the
// wrong type. Otherwise a quote always comes back, with 0 for a field that could not be read. A
// missing field is accepted in both modes.
std::optional<cancelMoveQuote> parseCancelQuote(std::string_view data, bool strict) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) {
    if (strict) return std::nullopt;
    return cancelMoveQuote{};
  }
  cancelMoveQuote q;
  bool ok = true;
  for (auto [key, dst] : {std::pair{"energy", &q.Energy}, std::pair{"teleporter_energy", &q.TeleporterEnergy},
                          std::pair{"percent_left", &q.PercentLeft}, std::pair{"seconds_left", &q.SecondsLeft}})
    if (!mkInt(j, key, *dst)) {
      ok = false;
      *dst = 0;
    }
  if (strict && !ok) return std::nullopt;
  return q;
}

std::vector<std::string> cancelMoveLines(const cancelMoveQuote& q) {
  std::vector<std::string> out{lang::T("markers.call_off_this_trip"),
                               lang::T("markers.d_of_the_trips_time_is_left", q.PercentLeft, q.PercentLeft)};
  // Teleporter energy takes precedence: if both amounts are above 0, only the teleporter's line
  // appears.
  if (q.TeleporterEnergy > 0)
    out.push_back(lang::T("markers.the_teleporter_gets_d_energy", q.TeleporterEnergy));
  else if (q.Energy <= 0)
    out.push_back(lang::T("markers.almost_no_energy_comes_back"));
  else
    out.push_back(lang::T("markers.the_unit_gets_d_energy_back", q.Energy));
  return out;
}

void askCancelMove(playScene& s, int64_t unit) {
  // Only asks for the quote; nothing is cancelled until the dialog's first button calls
  // cancelMove. The callbacks hold the scene by reference, so they must not run once it is gone.
  s.command("cancel_move_info", {{"entity", unit}}, [&s, unit](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    auto q = parseCancelQuote(r.Data, true);
    if (!q) return s.sayBad(lang::T("markers.the_answer_could_not_be_read"));
    auto d = std::make_shared<dialog>();
    d->title = lang::T("markers.cancel_the_move");
    d->lines = dialogLines(cancelMoveLines(*q));
    d->buttons = {{lang::T("markers.cancel_the_move_2"), [&s, unit] { cancelMove(s, unit); }},
                  {lang::T("markers.keep_going"), nullptr}};
    s.dlg = d;
  });
}

void cancelMove(playScene& s, int64_t unit) {
  s.command("cancel_move", {{"entity", unit}}, [&s](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    // Read leniently because the move is already called off by now: an unreadable quote must not
    // turn a success into an error, and the message then says 0.
    const cancelMoveQuote q = parseCancelQuote(r.Data, false).value_or(cancelMoveQuote{});
    s.say(lang::T("markers.the_trip_was_called_off_d", q.PercentLeft));
    s.refreshMe();
  });
}

void finishMarker(playScene& s, const game::Entity& r) {
  // Copied, since the entity behind r may be gone by the time the answer comes.
  const int64_t id = r.ID;
  s.command("admin_finish", {{"entity", id}, {"text", "move"}}, [&s, id](const game::Result& res) {
    if (!res.OK) return s.sayBad(game::Sentence(res));
    // The arrival watch takes every moving unit for 20 s, each expected now,
    // so the resynchronisation after the arrival comes at once.
    const int64_t now = s.m ? s.m->ServerNow() : wallMs();
    s.adminArriveUntil = now + 20'000;
    s.arriveNowSince = now;
    for (auto& [unit, at] : s.sawMoving) at = now;
    // Drops the stored arrival time with the entry, so the next markerFor asks again at once
    // unless too many requests are out.
    marksOf(s).markers.erase(id);
    s.say(lang::T("markers.they_arrive"));
  });
}

// Sends the same command as finishMarker but with the caller's kind and n, and on success only
// reports it: the arrival watch and the marker book stay untouched.
void sendFinishTimer(playScene& s, std::string_view kind, int n, const game::Entity& e) {
  s.command("admin_finish", {{"entity", e.ID}, {"text", std::string(kind)}, {"n", n}}, [&s](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    s.say(lang::T("markers.finished"));
  });
}

std::vector<std::string> wrapDialogLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    // A word wider than the dialog is cut to fit rather than let out of the box.
    for (const std::string& w : wrap(l, 15, 400)) out.push_back(fit(w, 15, 400));
  return out;
}

}  // namespace qm::desk
