// The order path of the play scene: orders out, results back. Completions
// are filed in game::Orders, which calls each exactly once (the result, a
// failed send, the link's end, or no answer in time); the filed completion
// hands itself to the UI thread, so panels only ever see results there. An
// order not answered in time is reported late, not failed: the server may
// still carry it out, and its answer, when it comes, reaches the log and the
// player record all the same.
#include <nlohmann/json.hpp>

#include "core/game/conn.h"
#include "core/game/orders.h"
#include "core/game/result.h"
#include "internal/desk/shell/problem.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/orders.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using namespace std::chrono_literals;

const std::set<std::string, std::less<>> readOnlyOrders = {
    "quests",        "world_events",  "world_event_boards", "minimap",        "inventory",      "keeper_info",
    "entity",        "profile",       "reports",            "report_context", "notice_read",    "notice_log",
    "market_browse", "market_info",   "market_log",         "market_worth",   "loyalty_info",   "terrain_info",
    "relocate_check", "move_options", "combat_sim",         "apoc_state",     "invasion_state", "hill_state",
    "pool_state",    "settler_zones", "settler_areas",      "welcome",        "online",         "relations",
    "event_rewards", "marker",        "goto",               "name_styles",    "chat_names",
    "attack_check"};

orderSender sendOrder = [](game::Conn& c, const game::Ctx& ctx, int64_t id, std::string_view op,
                           const nlohmann::json& fields) { return c.Command(ctx, id, op, fields); };
std::chrono::milliseconds orderSendWait = game::SendTimeout;
std::chrono::milliseconds orderAnswerWait = game::OrderTimeout;

namespace {

constexpr auto notConnectedAfter = 20s;

// The completion of an order that had no answer in time (the order path's
// own time-out, never a server's refusal: those carry their own codes).
bool lateMark(const game::Result& r) { return !r.OK && r.Error == game::CodeNoAnswer && r.Data.empty(); }

// Fields that cannot travel as an order's own: not an object, or holding
// the order's "id" or "op", which would take the answer away from it.
const game::ErrId* badFields(const nlohmann::json& fields) {
  if (fields.is_null()) return nullptr;
  if (!fields.is_object()) return &game::ErrBadFields;
  if (fields.contains("id") || fields.contains("op")) return &game::ErrReservedField;
  return nullptr;
}

}  // namespace

void playScene::sendStarted() {
  std::lock_guard lk(sendsMu_);
  ++sends_;
}

void playScene::sendEnded() {
  {
    std::lock_guard lk(sendsMu_);
    --sends_;
  }
  sendsCv_.notify_all();
}

void playScene::waitSends(std::chrono::milliseconds limit) {
  std::unique_lock lk(sendsMu_);
  sendsCv_.wait_for(lk, limit, [this] { return sends_ == 0; });
}

void playScene::command(std::string_view opName, const nlohmann::json& fields,
                        std::function<void(const game::Result&)> done) {
  const std::string op(opName);
  // Every way out goes through this wrapper, so that local failures are
  // logged like the server's refusals.
  auto wrapped = [op, done = std::move(done)](const game::Result& r) {
    if (lateMark(r))
      logOnce("late:" + op, "order not answered yet: %s (id %d): its answer is still taken when it comes", op, r.ID);
    else if (!r.OK)
      logOnce("order:" + op + ":" + r.Error, "order failed: %s: %s %q", op, r.Error, r.Message);
    if (done) done(r);
  };

  // In normal play a missing connection counts as a link that is down.
  if (linkIsDown().first) {
    postUI([wrapped, msg = lang::Text("actions.the_connection_was_lost")] {
      wrapped(game::localFailure(0, game::CodeConnectionLost, msg));
    });
    return;
  }
  std::shared_ptr<game::Conn> c;
  {
    std::lock_guard lk(mu);
    c = conn;
  }
  if (!c && !sendFn) {
    postUI([wrapped, msg = lang::Text("actions.not_connected_to_the_game_yet_2")] {
      wrapped(game::localFailure(0, game::CodeNotConnected, msg));
    });
    if (born == playClock::time_point{} || playClock::now() - born > notConnectedAfter)
      sayBad(lang::Text("actions.not_connected_to_the_game_yet"));
    return;
  }
  if (const game::ErrId* bad = badFields(fields)) {
    // A panel's mistake, not the link's: the order fails alone.
    game::Result r = game::localFailure(0, game::CodeNotSent, lang::Text("actions.the_order_could_not_be_sent"));
    r.Detail = nlohmann::json(bad->text).dump();
    logOnce("send:" + op, "order could not be sent: %s: %v", op, bad->text);
    postUI([wrapped, r] { wrapped(r); });
    return;
  }

  const int64_t id = ++cmdSeq;
  opOf[id] = op;
  Game* gp = g;
  std::weak_ptr<int> alive = life_;
  playScene* self = this;
  // An order the server does not answer in time completes as late, so that
  // a panel waiting on it (a busy flag) is never stuck; its op stays filed
  // for the answer that may still come.
  pending->file(id, orderAnswerWait, [gp, alive, self, wrapped](const game::Result& got) {
    auto deliver = [alive, self, wrapped, r = got]() mutable {
      if (!alive.lock()) return;
      if (lateMark(r))
        r.Message = lang::Text("actions.the_answer_is_late");
      else
        self->opOf.erase(r.ID);
      wrapped(r);
    };
    if (gp) gp->post(deliver);
  });

  if (sendFn) {
    sendFn(id, op, fields);
    return;
  }
  sendStarted();
  // The send keeps the connection it was given, even if the link replaces
  // it meanwhile; it ends with its own deadline rather than the scene's, so
  // that the report sent while the scene closes still goes out.
  const bool started = spawn([this, c, id, op, fields = nlohmann::json(fields)](std::stop_token) {
    auto sent = sendOrder(*c, game::Ctx::withTimeout(orderSendWait), id, op, fields);
    if (!sent) {
      const std::string why = sent.error().text();
      logOnce("send:" + op, "order could not be sent: %s: %v", op, why);
      // The order's own failure, then the toast, then the link's end: the
      // order completes once, with the failed send rather than the loss, and
      // the toast with the reason stays whatever the panel shows for it.
      const std::string text = lang::T("actions.the_order_could_not_be_sent_s", why);
      game::Result r = game::localFailure(id, game::CodeNotSent, text);
      r.Detail = nlohmann::json(why).dump();
      pending->resolve(r);
      postUI([this, text] { sayBad(text); });
      linkBroken();
    }
    sendEnded();
  });
  if (!started) {
    sendEnded();
    pending->fail(id, game::CodeNotSent, lang::Text("actions.the_order_could_not_be_sent"));
  }
}

void playScene::onResult(const std::string& raw) {
  game::Result r;
  if (!game::ParseResult(raw, r)) return;
  if (r.ID >= chunkIDBase) {
    // Chunk requests file no completion: their data comes as chunk
    // messages, and only a refusal needs handling.
    if (!r.OK) chunkRefused(r.Error);
    return;
  }
  if (!r.OK && r.Error == "challenge_required" && !botBusy && !(dlg && dlg->botCheck)) {
    if (playHook.botFetch) playHook.botFetch(*this, "");
    else botFetch("");
  }
  std::string op;
  if (auto it = opOf.find(r.ID); it != opOf.end()) op = it->second;
  const bool changes = r.OK && !op.empty() && !readOnlyOrders.contains(op);
  if (!pending->resolve(r)) {
    // Nothing waits: an id never sent or answered already calls nothing. The
    // answer of an order reported late still counts: logged like any answer,
    // and a change to the world refreshes the player and the quests.
    if (op.empty()) return;
    opOf.erase(r.ID);
    if (r.OK)
      logOnce("answer:" + op, "order answered late: %s (id %d)", op, r.ID);
    else
      logOnce("order:" + op + ":" + r.Error, "order failed: %s: %s %q", op, r.Error, r.Message);
    if (!changes) return;
    refreshMe();
  }
  if (changes && playHook.questsSoon) playHook.questsSoon(*this);
}

void playScene::refreshMe() {
  std::shared_ptr<game::Conn> c;
  {
    std::lock_guard lk(mu);
    c = conn;
  }
  if (!c) return;
  spawn([c](std::stop_token st) { (void)c->RequestMe(game::Ctx::withTimeout(orderSendWait, st)); });
}

void playScene::say(std::string_view text) {
  std::string t = lang::IsMobile() ? lang::mouseToFinger(text) : std::string(text);
  toast = {std::move(t), false, playClock::now() + 6s};
}

void playScene::sayBad(std::string_view text) {
  std::string t = lang::IsMobile() ? lang::mouseToFinger(text) : std::string(text);
  logOnce("bad:" + t, "problem shown to the player: %q", t);
  toast = {std::move(t), true, playClock::now() + 8s};
}

void playScene::failPending() {
  // These orders went out (a failed send completes its order at once): the
  // world may have carried them out. Say so rather than that they failed,
  // since doing one again could spend twice; the new connection reads the
  // player and the map afresh before another order can go.
  pending->failAll(game::CodeConnectionLost, lang::Text("actions.the_connection_was_lost_before_the_answer"));
}

std::function<void(const game::Result&)> playScene::afterOrder(std::string text, int64_t entity) {
  return [this, text = std::move(text), entity](const game::Result& r) {
    if (!r.OK) {
      sayBad(game::Sentence(r));
      return;
    }
    say(text);
    refreshMe();
    if (entity != 0 && playHook.queueStale) playHook.queueStale(*this, entity);
  };
}

}  // namespace qm::desk
