// The world chooser's requests and frame: the world list, who-am-I and join,
// the staff persona, the header and the order in which everything is drawn.
#include "internal/desk/worlds/worlds.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/core.h>

#include "core/auth/client.h"
#include "core/game/request.h"
#include "engine/fresh.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/mailbutton.h"
#include "internal/desk/start/update.h"
#include "internal/desk/worlds/about.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/desk/worlds/eventboards.h"
#include "internal/desk/worlds/leaderboard.h"
#include "internal/desk/worlds/mailbox.h"
#include "internal/desk/worlds/oldworlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using namespace std::chrono_literals;

// Called inside the background work and not before it is queued, so the time limit is made when
// the request is about to run.
game::Ctx worldsCtx(std::chrono::milliseconds d) { return game::Ctx::withTimeout(d); }

int64_t unixNowMS() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Strips spaces only, not tabs or line ends; text made of nothing but spaces becomes empty.
std::string trimBlanks(std::string s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

// ---- texts ----

std::string describe(const game::Failure& err) {
  // A refusal by the server is handled first because it carries words for the player. Without a
  // message the code and status stand in, and trimming matters when the code is empty too: " 503"
  // becomes "503".
  if (const game::Error* e = err.api()) {
    if (!e->Message.empty()) return e->Message;
    return lang::T("scene_worlds.the_server_refused_s", trimBlanks(e->Code + " " + std::to_string(e->Status)));
  }
  if (err.is(game::ErrInsecureURL)) return lang::T("scene_worlds.this_world_s_address_is_not_secure", err.text());
  return lang::T("scene_worlds.could_not_reach_the_world_s_check",
                 netProblemOf(err.text(), err.is(game::ErrDeadline)));
}

std::string speedLabel(const game::World& w) {
  return w.Speed < 2 ? lang::T("scene_worlds.normal") : fmt::format("{}x", w.Speed);
}

std::string startedLine(const game::World& w) {
  std::string players = lang::T("scene_worlds.d_players", w.Players);
  if (w.StartedMS <= 0) return players;
  // Milliseconds are cut to whole seconds, and the date is the player's local one, so two players
  // may see different days for one world. tm_mon counts from 0 and so indexes the table directly;
  // tm_year counts from 1900.
  std::time_t t = std::time_t(w.StartedMS / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string date = fmt::format("{} {}, {}", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
  return lang::T("scene_worlds.started_s_s", date, players);
}

std::string worldCardVerb(const game::World& w) {
  return w.Joined ? lang::T("scene_worlds.log_into_world") : lang::T("scene_worlds.join_world");
}

std::string personaLabel(bool joined) {
  return joined ? lang::T("persona.log_into_world") : lang::T("persona.join_world");
}

std::unique_ptr<scene> withUpdate(Game& g, std::function<std::unique_ptr<scene>()> next) {
  return startUpdateScene(g, next, false);
}

// ---- the scene ----

std::unique_ptr<worldsScene> newWorldsScene(Game& g) {
  // Runs before reload and loadPersona, since both copy the address and token out of g.sess and
  // loadPersona also looks at the roles in g.me.
  if (g.testPlay.empty()) restoreSuper(g);
  g.refreshMail(true);
  auto s = std::make_unique<worldsScene>();
  s->reload(g);
  s->loadPersona(g);
  // The memory of a world's first map frame, made resident while the player
  // chooses: at the world's entry (where the play scene asks for it again)
  // the thread that makes it had too little time before that frame.
  engine::prepareFreshPictures(engine::freshPicturesFor(g.w, g.h));
  return s;
}

// skewMS is server time minus local time, so adding it turns the local clock into the server's.
// With the server 500 ms ahead, a local 1000 reads as 1500.
int64_t worldsScene::serverNow() const { return (nowMS ? nowMS() : unixNowMS()) + skewMS; }

void worldsScene::setStatus(std::string text, bool bad) {
  status = std::move(text);
  statusBad = bad;
}

// zones and areas are not counted here, so free() does not see them; draw adds them itself in its
// covered flag, and update hands over to the area screen before anything else.
bool worldsScene::modal() const { return pick || about || rulesPop || old || lb || boardsPop; }

bool worldsScene::superAdmin(const Game& g) const { return g.me.Roles.SuperAdmin; }

void worldsScene::reload(Game& g) {
  loading = true;
  setStatus("", false);
  // Copied out so that the background work holds its own strings and does not read the session
  // while the window's code may replace it.
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  using result = std::expected<game::WorldList, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life, [login, token] { return game::WorldsAt(worldsCtx(30s), login, token); },
      [](Game& g, worldsScene& s, result r) {
        s.loading = false;
        // A failed read leaves the former list and clock offset in place, so the cards already
        // shown stay usable.
        if (!r) return s.setStatus(lang::T("scene_worlds.could_not_load_the_worlds_s", r.error().text()), true);
        s.worlds = std::move(r->Worlds);
        // Needed when the persona was known before the list came. If it comes later, loadPersona's
        // own answer starts this read, and pJoining keeps the two from overlapping.
        if (s.persona) s.loadPersonaJoined(g);
        // Measured when the answer is handled, so the answer's travel time ends up in the offset.
        // A list without a server time resets it to 0, which means trusting the local clock.
        s.skewMS = r->NowMS > 0 ? r->NowMS - (s.nowMS ? s.nowMS() : unixNowMS()) : 0;
      });
}

// Asks the world itself who the player is before going further. A joined account enters at once;
// any other gets the information sheet first. busy admits one such request at a time and is
// cleared on success and failure alike.
void worldsScene::choose(Game& g, const game::World& w) {
  if (busy) return;
  busy = true;
  setStatus(lang::T("scene_worlds.contacting_s", w.Name), false);
  std::string token = g.sess.Token;
  using result = std::expected<game::Me, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life, [token, url = w.URL] { return game::WhoAmI(worldsCtx(30s), token, url); },
      [w](Game& g, worldsScene& s, result r) {
        s.busy = false;
        if (!r) return s.setStatus(describe(r.error()), true);
        if (r->Joined) return s.enterWorld(g, w);
        s.startAbout(g, w);
      });
}

void worldsScene::enterWorld(Game& g, const game::World& w) {
  if (!playSceneFor) return setStatus(lang::Of("Entering a world comes in a later build."), true);
  // Copied before the scene changes, because w may belong to this scene's list and the play scene
  // is made only later, after the update check.
  game::World world = w;
  Game* gp = &g;
  g.setScene(withUpdate(g, [gp, world] { return playSceneFor(*gp, world); }));
}

void worldsScene::join(Game& g, const game::World& w, int race, int zone) {
  if (busy) return;
  busy = true;
  setStatus(lang::T("scene_worlds.joining_s", w.Name), false);
  std::string token = g.sess.Token;
  using result = std::expected<bool, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life, [token, url = w.URL, race, zone] { return game::Join(worldsCtx(30s), token, race, zone, url); },
      [w](Game& g, worldsScene& s, result r) {
        s.busy = false;
        // An answer that the account had joined already is a success (Join says so).
        if (!r) {
          // A refused join also closes the race picker, and the reason goes to the status line. On
          // success the picker needs no reset, as enterWorld moves on to another scene.
          s.pick.reset();
          return s.setStatus(describe(r.error()), true);
        }
        s.enterWorld(g, w);
      });
}

// ---- the staff persona ----

void worldsScene::loadPersona(Game& g) {
  if (!superAdmin(g)) return;
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  using result = std::expected<std::optional<game::Persona>, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life, [login, token] { return game::GetPersona(worldsCtx(20s), login, token); },
      [](Game& g, worldsScene& s, result r) {
        // Two cases end here without a message: the request failed, or it succeeded and there is
        // no persona. The chooser then goes on without the persona's entries.
        if (!r || !*r) return;
        s.persona = **r;
        s.loadPersonaJoined(g);
      });
}

namespace {

// What the persona sees: its session, the world list through it, its account.
struct personaView {
  std::string token;
  std::vector<game::World> worlds;
  auth::Account acct;
};

// The account check's failure in the world requests' terms: a refusal keeps
// the server's words, a time-out stays a time-out.
game::Failure personaFailure(const auth::Error& e) {
  // The more precise kinds are tried first and whatever is left counts as a network failure.
  // describe depends on this mapping to pick the server's words, the address warning or the
  // time-out text.
  if (const auth::APIError* api = e.api()) return game::Error{api->Status, api->Code, api->Message};
  if (e.is(auth::ErrDeadline)) return game::Failure(game::ErrDeadline, e.text());
  if (e.is(auth::ErrCanceled)) return game::Failure(game::ErrCanceled, e.text());
  if (e.is(auth::ErrInsecureURL)) return game::Failure(game::ErrInsecureURL, e.text());
  return game::Failure(game::ErrNetwork, e.text());
}

// The steps depend on each other: the session request yields the token that the world list and the
// account check then send. The first failure ends the run, so a caller gets a complete view or an
// error, never a half-filled one.
std::expected<personaView, game::Failure> fetchPersonaView(const std::string& login, const std::string& token,
                                                           bool withWorlds) {
  // One limit of 30 seconds covers the session and the world list together; the account check
  // below gets 30 seconds of its own.
  auto ctx = worldsCtx(30s);
  auto t = game::PersonaSession(ctx, login, token);
  if (!t) return std::unexpected(t.error());
  personaView v;
  v.token = *t;
  if (withWorlds) {
    auto l = game::WorldsAt(ctx, login, v.token);
    if (!l) return std::unexpected(l.error());
    v.worlds = std::move(l->Worlds);
  }
  auth::Client c{login, clientVersion};
  auto a = c.Me(auth::Ctx::withTimeout(30s), v.token);
  if (!a) return std::unexpected(personaFailure(a.error()));
  v.acct = std::move(*a);
  return v;
}

}  // namespace

void worldsScene::loadPersonaJoined(Game& g) {
  // The world list and the persona arrive in either order and each asks for
  // this; one read on its way is as fresh as a second would be.
  if (!persona || pJoining) return;
  pJoining = true;
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  using result = std::expected<personaView, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life, [login, token] { return fetchPersonaView(login, token, true); },
      [](Game&, worldsScene& s, result r) {
        // Cleared before the error check: if a failed read left it set, the guard above would
        // block every later one.
        s.pJoining = false;
        if (!r) return;
        s.pToken = r->token;
        s.pJoined.clear();
        // Reads the list while it is still in the result; the next line moves it out, so the order
        // matters. Clearing the map first drops worlds that are no longer listed.
        for (const auto& w : r->worlds) s.pJoined[w.ID] = w.Joined;
        s.pWorlds = std::move(r->worlds);
        s.pAcct = std::move(r->acct);
      });
}

// Fetches a fresh session instead of using pToken, swaps the signed-in account for the persona and
// then follows the same path as a normal card through choose.
void worldsScene::enterAsPersona(Game& g, const game::World& w) {
  if (busy || !persona) return;
  busy = true;
  setStatus(lang::T("persona.signing_in_as_s", persona->Username), false);
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  using result = std::expected<personaView, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life, [login, token] { return fetchPersonaView(login, token, false); },
      [w](Game& g, worldsScene& s, result r) {
        // Must come before the call to choose below, which returns at once while busy is set.
        s.busy = false;
        if (!r) return s.setStatus(describe(r.error()), true);
        // Has to run before the next two lines overwrite g.sess and g.me, while the
        // administrator's own session is still there to keep.
        keepSuper(g);
        // Only the token and the name change; the login address is carried over. choose takes its
        // token from g.sess, so the swap must be finished before it is called.
        g.sess = {g.sess.LoginURL, r->token, s.persona->Username};
        g.me = std::move(r->acct);
        // The persona's own time display, for the world it enters.
        loadTimeChoice(g);
        s.choose(g, w);
      });
}

// ---- the pop-ups ----

void worldsScene::openFinalBoards(Game& g, const std::string& world, const std::string& tok) {
  lb = std::make_shared<leaderboardPop>();
  lb->world = world;
  lb->tok = tok;
  lb->load(g);
}

// Draws one pop-up per frame, the old worlds before the final boards before the event boards. It
// returns true even in the frame in which that pop-up closes, so the pickers and sheets wait until
// the next one.
bool worldsScene::drawPopUps(Game& g, Image& dst) {
  // Each is kept alive through its own draw, which may report the close.
  if (auto p = old) {
    if (drawOldWorlds(g, dst, *p)) old.reset();
  } else if (auto p = lb) {
    if (drawLeaderboardPop(g, dst, *p)) lb.reset();
  } else if (auto p = boardsPop) {
    if (drawEventBoardsPop(g, dst, *p)) boardsPop.reset();
  } else {
    return false;
  }
  return true;
}

// ---- the frame ----

worldsHeaderRows worldsScene::worldsHeader(const Game& g) const {
  worldsHeaderRows r;
  bool test = !g.testPlay.empty();
  if (g.w >= 700) {
    // Filled by position in the order of the struct's fields. On a wide window the buttons share
    // the title's line at 28; on a narrow one they get a row of their own under the texts.
    r = {28, 70, 92, 118, 28, test ? 156.0 : 122.0, 108, 150};
  } else {
    r.title = 20;
    r.signed_ = 62;
    r.test = 88;
    r.testBtn = 110;
    r.buttons = test ? 154 : 92;
    r.choose = r.buttons + 66;
    r.void_ = r.choose;
    r.cards = r.choose + 42;
  }
  // Moves the title and the cards to 16 below the card's lower edge; void_ itself stays. Wide
  // without a test account and with a card 130 high: 122 + 130 + 16 - 108 = 160, so choose goes
  // from 108 to 268 and cards from 150 to 310.
  if (double h = voidH(g); h > 0) {
    double moved = r.void_ + h + 16 - r.choose;
    r.choose += moved;
    r.cards += moved;
  }
  return r;
}

void worldsScene::update(Game& g) {
  kit.update();
  const auto& v = g.me.Vacation;
  // An active vacation keeps the player out of the chooser. Without the home hook the scene stays
  // but reacts to nothing.
  if (v && v->State == "active") {
    if (openHomeScene) openHomeScene(g);
    return;
  }
  if (areas) {
    // The screen may be dropped by its own update: keep it alive through it.
    auto a = areas;
    return a->update(g);
  }
  // One press closes one layer, the innermost first: the zone picker before the race picker, the
  // sheet's own pop-up before the sheet. With none of them open it leads home, except while a
  // request is running.
  if (keyJust(engine::Key::Escape)) {
    if (zones) {
      zones.reset();
    } else if (about && about->popup) {
      about->popup = false;
    } else if (about) {
      about.reset();
    } else if (pick) {
      pick.reset();
    } else if (!busy && openHomeScene) {
      openHomeScene(g);
      return;
    }
  }
  if (keyJust(engine::Key::F5) && !loading) reload(g);
}

// Each way out of this method goes through kit.endFrame(), the early ones included; a new return
// must do the same. Drawing order is also click order, as the buttons act while they are drawn.
void worldsScene::draw(Game& g, Image& dst) {
  const auto& v = g.me.Vacation;
  if (v && v->State == "active") {
    if (openHomeScene) openHomeScene(g);
    return kit.endFrame();
  }
  auto rows = worldsHeader(g);
  bool wide = g.w >= 700;
  drawText(dst, lang::T("scene_worlds.quellmarch"), 40, rows.title, 30, colGold);
  auto [who, whoSize] = fitLabel(lang::T("scene_worlds.signed_in_as_s", g.sess.Username), 15, 15, g.w - 68);
  drawText(dst, who, 40, rows.signed_, whoSize, colDim);
  if (!g.testPlay.empty()) {
    drawText(dst, lang::T("scene_worlds.test_account_you_are_playing_as_s", g.testPlay), 40, rows.test, 15, colGold);
    rect b{40, rows.testBtn, g.testFromMenu ? 200.0 : 150.0, 30};
    if (button(dst, b, g.testFromMenu ? lang::T("scene_worlds.back_to_my_account") : lang::T("scene_worlds.back_to_admin"),
               free())) {
      backToAdmin(g);
      return kit.endFrame();
    }
  }
  rect back, refresh, out;
  if (wide) {
    back = {g.w - 420.0, 28, 110, 34};
    refresh = {g.w - 290.0, 28, 120, 34};
    out = {g.w - 160.0, 28, 120, 34};
  } else {
    // Three equal buttons between margins of 24 with gaps of 8. At width 400 each is 112 wide and
    // they start at 24, 144 and 264, the last ending at 376.
    double bw = (g.w - 64) / 3.0;
    back = {24, rows.buttons, bw, 44};
    refresh = {24 + bw + 8, rows.buttons, bw, 44};
    out = {24 + 2 * (bw + 8), rows.buttons, bw, 44};
  }
  // The joining pages cover the whole window: nothing under them takes a click.
  bool covered = pick || zones || areas || old || lb || boardsPop;
  // Tests busy and covered instead of free(), so signing out stays possible under the information
  // sheet, which free() would count as a pop-up.
  if (button(dst, out, lang::T("scene_worlds.sign_out"), !busy && !covered)) {
    g.signOut();
    return kit.endFrame();
  }
  rect mail = wide ? rect{g.w - 100.0, 70, 60, 40} : rect{g.w - 84.0, rows.title, 60, 40};
  if (mailButton(g, dst, free() && !covered, mail.x, mail.y, mail.w, mail.h)) {
    openMailboxScene(g, [](Game& g) { g.setScene(newWorldsScene(g)); });
    return kit.endFrame();
  }
  if (button(dst, back, lang::T("scene_worlds.back"), free())) {
    if (openHomeScene) openHomeScene(g);
    return kit.endFrame();
  }
  if (button(dst, refresh, lang::T("scene_worlds.refresh"), !loading && !busy && !covered)) reload(g);
  drawVoid(g, dst);
  // The card's buttons may have set another scene; the rest of the frame would then draw and take
  // clicks for a scene that is no longer current.
  if (g.current.get() != this) return kit.endFrame();
  std::string title = lang::T("scene_worlds.choose_a_world");
  drawText(dst, title, (g.w - textWidth(title, 22)) / 2, rows.choose, 22, colText);
  auto centred = [&](const std::string& s) { drawText(dst, s, (g.w - textWidth(s, 16)) / 2, rows.cards + 20, 16, colDim); };
  if (loading)
    centred(lang::T("scene_worlds.loading_the_worlds"));
  else if (worlds.empty() && status.empty())
    centred(lang::T("scene_worlds.this_server_has_no_worlds_yet"));
  // The cards (and on a narrow window the old worlds button under them)
  // scroll inside the list's view: drawn clipped to it, and a click outside
  // it reaches none of them.
  scrollList(g);
  rect view = listView(g);
  Image list = subImg(dst, {int(view.x), int(view.y), int(view.x + view.w), int(view.y + view.h)});
  // The list is clipped only in what it shows, so a card scrolled out of view could still take a
  // click on the header. The click is switched off while the list is drawn and put back
  // afterwards.
  const bool clickOutside = pendingClick.ok && !view.has(pendingClick.x, pendingClick.y);
  if (clickOutside) pendingClick.ok = false;
  auto restoreClick = [&] {
    if (clickOutside) pendingClick.ok = true;
  };
  drawCards(g, list);
  if (g.current.get() != this) return kit.endFrame();
  auto oldWorldsButton = [&](Image& into, rect b) {
    kit.note(lang::Of("View old worlds"), b);
    if (button(into, b, lang::Of("View old worlds"), free())) {
      // Uses up the click, since the pop-up opened here is drawn later in this same frame and
      // would otherwise receive it too.
      pendingClick.ok = false;
      openOldWorlds(g);
    }
  };
  const bool oldButton = !areas && !old && !lb && !boardsPop;
  if (oldButton && !wide) {
    // With no worlds a rectangle of height 0 stands in for the last card. Its y is 14 too high on
    // purpose, so that adding the gap of 14 puts the button exactly where the first card would be.
    rect last = worlds.empty() ? rect{0, rows.cards - 14 - listScroll, 0, 0} : cardRect(g, worlds.size() - 1);
    oldWorldsButton(list, {24, last.y + last.h + 14, g.w - 48.0, 40});
  }
  // Must come before anything drawn outside the list: the wide window's old worlds button and the
  // pop-ups need the click that was held back.
  restoreClick();
  drawScrollBar(dst, view, listScroll, listHeight(g), view.h);
  if (oldButton && wide) oldWorldsButton(dst, {40, rows.choose - 8, 170, 34});
  if (areas) {
    // The copy keeps the screen alive if its own draw drops it from the scene. Nothing else is
    // drawn over it, neither status line nor pop-ups.
    auto a = areas;
    a->draw(g, dst);
    return kit.endFrame();
  }
  drawBadgeTip(dst);
  if (!status.empty())
    drawText(dst, status, (g.w - textWidth(status, 15)) / 2, g.h - 60, 15, statusBad ? colBad : colDim);
  if (drawPopUps(g, dst)) return kit.endFrame();
  // When several are set, the zone picker wins over the race picker and that one over the sheet,
  // which matches the order in which Escape closes them.
  if (zones)
    drawZonePicker(g, dst);
  else if (pick)
    drawRacePicker(g, dst);
  else if (about)
    drawAbout(g, dst);
  else if (rulesPop)
    drawAboutRules(g, dst, rulesPop);
  kit.endFrame();
}

}  // namespace qm::desk
