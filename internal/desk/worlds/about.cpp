// The information sheet before joining a world, its rules pop-up, the
// standalone rules pop-up of a planned world and the cards' rules tooltips.
#include "internal/desk/worlds/about.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "core/jsontext/parse.h"
#include "core/netretry/transport.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/background.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;
using namespace std::chrono_literals;

// ---- the request ----

namespace {

// 1 MiB. A longer reply arrives marked as cut, and fetchRuleChanges turns it into ErrTooLarge.
constexpr std::size_t kRulesMax = 1u << 20;

// A missing or null "speed" or "changes" is accepted and leaves the default in place, so {} means
// no changes. A value of the wrong type rejects the whole reply rather than showing half of the
// rules.
std::expected<ruleChanges, game::Failure> parseRuleChanges(const std::string& body) {
  json j = jsontext::Parse(body);
  auto bad = [] { return std::unexpected(game::Failure(game::ErrDecode)); };
  if (!j.is_object()) return bad();
  ruleChanges out;
  if (auto s = j.find("speed"); s != j.end() && !s->is_null()) {
    if (!s->is_number_integer()) return bad();
    out.speed = s->get<int>();
  }
  if (auto c = j.find("changes"); c != j.end() && !c->is_null()) {
    if (!c->is_array()) return bad();
    for (const json& e : *c) {
      if (!e.is_object()) return bad();
      ruleChange rc;
      // Returns false only for a value that is not a string; a missing or null one leaves dst
      // empty and passes.
      auto text = [&](const char* k, std::string& dst) {
        auto it = e.find(k);
        if (it == e.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        dst = it->get<std::string>();
        return true;
      };
      if (!text("path", rc.Path) || !text("label", rc.Label)) return bad();
      // A missing value becomes null, which plainValue later shows as "none". value() throws on
      // anything but an object, so the check at the top of the loop has to stay.
      rc.Standard = e.value("standard", json());
      rc.World = e.value("world", json());
      out.changes.push_back(std::move(rc));
    }
  }
  return out;
}

}  // namespace

// Blocks until the reply or a failure, so the scene calls it from background jobs.
std::expected<ruleChanges, game::Failure> fetchRuleChanges(const std::string& login, const std::string& id) {
  // The id must form one path segment; otherwise nothing is sent.
  auto seg = auth::pathSeg(id);
  if (!seg) return std::unexpected(game::Failure(game::ErrBadURL));
  // Trailing slashes go, so that the joined address has no double slash before "api".
  std::string base = login;
  while (!base.empty() && base.back() == '/') base.pop_back();
  netretry::Request req;
  req.method = "GET";
  req.url = base + "/api/worlds/" + *seg + "/rule-changes";
  req.deadline = std::chrono::steady_clock::now() + 10s;
  req.maxReply = kRulesMax;
  auto res = netretry::Client(10s).Do(std::move(req));
  if (!res) return std::unexpected(game::Failure(game::ErrNetwork, res.error().text));
  // The status is judged before the cut mark, so an oversized error page is reported by its
  // status. A cut body is never parsed.
  if (res->status != 200) return std::unexpected(game::Failure(game::Error{res->status, "", ""}));
  if (res->cut) return std::unexpected(game::Failure(game::ErrTooLarge));
  return parseRuleChanges(res->body);
}

// ---- texts ----

std::string worldAge(int64_t startMS, int64_t nowMS) {
  // An unknown start gives an empty text, and lines() then leaves the row out.
  if (startMS <= 0) return {};
  // Whole days, rounded down. A start less than a day ago or still ahead counts as today; 59 days
  // stay days, and 60 become 2 months of 30 days.
  int64_t d = (nowMS - startMS) / 86400000;
  if (d <= 0) return lang::T("about.started_today");
  if (d < 60) return lang::N("about.d_days_old", d, d);
  int64_t m = d / 30;
  return lang::N("about.d_months_old", m, m);
}

std::string dayHours(int speed) {
  // Also keeps zero and negative speeds away from the division below.
  if (speed < 2) return "24";
  if (24 % speed == 0) return std::to_string(24 / speed);
  // Speed 5 gives "4.8". Speed 23 gives "1.0", which loses its zero and then its point and becomes
  // "1".
  std::string s = fmt::format("{:.1f}", 24.0 / speed);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Without a label the path is turned into words: "units[3].build_time" becomes "Units no. 3 build
// time".
std::string ruleWords(const std::string& label, const std::string& path) {
  if (!label.empty()) return label;
  std::string s;
  for (char c : path) {
    if (c == '.' || c == '_')
      s += ' ';
    else if (c == '[')
      s += " no. ";
    else if (c != ']')
      s += c;
  }
  // Runs of blanks shrink to one and leading blanks go, as with "[2]", which starts out as " no.
  // 2".
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // A path of separators alone ends here, before a first character is read from an empty string.
  if (out.empty()) return out;
  // The first character, not the first byte: a name may begin with one of several bytes.
  std::size_t i = 0;
  char32_t first = utf8::next(out, i);
  std::string head;
  utf8::append(head, char32_t(utf8proc_toupper(utf8proc_int32_t(first))));
  return head + out.substr(i);
}

std::string plainValue(const json& v) {
  if (v.is_null()) return "none";
  if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) {
    // Fixed form writes no exponent and the fewest digits that read back as the same number: 2.0
    // gives "2". Very large or very small doubles need over 300 characters, hence the buffer size.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : v.dump();
  }
  if (v.is_string()) return v.get<std::string>();
  if (v.is_array()) {
    std::string out;
    // Nested lists are flattened: [1, [2, 3]] reads "1, 2, 3".
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + plainValue(v[i]);
    return out;
  }
  // dump() throws on text that is not valid UTF-8; one bad value must not stop the drawing.
  try {
    return v.dump();
  } catch (const json::exception&) {
    return "?";
  }
}

std::string ruleValue(const json& v) {
  std::string s = plainValue(v);
  // Counted in characters, not bytes. A longer value keeps 37 of them, so that with the three dots
  // it is 40 again.
  if (utf8::count(s) <= 40) return s;
  auto cps = utf8::decode(s);
  return utf8::encode(cps, 0, 37) + "...";
}

std::string worldAbout::ruleLine(const ruleChange& c) const {
  return lang::T("scene_worlds_rules.s_s_standard_s", ruleWords(c.Label, c.Path), ruleValue(c.World),
                 ruleValue(c.Standard));
}

// The tooltip's rows. Speed 1 without changes gives a single sentence; otherwise a heading comes
// first.
std::vector<std::string> ruleLines(int speed, const std::vector<ruleChange>& changes) {
  std::vector<std::string> out;
  if (speed > 1) {
    out.push_back(lang::T("scene_worlds_rules.timers_run_dx_faster", speed));
    if (!changes.empty()) out.push_back(lang::T("scene_worlds_rules.also_differs_from_the_standard_rules"));
  } else if (changes.empty()) {
    return {lang::T("scene_worlds_rules.this_world_plays_by_rules_of")};
  } else {
    out.push_back(lang::T("scene_worlds_rules.differs_from_the_standard_rules"));
  }
  // An empty sheet, made just to call ruleLine, which reads none of its fields.
  worldAbout a;
  // A tooltip cannot scroll here, so 20 changes give 14 rows and a last one that counts the other
  // 6.
  for (std::size_t i = 0; i < changes.size() && i < 14; ++i) out.push_back(a.ruleLine(changes[i]));
  if (changes.size() > 14) out.push_back(lang::T("scene_worlds_rules.and_d_more", int64_t(changes.size() - 14)));
  return out;
}

worldAbout::blocks worldAbout::lines(int64_t nowMS) const {
  blocks b;
  if (auto age = worldAge(w.StartedMS, nowMS); !age.empty()) b.world.push_back(age);
  b.world.push_back(lang::N("about.d_players", w.Players, w.Players));
  if (w.AvgTier > 0) b.world.push_back(lang::T("about.average_tier_s", fmt::format("{:.1f}", w.AvgTier)));
  if (w.TiersOff) b.world.push_back(lang::T("about.no_tiered_protection_warning"));
  if (speed == 1)
    b.speed.push_back(lang::T("about.standard_speed"));
  else
    b.speed.push_back(lang::T("about.dx_speed_a_day_is_s", speed, dayHours(speed)));
  // Must stay behind the first speed row: drawAbout paints the rows after it in the warning
  // colour.
  if (speed >= 3) b.speed.push_back(lang::T("about.extremely_fast_warning"));
  // With neither failed nor loaded set, the answer is still on its way.
  if (failed) {
    b.rules.push_back(lang::T("about.the_rules_could_not_be_read"));
  } else if (!loaded) {
    b.rules.push_back(lang::T("about.reading_the_rules"));
  } else if (changes.empty()) {
    // Above two changes just their number is given. drawAbout offers its rules button under the
    // same condition, so the two limits must change together.
    b.rules.push_back(lang::T("about.standard_rules"));
  } else if (changes.size() > 2) {
    b.rules.push_back(lang::N("about.d_rules_differ", int64_t(changes.size()), int64_t(changes.size())));
  } else {
    b.rules.push_back(lang::T("about.differs_from_standard"));
    for (const auto& c : changes) b.rules.push_back(ruleLine(c));
  }
  return b;
}

// ---- the scene's side ----

void worldsScene::startAbout(Game& g, const game::World& w) {
  auto a = std::make_shared<worldAbout>();
  a->w = w;
  a->speed = w.Speed > 0 ? w.Speed : 1;
  // Set before the request starts, because the answer is dropped unless its sheet is still the
  // scene's about or rulesPop.
  about = a;
  setStatus("", false);
  fetchAbout(g, a);
}

void worldsScene::fetchAbout(Game& g, const std::shared_ptr<worldAbout>& a) {
  // Copied here so that the background job works on its own strings and does not touch the game or
  // the scene.
  std::string login = g.sess.LoginURL, id = a->w.ID;
  // Held weakly, so a pending request does not keep a closed sheet alive.
  std::weak_ptr<worldAbout> held = a;
  using result = std::expected<ruleChanges, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life, [login, id] { return fetchRuleChanges(login, id); },
      [held](Game&, worldsScene& s, result r) {
        auto a = held.lock();
        // A sheet that was closed, or replaced by another, drops its answer.
        if (!a || (a != s.about && a != s.rulesPop)) return;
        if (!r) {
          a->failed = true;
          return;
        }
        a->loaded = true;
        a->changes = std::move(r->changes);
        // A reply speed of 0 or 1 leaves the speed taken from the world's own record.
        if (r->speed > 1) a->speed = r->speed;
      });
}

void worldsScene::continueAbout(Game& g) {
  if (!about) return;
  // Copied before the reset, which may destroy the sheet and its world.
  pick = about->w;
  about.reset();
  pickIso = loadPrefs(g.cfg.StateDir).View != "strategy";
}

void worldsScene::openRulesPop(Game& g, const game::World& w) {
  auto a = std::make_shared<worldAbout>();
  a->w = w;
  // Marks the pop-up as open from the start; there is no sheet behind it, and closing it releases
  // rulesPop.
  a->popup = true;
  a->speed = std::max(w.Speed, 1);
  rulesPop = a;
  fetchAbout(g, a);
}

void worldsScene::fetchRuleTip(Game& g, const game::World& w) {
  // Set before the job starts: drawRulesNote asks again on a later draw unless the entry is busy.
  ruleTips[w.ID].busy = true;
  std::string login = g.sess.LoginURL, id = w.ID;
  using result = std::optional<std::vector<std::string>>;
  inBackground<worldsScene, result>(
      g, this, life,
      [login, id]() -> result {
        auto r = fetchRuleChanges(login, id);
        if (!r) return std::nullopt;
        return ruleLines(r->speed, r->changes);
      },
      [id](Game&, worldsScene& s, result r) {
        // Looked up by id when the answer comes, so no reference into the table is held while the
        // job runs. A failure stores its time, which starts the pause before the next try.
        ruleTip& t = s.ruleTips[id];
        t.busy = false;
        if (r)
          t.lines = std::move(*r);
        else
          t.failed = s.tipClock();
      });
}

std::chrono::steady_clock::time_point worldsScene::tipClock() const {
  // tipNow, when set, replaces the clock that the retry pause is measured with.
  return tipNow ? tipNow() : std::chrono::steady_clock::now();
}

void worldsScene::drawRulesNote(Game& g, Image& dst, const game::World& w, double right, double y) {
  std::string label = lang::Of("Custom rules");
  double lw = textWidth(label, 13), x = right - lw;
  rect box{x - 4, y - 3, lw + 8, 22};
  auto [px, py] = pointer();
  bool over = box.has(px, py) && !modal();
  RGBA c = over ? colGold : colDim;
  drawText(dst, label, x, y, 13, c);
  fillRect(dst, x, y + 16, lw, 1, c);
  if (!over) return;
  if (w.Scheduled && clicked(box)) {
    // Uses up the click, so that nothing drawn later in this frame takes it as well.
    pendingClick.ok = false;
    return openRulesPop(g, w);
  }
  ruleTip& t = ruleTips[w.ID];
  // A default time means no failure so far. After one, hovering asks again once more than 15
  // seconds have passed.
  auto quiet = t.failed == std::chrono::steady_clock::time_point{} || tipClock() - t.failed > 15s;
  if (!t.lines && !t.busy && quiet) fetchRuleTip(g, w);
  // Read after the request may have started, so the busy mark it set already shows the waiting
  // text in this frame.
  const ruleTip& now = ruleTips[w.ID];
  if (now.lines)
    tipLines = *now.lines;
  else if (now.busy)
    tipLines = {lang::T("scene_worlds_rules.reading_the_rules_of_this_world")};
  else
    tipLines = {lang::T("scene_worlds_rules.the_rules_of_this_world_could")};
  tipX = px;
  tipY = py;
}

namespace {

// Has to add up as the drawing loops of both windows do, a line height per wrapped line and a gap
// per row, or scrolling would end too early or too late.
double rowsHeight(const std::vector<std::string>& rows, double size, double width, double lineH, double gap) {
  double h = 0;
  for (const auto& r : rows) h += double(wrap(r, size, width).size()) * lineH + gap;
  return h;
}

}  // namespace

void worldsScene::drawAbout(Game& g, Image& dst) {
  worldAbout& a = *about;
  fillRect(dst, 0, 0, g.w, g.h, colBG);
  double pw = std::min(640.0, g.w - 32.0), vw = pw - 60;
  auto b = a.lines(nowMS ? nowMS() : std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  const std::vector<std::string>* blocks[] = {&b.world, &b.speed, &b.rules};
  const char* heads[] = {"about.the_world", "about.speed", "about.rules"};
  bool rulesButton = a.loaded && a.changes.size() > 2;
  double content = 0;
  // The 30 and 10 are the heading's and the block's closing steps in the loop below.
  for (auto* rows : blocks) content += 30 + rowsHeight(*rows, 15, vw, 19, 4) + 10;
  if (rulesButton) content += 44;
  // 154 is the 84 above the view and the 70 below it. With content 300 and a window 400 high, ph
  // is 384, the view 230 and the furthest scroll 70.
  double ph = std::min(content + 154, g.h - 16.0);
  double x = (g.w - pw) / 2, y = std::max(8.0, (g.h - ph) / 2);
  fillRect(dst, x, y, pw, ph, colPanel);
  strokeRect(dst, x, y, pw, ph, 1, colLine);
  auto [title, ts] = fitLabel(lang::T("about.about_s", a.w.Name), 26, 26, pw - 28);
  drawText(dst, title, x + (pw - textWidth(title, ts)) / 2, y + 20, ts, colGold);
  std::string sub = lang::T("about.before_you_join");
  drawText(dst, sub, x + (pw - textWidth(sub, 15)) / 2, y + 58, 15, colDim);

  rect view{x + 30, y + 84, vw, ph - 154};
  // With the pop-up open, the wheel moves its list and the sheet stays still.
  if (!a.popup) {
    if (view.has(pointer().first, pointer().second)) a.scroll -= inWheel().second * 40;
    // Done on each draw, since the content can shrink when the answer replaces the waiting text.
    a.scroll = std::clamp(a.scroll, 0.0, std::max(0.0, content - view.h));
    a.scroll = scrollBarInput("about", view, a.scroll, content, view.h, false);
  }
  {
    // Cuts off rows scrolled out of the view; the calls below still pass window coordinates.
    Image clip = subImg(dst, {int(view.x), int(view.y), int(view.x + view.w), int(view.y + view.h)});
    double cy = view.y - a.scroll;
    for (int k = 0; k < 3; ++k) {
      drawText(clip, lang::T(heads[k]), view.x, cy, 17, colGold);
      fillRect(clip, view.x, cy + 23, view.w, 1, colLine);
      cy += 30;
      for (std::size_t i = 0; i < blocks[k]->size(); ++i) {
        RGBA c = k == 1 && i > 0 ? RGBA{240, 176, 96, 255} : colText;
        for (const auto& l : wrap((*blocks[k])[i], 15, vw)) {
          drawText(clip, l, view.x, cy, 15, c);
          cy += 19;
        }
        cy += 4;
      }
      cy += 10;
    }
    if (rulesButton) {
      rect rb{view.x, cy, 180, 32};
      // Partly scrolled out, the button is inactive, so a click outside the visible part cannot
      // trigger it.
      bool inView = rb.y >= view.y && rb.y + rb.h <= view.y + view.h;
      if (button(clip, rb, lang::T("about.custom_rules"), !busy && !a.popup && inView)) {
        a.popup = true;
        a.pscroll = 0;
      }
    }
  }
  drawScrollBar(dst, view, a.scroll, content, view.h);
  // Taken after the rules button, so a click that opens the pop-up turns off Cancel and Continue
  // in the same frame.
  bool closed = !a.popup;
  if (button(dst, {x + pw - 130, y + ph - 52, 100, 34}, lang::T("about.cancel"), closed)) {
    // a may refer to a destroyed sheet after this, hence the immediate return.
    about.reset();
    return;
  }
  if (greenButton(dst, {x + pw - 250, y + ph - 52, 110, 34}, lang::T("about.continue"), closed)) {
    continueAbout(g);
    return;
  }
  if (a.popup) drawAboutRules(g, dst, about);
}

// held is passed by value, so the sheet lives until the end even when Close resets rulesPop.
void worldsScene::drawAboutRules(Game& g, Image& dst, std::shared_ptr<worldAbout> held) {
  worldAbout& a = *held;
  fillRect(dst, 0, 0, g.w, g.h, RGBA{0, 0, 0, 160});
  double pw = std::min(600.0, g.w - 24.0), vw = pw - 50, tw = vw - 14;
  std::vector<std::string> rows;
  if (a.failed)
    rows.push_back(lang::T("about.the_rules_could_not_be_read"));
  else if (!a.loaded)
    rows.push_back(lang::T("about.reading_the_rules"));
  for (const auto& c : a.changes) rows.push_back(a.ruleLine(c));
  // The 4 is the space above the first row, where cy starts.
  double content = 4 + rowsHeight(rows, 14, tw, 18, 8);
  double ph = std::min(content + 124, g.h - 24.0);
  double x = (g.w - pw) / 2, y = std::max(12.0, (g.h - ph) / 2);
  fillRect(dst, x, y, pw, ph, colPanel);
  strokeRect(dst, x, y, pw, ph, 1, colGold);
  drawText(dst, lang::T("about.custom_rules"), x + 25, y + 16, 22, colGold);
  if (a.loaded) {
    auto n = int64_t(a.changes.size());
    auto [count, cs] = fitLabel(lang::N("about.d_rules_differ", n, n), 13, 13, vw + 12);
    drawText(dst, count, x + 25, y + 42, cs, colDim);
  }
  rect view{x + 25, y + 62, vw, ph - 124};
  // The pop-up scrolls by its own offset and scroll bar name, so the sheet behind keeps its place.
  if (view.has(pointer().first, pointer().second)) a.pscroll -= inWheel().second * 40;
  a.pscroll = std::clamp(a.pscroll, 0.0, std::max(0.0, content - view.h));
  a.pscroll = scrollBarInput("aboutrules", view, a.pscroll, content, view.h, false);
  {
    Image clip = subImg(dst, {int(view.x), int(view.y), int(view.x + view.w), int(view.y + view.h)});
    double cy = view.y + 4 - a.pscroll;
    for (const auto& r : rows) {
      for (const auto& l : wrap(r, 14, tw)) {
        drawText(clip, l, view.x + 14, cy, 14, colText);
        cy += 18;
      }
      fillRect(clip, view.x + 14, cy + 1, vw - 28, 1, RGBA{74, 53, 32, 128});
      cy += 8;
    }
  }
  drawScrollBar(dst, view, a.pscroll, content, view.h);
  if (button(dst, {x + pw - 125, y + ph - 48, 100, 34}, lang::T("about.close"), true)) {
    // For a pop-up over the sheet this is enough to return to it; a standalone one is also
    // released.
    a.popup = false;
    if (held == rulesPop) rulesPop.reset();
  }
}

}  // namespace qm::desk
