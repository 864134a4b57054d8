// The play scene's link to the world server: one session after another
// (who-am-I, ticket, websocket, reading) with a back-off between them, the
// keepalive, the link's up/down state, the probe, and the overlay that
// covers the map while the link is down.
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/netretry/saturate.h"
#include "core/game/map.h"
#include "core/game/orders.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/shell/problem.h"
#include "internal/desk/start/home.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using namespace std::chrono_literals;

// The session and the probe reach the server through these replaceable function variables, not
// through the game functions directly.
whoAmIFunc gameWhoAmI = [](const game::Ctx& ctx, std::string_view token, std::string_view world) {
  return game::WhoAmI(ctx, token, world);
};
connectFunc gameConnect = [](const game::Ctx& ctx, std::string_view token, game::QueueFunc queue,
                             std::string_view world) { return game::Connect(ctx, token, std::move(queue), world); };
std::function<std::chrono::milliseconds(int)> linkBackoff = linkBackoffTable;
std::function<void(Game&)> leavePlay = [](Game& g) { openHome(g); };

namespace {

constexpr auto whoAmITimeout = 30s;
// Far longer than the other limits because the connect call also takes the queue callback, and a
// wait for a place counts against this time.
constexpr auto connectTimeout = 20min;
constexpr auto keepaliveEvery = 3s;
constexpr auto keepaliveTimeout = 5s;
constexpr auto probeTimeout = 6s;
constexpr auto viewEvery = 4s;
constexpr auto exitAfter = 3s;

// A default time point means "not set"; for linkSince that reads as "the link is not marked down".
bool isZero(playClock::time_point t) { return t == playClock::time_point{}; }

}  // namespace

// Out-of-range attempts are clamped: a negative one waits 500 ms, and the fourth and later ones
// wait 3 s.
std::chrono::milliseconds linkBackoffTable(int attempt) {
  static constexpr std::chrono::milliseconds table[] = {500ms, 1000ms, 2000ms, 3000ms};
  if (attempt < 0) attempt = 0;
  return table[std::min(attempt, 3)];
}

// Returns (retry, signed out). A 401 ends the sign-in, a 404 is final, and a 503 is tried again.
// Failures without an API answer, such as a dropped network, are retried unless the URL itself was
// refused as insecure.
std::pair<bool, bool> linkRetryable(const game::Failure& err) {
  if (const game::Error* e = err.api()) {
    if (e->Status == 401) return {false, true};
    if (e->Status == 408 || e->Status == 425 || e->Status == 429 || e->Status >= 500) return {true, false};
    return {false, false};
  }
  if (err.is(game::ErrInsecureURL)) return {false, false};
  return {true, false};
}

std::string queueStatus(int64_t position, int64_t etaSeconds) {
  if (position <= 0) return lang::Text("link.the_game_is_full_and_the");
  if (etaSeconds < 60) return lang::T("link.the_game_is_very_busy_you_2", position, etaSeconds);
  // Adding 30 before dividing rounds to the nearest minute, so 89 s shows 1 and 90 s shows 2. The
  // saturating add keeps a huge estimate from wrapping to a negative number.
  return lang::T("link.the_game_is_very_busy_you", position, netretry::addSat<int64_t>(etaSeconds, 30) / 60);
}

// ---- the loop ----

void playScene::run(std::stop_token st) {
  // Counts the failed tries since the last session that connected; it picks the next wait.
  int attempt = 0;
  for (;;) {
    auto [retry, connected] = session(st);
    // Checked before the retry answer, because a replaced session also reports "no retry" and
    // would otherwise end here without signing the account out.
    if (replaced.load()) {
      linkUp();
      postUI([this] {
        close();
        Game& gm = *g;
        gm.signOut();
        gm.note = lang::Text("link.this_account_signed_in_on_another");
      });
      return;
    }
    if (st.stop_requested() || !retry) return;
    linkDown();
    // A session that did connect starts the back-off over, so its first retry waits
    // linkBackoff(0), while a run of failed dials waits longer each time up to the table's end.
    if (connected) attempt = 0;
    if (!sleepFor(linkBackoff(attempt))) return;
    ++attempt;
  }
}

// Runs one connection from sign-in check to close and returns (retry, connected). It blocks its
// thread for as long as the link lives, so anything touching the scene's UI state is posted to the
// UI thread.
std::pair<bool, bool> playScene::session(std::stop_token st) {
  auto failed = [&](const game::Failure& f) -> std::pair<bool, bool> {
    // A stop makes the running calls fail too; that is no refusal, so nothing is shown for it.
    if (st.stop_requested()) return {false, false};
    auto [retry, signedOut] = linkRetryable(f);
    if (!retry) refused(f, signedOut);
    return {retry, false};
  };

  auto who = gameWhoAmI(game::Ctx::withTimeout(whoAmITimeout, st), token, w.URL);
  if (!who) return failed(who.error());
  // If the player can't be parsed, the previous one stays. A new object is swapped in under the
  // lock instead of changing the old one, so a reader still holding the old pointer sees
  // consistent data.
  if (auto p = game::ParsePlayer(who->Player)) {
    std::lock_guard lk(mu);
    me = std::make_shared<game::Player>(std::move(*p));
  }

  auto queue = [this](int64_t position, int64_t eta) { setStatus(queueStatus(position, eta), false); };
  auto dialed = gameConnect(game::Ctx::withTimeout(connectTimeout, st), token, queue, w.URL);
  if (!dialed) return failed(dialed.error());
  std::shared_ptr<game::Conn> c = *dialed;
  {
    // Published before linkUp: with linkSince cleared and conn still empty, linkIsDown would fall
    // back to born and report the world as never reached. The local c keeps the connection alive
    // after linkDown drops the shared one.
    std::lock_guard lk(mu);
    conn = c;
  }
  linkUp();
  setStatus(lang::Text("link.connected"), false);
  // The new connection starts from an empty chunk store; the server sends
  // what the next planning pass asks for. A pass may already have asked on
  // this connection before this runs: what it asked is forgotten too, so
  // chunks of its answer that the clear drops are asked for again.
  postUI([this] {
    m->ClearChunks();
    if (askedChunks) askedChunks->clear();
    haveView = false;
  });
  // Each connection loads the world's rules again.
  startCatalogLoader();

  // The keepalive holds its own reference and ends once this connection is closed. When a request
  // fails it closes the connection itself, which ends the read loop below and lets run dial again.
  spawn([this, c](std::stop_token kst) {
    while (sleepFor(keepaliveEvery)) {
      if (c->closed()) return;
      if (!c->RequestMe(game::Ctx::withTimeout(keepaliveTimeout, kst))) {
        if (!kst.stop_requested()) c->Close();
        return;
      }
    }
  });
  // The result is ignored: if the link is already broken, the read loop finds out.
  if (fullVision) (void)c->SetFullVision(game::Ctx::withTimeout(game::SendTimeout, st), true);

  // Reads have no deadline, since a quiet world is normal; a dead link is ended by the keepalive's
  // close, and a leaving scene by the stop token.
  const game::Ctx readCtx{playClock::time_point::max(), st};
  for (;;) {
    auto msg = c->Read(readCtx);
    if (!msg) {
      if (!st.stop_requested()) {
        if (msg.error().is(game::ErrMessageTooBig)) logLine(msg.error().text());
        setStatus(lang::T("link.connection_lost_s", netProblemOf(msg.error().text(), msg.error().is(game::ErrDeadline))),
                  true);
      }
      break;
    }
    const std::string& type = msg->Type;
    // An empty type has two causes, told apart only for the log. In both cases the message is
    // dropped and reading goes on.
    if (type.empty() && jsontext::TooDeep(msg->Raw)) {
      logOnce("link:deep", "world link: a message of %d bytes from the world server nests deeper than %d levels",
              msg->Raw.size(), jsontext::MaxDepth);
    } else if (type.empty()) {
      logOnce("link:nojson", "world link: a message of %d bytes from the world server is no JSON object",
              msg->Raw.size());
    } else if (type == "me") {
      if (auto p = game::MeMessage(msg->Raw)) {
        std::lock_guard lk(mu);
        me = std::make_shared<game::Player>(std::move(*p));
      }
    } else if (type == "chat" || type == "chat_batch") {
      postUI([this, type, raw = std::move(msg->Raw)] {
        if (onChat) onChat(type, raw);
        else slot(playHook.chatPushed, *this, type, raw);
      });
    } else if (type == "result") {
      game::Result r;
      // Parsed before the raw text is moved into the posted call. The flag does not leave the
      // loop; it takes effect when the connection ends, where it forbids a retry.
      if (game::ParseResult(msg->Raw, r) && !r.OK && r.Error == "replaced") replaced.store(true);
      postUI([this, raw = std::move(msg->Raw)] { onResult(raw); });
    } else if (auto applied = m->Apply(type, msg->Raw); !applied) {
      // A failed message costs only itself; the session stays open, and the log key is per type.
      logOnce("apply:" + type, "world message %q could not be applied: %s", type, applied.error().text());
    } else if (*applied && type == "snapshot") {
      // The next frame shows what it holds: their pictures are decoded aside
      // meanwhile (the model is walked here, off the UI thread).
      postUI([this, asks = modelPictureAsks(*m)] { decodePicturesAside(*this, asks); });
    }
  }
  c->Close();
  return {!st.stop_requested() && !replaced.load(), true};
}

// ---- the link's state ----

std::pair<bool, playClock::time_point> playScene::linkIsDown() const {
  std::lock_guard lk(mu);
  // A set linkSince means the link was marked down. Otherwise a scene with no connection and no
  // substitute send functions counts as down since it was born.
  if (!isZero(linkSince)) return {true, linkSince};
  if (!conn && !sendFn && !restFn && !isZero(born)) return {true, born};
  return {false, {}};
}

playClock::time_point playScene::linkSinceOrZero() const {
  std::lock_guard lk(mu);
  return linkSince;
}

void playScene::linkDown() {
  bool just = false;
  {
    std::lock_guard lk(mu);
    // Only the first call of an outage sets the time, so failed retries neither restart the
    // overlay's clock nor log and fail the pending orders again.
    if (isZero(linkSince)) {
      linkSince = playClock::now();
      just = true;
    }
    conn.reset();
  }
  if (!just) return;
  logLine("connection lost to the world");
  postUI([this] { failPending(); });
}

void playScene::linkUp() {
  int64_t secs = 0;
  {
    std::lock_guard lk(mu);
    // Does nothing when the link was not marked down, so it can be called on every connect.
    if (isZero(linkSince)) return;
    secs = std::chrono::duration_cast<std::chrono::seconds>(playClock::now() - linkSince).count();
    linkSince = {};
  }
  // The log is written after the scene's lock is let go: a slow log must not
  // hold up the UI thread, which takes that lock every frame.
  logf("connection to the world is back after %d s", secs);
}

void playScene::linkBroken() {
  std::shared_ptr<game::Conn> c;
  {
    // Copies the pointer and closes outside the lock, so a slow close can't block others waiting
    // for it.
    std::lock_guard lk(mu);
    c = conn;
  }
  if (c) c->Close();
}

void playScene::probeLink() {
  if (sendFn || restFn) return;
  bool idle = false;
  // Lets one probe run at a time; later calls return until the flag is cleared.
  if (!probing.compare_exchange_strong(idle, true)) return;
  const bool started = spawn([this](std::stop_token st) {
    auto who = gameWhoAmI(game::Ctx::withTimeout(probeTimeout, st), token, w.URL);
    // Only a retryable failure breaks the link. An answer such as 401 proves the server was
    // reached, so the connection is left alone.
    if (!who && !st.stop_requested() && linkRetryable(who.error()).first) linkBroken();
    probing.store(false);
  });
  // The task that would clear the flag never ran, so without this no later probe could start.
  if (!started) probing.store(false);
}

void playScene::refused(const game::Failure& err, bool signedOut) {
  // Clears the outage time only. With no connection, linkIsDown still answers from born, so the
  // overlay stays up and shows the status set below.
  linkUp();
  if (signedOut) {
    postUI([this] {
      close();
      Game& gm = *g;
      gm.signOut();
      gm.note = lang::Text("link.your_sign_in_is_no_longer");
    });
    return;
  }
  setStatus(describe(err), true);
}

// ---- the report of the map centre ----

void playScene::sendView(bool forced) {
  // A replaced session has no link left to report on.
  if (!centered || replaced.load() || !player()) return;
  const auto x = int32_t(std::round(cx));
  const auto y = int32_t(std::round(cy));
  if (x < 0 || y < 0) return;
  // An unchanged centre is not sent again even when forced; forcing skips only the four-second
  // spacing below.
  if (viewSent && (*viewSent)[0] == x && (*viewSent)[1] == y) return;
  const auto now = playClock::now();
  if (!forced && now - viewAt < viewEvery) return;
  viewSent = std::array<int32_t, 2>{x, y};
  viewAt = now;
  command("set_view", nlohmann::json{{"x", x}, {"y", y}}, {});
}

// ---- the overlay ----

int spinnerAlpha(int64_t unixMs, int i) {
  // The double modulo keeps times before 1970 in range. The head passes the 12 dots once a second:
  // at 250 ms it is at 3, so dot 3 has alpha 255, dot 2 has 237 and dot 4, the furthest behind,
  // has 57.
  const double head = double(((unixMs % 1000) + 1000) % 1000) / 1000.0 * 12.0;
  const double behind = std::fmod(head - i + 12.0, 12.0);
  return int(255.0 - behind / 12.0 * 215.0);
}

void drawSpinner(Image& dst, std::chrono::system_clock::time_point t, double cx, double cy, double r) {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  for (int i = 0; i < 12; ++i) {
    // The quarter turn back puts dot 0 at the top; as y grows downwards, the dots then run
    // clockwise.
    const double a = 2 * M_PI * i / 12.0 - M_PI / 2;
    const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    fillRect(dst, x - 3, y - 3, 6, 6, RGBA{212, 170, 79, uint8_t(spinnerAlpha(ms, i))});
  }
}

void playScene::drawLink(Game& gm, Image& dst) {
  auto [down, since] = linkIsDown();
  if (!down) return;
  const double W = gm.w, H = gm.h;
  fillRect(dst, 0, 0, W, H, RGBA{0, 0, 0, 192});
  drawSpinner(dst, std::chrono::system_clock::now(), W / 2, H / 2 - 20, 30);

  // linkIsDown returns linkSince itself for a marked outage and born for a first connect, so
  // equality tells which title fits.
  const bool lost = since == linkSinceOrZero();
  const std::string title = lang::Text(lost ? "link.reconnecting" : "link.connecting_to_the_world");
  drawText(dst, title, W / 2 - textWidth(title, 24) / 2, H / 2 - 20 + 52, 24, colGold);

  auto [st, bad] = statusNow();
  // The plain connecting status would only repeat the title.
  if (!st.empty() && st != lang::Text("scene_play.connecting")) {
    const std::string line = fit(st, 14, W - 80);
    const double lw = std::min(textWidth(line, 14), W - 80);
    drawText(dst, line, W / 2 - lw / 2, H / 2 - 20 + 88, 14, bad ? colBad : colDim);
  }

  // The time test comes first, so the button is neither drawn nor clickable during the first three
  // seconds and a short drop doesn't flash it.
  if (playClock::now() - since > exitAfter &&
      buttonColored(dst, rect{W / 2 - 80, H / 2 + 74, 160, 40}, lang::Text("link.exit"), true, colButton,
                    colButtonH)) {
    close();
    leavePlay(gm);
  }
}

}  // namespace qm::desk
