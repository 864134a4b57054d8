// A soak of the whole client under faults: the application object with every
// room installed runs engine frames (its own Update and Draw) against the
// local test peer in this process, through sign-in, the world list, a world
// and its orders of every room, the market and the mailbox, leaving and
// another world, and the staff console's pages, while the peer lags, answers
// late, out of order, twice or never, refuses with server errors and
// unreadable bodies, and drops the world link. At the end every order has
// completed exactly once, the peer took each write at most once (and exactly
// once when the client was told it was done), nothing is left saying
// "Working...", no window is left open, and the client's heap (the peer's
// kept apart) is back within 10 % of where it stood in the first world.
//
// QM_SOAK_MINUTES=N repeats the session until N minutes have passed
// (scripts/soak); without it three sessions run.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "engine/engine.h"
#include "core/auth/client.h"
#include "internal/desk/app/run.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/worlds/worlds.h"
#include "crypto.h"
#include "peer.h"
#include "platform/testing_files.h"
#include "world/server.h"

// The sanitizer allocator's count and hooks, when the program runs under it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
extern "C" size_t __asan_get_alloc_stack(void* addr, void** trace, size_t size, int* thread_id) __attribute__((weak));
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* fmt, char* out, size_t size) __attribute__((weak));

namespace {

// ---- Whose heap ----
// The peer runs in this process, so the allocator's count holds the peer's
// records too (its chat, its sessions, its mail). Under the sanitizer
// allocator every allocation and release passes hooks: those made on the
// peer's threads (which its thread hook marks) are kept in a table of their
// own, so that the peer's bytes in use are known wherever they are released,
// and the client's figure is the rest. With QM_SOAK_HEAP_TRACE=1 the
// client's allocations are kept too, with the session that made them, and
// the run ends with the places that made what later sessions left standing.
namespace heapbook {

thread_local bool peerThread = false;
std::atomic<bool> on{false};
bool tracing = false;
std::atomic<int> generation{0};
std::atomic_flag lock = ATOMIC_FLAG_INIT;
struct slot {
  uintptr_t p;
  size_t n;
  int gen;  // -1: the peer's; else the client's session that made it
};
slot* table = nullptr;  // open addressing, linear probing; mapped, not allocated
size_t cap = 0, used = 0;
int64_t peerBytes = 0;
// A count of the table's entries by another hash of their address, read
// without the lock: a release whose count is zero is none of the table's,
// so the client's own releases cost a load, not a lock and a search.
constexpr int kFilterBits = 24;
std::atomic<uint8_t> filter[size_t{1} << kFilterBits];
size_t sieve(uintptr_t p) { return static_cast<size_t>(((p >> 4) * 0xC2B2AE3D27D4EB4Full) >> (64 - kFilterBits)); }

struct guard {
  guard() {
    while (lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~guard() { lock.clear(std::memory_order_release); }
};

size_t home(uintptr_t p) { return static_cast<size_t>(((p >> 4) * 0x9E3779B97F4A7C15ull) >> 20) & (cap - 1); }

// Stores an entry; true when its address was not in the table.
bool place(uintptr_t p, size_t n, int gen) {
  size_t i = home(p);
  while (table[i].p && table[i].p != p) i = (i + 1) & (cap - 1);
  const bool fresh = !table[i].p;
  if (fresh) ++used;
  table[i] = {p, n, gen};
  return fresh;
}
void grow() {
  slot* old = table;
  const size_t oldCap = cap;
  cap = cap ? cap * 2 : (size_t{1} << 20);
  void* m = mmap(nullptr, cap * sizeof(slot), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) std::abort();
  table = static_cast<slot*>(m);
  used = 0;
  for (size_t i = 0; i < oldCap; ++i)
    if (old[i].p) place(old[i].p, old[i].n, old[i].gen);
  if (old) munmap(old, oldCap * sizeof(slot));
}
void put(uintptr_t p, size_t n, int gen) {
  if ((used + 1) * 2 > cap) grow();
  if (!place(p, n, gen)) return;
  auto& f = filter[sieve(p)];
  if (const uint8_t c = f.load(std::memory_order_relaxed); c < 255) f.store(c + 1, std::memory_order_relaxed);
}
// Removes p (backward shift, so no tombstones); its entry, or none.
std::optional<slot> take(uintptr_t p) {
  if (!cap) return std::nullopt;
  size_t i = home(p);
  while (table[i].p && table[i].p != p) i = (i + 1) & (cap - 1);
  if (!table[i].p) return std::nullopt;
  const slot got = table[i];
  for (size_t j = (i + 1) & (cap - 1); table[j].p; j = (j + 1) & (cap - 1)) {
    const size_t k = home(table[j].p);
    if ((j > i && (k <= i || k > j)) || (j < i && k <= i && k > j)) {
      table[i] = table[j];
      i = j;
    }
  }
  table[i].p = 0;
  --used;
  auto& f = filter[sieve(p)];
  if (const uint8_t c = f.load(std::memory_order_relaxed); c < 255) f.store(c - 1, std::memory_order_relaxed);
  return got;
}

void onMalloc(const volatile void* p, size_t n) {
  if (!on.load(std::memory_order_relaxed) || !p) return;
  if (!peerThread && !tracing) return;
  guard g;
  put(reinterpret_cast<uintptr_t>(p), n, peerThread ? -1 : generation.load(std::memory_order_relaxed));
  if (peerThread) peerBytes += static_cast<int64_t>(n);
}
void onFree(const volatile void* p) {
  if (!on.load(std::memory_order_relaxed) || !p) return;
  if (filter[sieve(reinterpret_cast<uintptr_t>(p))].load(std::memory_order_relaxed) == 0) return;
  guard g;
  if (auto s = take(reinterpret_cast<uintptr_t>(p)); s && s->gen < 0) peerBytes -= static_cast<int64_t>(s->n);
}

// Installs the hooks once and starts an empty book; false where the
// allocator has none.
bool install() {
  if (table) {
    munmap(table, cap * sizeof(slot));
    table = nullptr;
  }
  cap = used = 0;
  peerBytes = 0;
  for (auto& f : filter) f.store(0, std::memory_order_relaxed);
  static const bool ok = [] {
    if (!__sanitizer_install_malloc_and_free_hooks) return false;
    tracing = std::getenv("QM_SOAK_HEAP_TRACE") != nullptr;
    return __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  }();
  if (ok) on = true;
  return ok;
}

int64_t peer() {
  guard g;
  return peerBytes;
}

// Stops the book (the table stays for a report) and forgets the peer's count.
void stop() {
  on = false;
  guard g;  // waits for a hook under way
}

// The client's allocations made in sessions [from, to] and standing now,
// grouped by where they were made, the largest groups first.
void report(int from, int to) {
  if (!tracing || !__asan_get_alloc_stack || !__sanitizer_symbolize_pc) return;
  stop();
  struct group {
    size_t bytes = 0, count = 0;
  };
  std::map<std::vector<void*>, group> groups;
  size_t total = 0;
  for (size_t i = 0; i < cap; ++i) {
    const slot s = table[i];
    if (!s.p || s.gen < from || s.gen > to) continue;
    void* pcs[12];
    int tid = 0;
    const size_t n = __asan_get_alloc_stack(reinterpret_cast<void*>(s.p), pcs, 12, &tid);
    auto& gr = groups[std::vector<void*>(pcs, pcs + n)];
    gr.bytes += s.n;
    ++gr.count;
    total += s.n;
  }
  std::vector<std::pair<std::vector<void*>, group>> byBytes(groups.begin(), groups.end());
  std::sort(byBytes.begin(), byBytes.end(), [](auto& a, auto& b) { return a.second.bytes > b.second.bytes; });
  std::printf("soak: %zu bytes made by the client in sessions %d to %d still stand\n", total, from, to);
  for (size_t k = 0; k < byBytes.size() && k < 40; ++k) {
    std::printf("  %zu bytes in %zu blocks\n", byBytes[k].second.bytes, byBytes[k].second.count);
    int shown = 0;
    for (void* pc : byBytes[k].first) {
      char line[512];
      __sanitizer_symbolize_pc(pc, "%F %L", line, sizeof line);
      // The project's frames tell where; the library's in between do not.
      const std::string_view l(line);
      if (shown == 5 || l.find("/usr/include/") != l.npos || l.find("libsanitizer") != l.npos) continue;
      std::printf("    %s\n", line);
      if (l.find(".cpp:") != l.npos) ++shown;  // a library's frames do not count
    }
  }
}

}  // namespace heapbook

using namespace std::chrono_literals;
using nlohmann::json;
namespace desk = qm::desk;
namespace game = qm::game;

constexpr const char* kPassword = "correct horse battery staple";
// The peer's super administrator, who signs in with an authenticator code.
constexpr const char* kSigridPassword = "sigrid signs twice";
constexpr const char* kSigridSecret = "2GTBIKUHEZBEGJXGF7SDHDZCQSKXDXXK";

// Bytes in use on the heap: the sanitizer allocator's own count when it
// replaces malloc, else glibc's arena figures.
size_t heapInUse() {
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}
// The client's share: all of it less what the peer's threads hold (where
// the hooks tell them apart).
size_t clientHeap() { return heapInUse() - static_cast<size_t>(std::max<int64_t>(0, heapbook::peer())); }

// The engine's frame around the application object, as the run's loop has it.
struct frameHost : qm::engine::Game {
  desk::Game& g;
  explicit frameHost(desk::Game& game) : g(game) {}
  std::pair<int, int> layout(int w, int h) override { return g.Layout(w, h); }
  std::expected<void, std::string> update() override { return g.Update(); }
  void draw(qm::engine::Image& screen) override { g.Draw(screen); }
};

// One order the session sent: its completions and what they said.
struct sentOrder {
  std::string op;
  std::string text;  // the chat line of a write, else empty
  int calls = 0;
  game::Result last;
  bool leftWith = false;  // in flight when its world was left
};

struct figures {
  int sessions = 0, orders = 0, faults = 0, frames = 0;
  size_t heapWarm = 0, heapFirst = 0, heapLast = 0;  // the client's
  int64_t peerFirst = 0, peerLast = 0;
};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qm::platform::testing::freshDir("qm-soak-", "session");
    qm::peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    o.worldPort = 0;
    booked_ = heapbook::install();
    o.onThread = [] { heapbook::peerThread = true; };
    peer_ = std::make_unique<qm::peer::Peer>(o);
    // What the peer loads at its start is the peer's too.
    heapbook::peerThread = true;
    const int port = peer_->start(0);
    heapbook::peerThread = false;
    ASSERT_NE(port, 0) << peer_->error();
    world_ = peer_->world();
    ASSERT_NE(world_, nullptr);
    ctl_ = std::make_unique<httplib::Client>("127.0.0.1", peer_->port());
    ctl_->set_read_timeout(10);

    auto r = qm::engine::init();
    ASSERT_TRUE(r.has_value()) << r.error();
    desk::Config cfg;
    cfg.Server = "http://127.0.0.1:" + std::to_string(peer_->port());
    cfg.StateDir = (dir_ / "state").string();
    cfg.NoUpdate = true;
    auto made = desk::newGame(cfg);
    ASSERT_TRUE(made) << made.error();
    g_ = std::move(*made);
    host_ = std::make_unique<frameHost>(*g_);

    // Reconnections wait a twentieth of their usual time, so that a dropped
    // link comes back within the session.
    savedBackoff_ = desk::linkBackoff;
    desk::linkBackoff = [](int attempt) { return desk::linkBackoffTable(attempt) / 20; };
  }
  void TearDown() override {
    if (g_) {
      g_->current.reset();
      g_->retired.clear();
      while (auto f = g_->events->take()) f();
    }
    host_.reset();
    g_.reset();
    desk::linkBackoff = savedBackoff_;
    heapbook::stop();
    if (peer_) peer_->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Engine frames until done() holds; false on time-out.
  bool frames(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto r = qm::engine::stepFrame(*host_);
      EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
      if (!r) return false;
      ++fig_.frames;
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(8ms);
    }
  }
  void framesFor(std::chrono::milliseconds d) { frames([] { return false; }, d); }

  template <class S>
  S* as() {
    return dynamic_cast<S*>(g_->current.get());
  }
  void script(const json& s) {
    auto r = ctl_->Post("/__peer/script", s.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    ++fig_.faults;
  }
  void clearScripts() { ctl_->Delete("/__peer/script"); }

  // The sign-in screen, filled and sent as a person would; the login
  // server answers late.
  void signIn() {
    ASSERT_NE(desk::signInScene, nullptr);
    g_->setScene(desk::signInScene(*g_));
    ASSERT_TRUE(frames([&] { return as<desk::loginScene>() != nullptr; }));
    framesFor(50ms);
    script({{"path", "/api/login"}, {"answer", "stall"}, {"delay_ms", 300}});
    desk::kit.setValue(desk::loginUserID, "ada");
    desk::kit.setValue(desk::loginPassID, kPassword);
    as<desk::loginScene>()->submit(*g_);
    ASSERT_TRUE(frames([&] {
      auto* h = as<desk::homeScene>();
      return h && !h->loading && g_->me.ID != 0;
    })) << g_->current->typeName();
  }

  // The world list (its first load refused by a busy server, then a late
  // answer), then the world with this id: its information sheet passed and,
  // where the account does not play yet, joined as race 1.
  desk::playScene* enterWorld(const std::string& id) {
    g_->setScene(desk::newWorldsScene(*g_));
    desk::worldsScene* ws = nullptr;
    const bool listed = frames([&] {
      ws = as<desk::worldsScene>();
      return ws && !ws->loading && !ws->worlds.empty();
    });
    EXPECT_TRUE(listed) << (ws ? ws->status : "no world list");
    if (!listed) return nullptr;
    const game::World* w = nullptr;
    for (const auto& x : ws->worlds)
      if (x.ID == id) w = &x;
    EXPECT_NE(w, nullptr) << id;
    if (!w) return nullptr;
    const game::World want = *w;
    ws->choose(*g_, want);
    desk::playScene* p = nullptr;
    bool joined = false;
    int tries = 1;
    const auto asked = std::chrono::steady_clock::now();
    const bool in = frames([&] {
      // Answers kept back are sent, newest first, a little later.
      if (world_->heldRoutes() > 0 && std::chrono::steady_clock::now() - asked > 300ms) world_->releaseRoutes();
      if (auto* s = as<desk::worldsScene>()) {
        if (s->about) s->continueAbout(*g_);
        if (s->pick && !joined) {
          joined = true;
          game::World pick = *s->pick;
          s->join(*g_, pick, 1, 0);
        }
        // A refused try shows its reason; the person tries again.
        if (!s->busy && s->statusBad && !s->pick && !s->about && tries < 3) {
          ++tries;
          s->choose(*g_, want);
        }
      }
      p = as<desk::playScene>();
      return p && !p->linkIsDown().first && p->player() && p->m && p->m->Len() > 0;
    }, 30s);
    auto* left = as<desk::worldsScene>();
    EXPECT_TRUE(in) << "world " << id << ": " << g_->current->typeName()
                    << (p ? " " + p->statusNow().first : std::string())
                    << (left ? " " + left->status : std::string());
    return in ? p : nullptr;
  }

  // A reading order of each room's, as its screens send them.
  // A reading order of each room's, as its screens send them (some refused
  // by the world, which completes them as well).
  static std::vector<std::pair<std::string, json>> roomOrders() {
    return {
        {"pool_state", json::object()},                       // the army
        {"deaths", json::object()},                           // the army
        {"bunker_info", {{"entity", 5001}}},                  // the buildings: not a bunker
        {"queue", {{"entity", 5305}}},                        // the economy
        {"market_log", {{"entity", 5304}}},                   // the economy
        {"loyalty_info", {{"entity", 5001}}},                 // the economy: one's own castle
        {"settler_areas", {{"n", 6}}},                        // the empire
        {"relations", {{"entities", json::array({1202})}}},  // the map
        {"places", json::object()},                           // the map
        {"settler_zones", {{"entity", 5001}}},                // the orders
        {"notice_log", json::object()},                       // the play
        {"profile", {{"to_id", 1001}}},                       // the profile
        {"name_styles", {{"entities", json::array({1001})}}}, // the profile
        {"daily", json::object()},                            // the quests
        {"packs", json::object()},                            // the quests
        {"chat_names", {{"text", "a"}}},                      // the social
        {"welcome", json::object()},                          // the tutorial
    };
  }

  // Sends an order and keeps count of its completions.
  size_t order(desk::playScene& s, const std::string& op, json fields, const std::string& text = "") {
    orders_.push_back(std::make_unique<sentOrder>());
    sentOrder* o = orders_.back().get();
    o->op = op;
    o->text = text;
    if (!text.empty()) fields["text"] = text;
    s.command(op, fields, [o](const game::Result& r) {
      ++o->calls;
      o->last = r;
    });
    ++fig_.orders;
    return orders_.size() - 1;
  }
  bool allDone() {
    for (auto& o : orders_)
      if (o->calls == 0 && !o->leftWith) return false;
    return true;
  }

  // The world's answer with this order id as the peer sent it, if any.
  std::string answerOf(int64_t id) {
    for (auto& t : world_->sent()) {
      json j = json::parse(t, nullptr, false);
      if (j.is_object() && j.value("type", "") == "result" && j.value("id", int64_t{-1}) == id) return t;
    }
    return "";
  }

  // The orders of a visit, of several rooms, under the world's faults: a
  // late answer that comes after later ones, an answer sent twice, a fault
  // in the server's handling, orders never answered until the link drops,
  // a link cut in the middle of orders, and a silent stretch.
  void ordersUnderFaults(desk::playScene& s, int session) {
    const std::string tag = fmt::format("s{}", session);
    int line = 0;
    auto chat = [&] {
      return order(s, "chat", {{"channel", "global"}}, fmt::format("soak {} line {}", tag, ++line));
    };
    // Plain orders first: the economy, the quests, the market, the chat.
    order(s, "workers", json::object());
    order(s, "quests", json::object());
    order(s, "inventory", json::object());
    order(s, "market_info", json::object());
    chat();
    ASSERT_TRUE(frames([&] { return allDone(); })) << "plain orders";

    // A slow server: every message of the world leaves late while a reading
    // order of every room goes out.
    world_->lag(150ms);
    ++fig_.faults;
    const size_t first = orders_.size();
    ASSERT_GT(first, 0u);
    for (const auto& [op, fields] : roomOrders()) order(s, op, fields);
    chat();
    ASSERT_TRUE(frames([&] { return allDone(); })) << "orders on a slow link";
    world_->lag(0ms);
    int answered = 0;
    for (size_t i = first; i < orders_.size(); ++i) answered += orders_[i]->last.OK;
    EXPECT_GE(answered, static_cast<int>(orders_.size() - first) / 2) << "the rooms' orders were mostly refused";

    // Late and out of order: the quests' answer held back behind later ones.
    world_->holdNext("quests");
    ++fig_.faults;
    order(s, "quests", json::object());
    order(s, "inventory", json::object());
    chat();
    framesFor(100ms);
    world_->releaseHeld();
    ASSERT_TRUE(frames([&] { return allDone(); })) << "held answer";

    // Twice: the last chat answer comes again; it must not complete anything.
    {
      const size_t i = chat();
      ASSERT_TRUE(frames([&] { return allDone(); }));
      const std::string again = answerOf(orders_[i]->last.ID);
      if (!again.empty()) {
        world_->push(again);
        ++fig_.faults;
      }
      framesFor(100ms);
    }

    // Unreadable messages on the link: a cut one, one that is no JSON, a
    // result for no order, and a very long one; the link stays and the
    // next order is answered.
    world_->push(R"({"type":"result","id":)");
    world_->push("<html>not a message</html>");
    world_->push(R"({"type":"result","id":987654321,"ok":true})");
    world_->pushLarge(256 * 1024);
    fig_.faults += 4;
    order(s, "quests", json::object());
    ASSERT_TRUE(frames([&] { return allDone(); })) << "the order after unreadable messages";
    EXPECT_FALSE(s.linkIsDown().first) << s.statusNow().first;

    // A fault in the server's handling of an order.
    world_->throwNext("inventory");
    ++fig_.faults;
    order(s, "inventory", json::object());
    ASSERT_TRUE(frames([&] { return allDone(); })) << "backstopped order";

    // Never answered, then the link drops: the orders fail once, the link
    // comes back.
    world_->ignoreOp("market_info", true);
    ++fig_.faults;
    order(s, "market_info", json::object());
    chat();
    framesFor(150ms);
    world_->killSockets();
    ++fig_.faults;
    world_->ignoreOp("market_info", false);
    ASSERT_TRUE(frames([&] { return allDone(); })) << "orders in flight at the drop";
    ASSERT_TRUE(frames([&] { return !s.linkIsDown().first; }, 30s)) << s.statusNow().first;

    // A silent stretch (the world keeps its answers), ended by a closed link.
    world_->silence(true);
    ++fig_.faults;
    order(s, "quests", json::object());
    chat();
    framesFor(200ms);
    world_->killSockets();
    world_->silence(false);
    ASSERT_TRUE(frames([&] { return allDone(); })) << "orders in the silence";
    ASSERT_TRUE(frames([&] { return !s.linkIsDown().first; }, 30s)) << s.statusNow().first;
  }

  // The world's windows under late and failed answers: the market read
  // while its answer is held back behind later ones, the mailbox refused
  // by a failing server and read again, then a late mailbox page; each
  // window shows what came and closes.
  void windowsUnderFaults(desk::playScene& s) {
    world_->holdNext("market_info");
    ++fig_.faults;
    desk::openMarket(s, 5304);  // ada's market
    order(s, "quests", json::object());
    ASSERT_TRUE(frames([&] { return allDone(); }));
    world_->releaseHeld();
    ASSERT_TRUE(frames([&] {
      auto& m = desk::marketOf(s);
      return m.loaded && !m.busy;
    })) << "the market did not load";
    desk::closeMarket(s);

    world_->refuseRoute("/api/messages", 503, "unavailable", "The service is unavailable.");
    ++fig_.faults;
    desk::panelOf(s).soc.open = true;
    desk::panelOf(s).soc.tab = 1;
    desk::mailOpened(s);
    const uint64_t first = desk::mailOf(s).listSeq;
    framesFor(300ms);
    // A page that is no JSON, then one cut off mid-body; each read again.
    for (const char* fault : {"not_json", "drop"}) {
      ASSERT_TRUE(world_->faultRoute("/api/messages", fault));
      ++fig_.faults;
      desk::mailReload(s);
      framesFor(300ms);
    }
    world_->holdRoute("/api/messages", 1);
    ++fig_.faults;
    desk::mailReload(s);
    ASSERT_TRUE(frames([&] { return world_->heldRoutes() > 0; })) << "the mailbox's page was not asked for again";
    framesFor(150ms);
    world_->releaseRoutes();
    ASSERT_TRUE(frames([&] { return desk::mailOf(s).loaded && desk::mailOf(s).listSeq > first; }))
        << "the mailbox did not load";
    int asked = 0;  // the refused, unreadable, cut and late pages were each asked for
    for (const auto& q : world_->requests())
      if (q.is_object() && q.value("path", "").find("/api/messages") != std::string::npos) ++asked;
    EXPECT_GE(asked, 4) << "the mailbox's faults were not all met";
    desk::panelOf(s).soc.open = false;
    framesFor(50ms);
  }

  // The staff console as the peer's super administrator (signed in with
  // the authenticator's code of a fresh step): every page opened in turn,
  // the console's first calls answered with a gateway's page and a body
  // that is no JSON, a page's answer late; none is left under way, no
  // pop-up stays open, and leaving goes to the home hub.
  void consoleUnderFaults() {
    // A step of its own for each sign-in, as the code of a step is taken once.
    auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", 30000}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
    qm::auth::Client c;
    c.BaseURL = "http://127.0.0.1:" + std::to_string(peer_->port());
    const auto code = qm::peer::totpAt(*qm::peer::unbase32(kSigridSecret), peer_->nowMs() / 30000);
    auto in = c.LoginWith(qm::auth::Ctx::withTimeout(30s), "sigrid", kSigridPassword, code, nullptr);
    ASSERT_TRUE(in) << in.error().text();
    g_->sess = {c.BaseURL, in->Token, "sigrid"};
    script({{"path", "/api/me"}, {"answer", "gateway"}});
    script({{"path", "/api/admin/alerts"}, {"answer", "not_json"}});
    g_->setScene(desk::newAdminScene(*g_));
    auto idle = [&] {
      auto* a = as<desk::adminScene>();
      return a && a->pending == 0;
    };
    ASSERT_TRUE(frames(idle)) << "the console's first calls";
    // Pages' first reads: late, busy, unreadable and cut off mid-body.
    script({{"path", "/api/admin/worlds"}, {"answer", "stall"}, {"delay_ms", 300}});
    script({{"path", "/api/admin/users"}, {"answer", "busy"}});
    script({{"path", "/api/admin/security"}, {"answer", "not_json"}});
    script({{"path", "/api/admin/backups"}, {"answer", "drop"}});
    for (int t = 0; t < desk::adminTabCount; ++t) {
      as<desk::adminScene>()->openTab(t);
      ASSERT_TRUE(frames(idle, 15s)) << "page " << desk::adminTabNames[t] << " still works";
      framesFor(20ms);
    }
    // Each scripted route was asked for, so its fault was met.
    auto log = ctl_->Get("/__peer/requests");
    ASSERT_TRUE(log && log->status == 200);
    const json asked = json::parse(log->body, nullptr, false);
    for (const char* route : {"/api/admin/worlds", "/api/admin/users", "/api/admin/security", "/api/admin/backups"}) {
      bool met = false;
      for (const auto& q : asked)
        if (q.is_object() && q.value("path", "") == route) met = true;
      EXPECT_TRUE(met) << route << " was never asked for";
    }
    auto* a = as<desk::adminScene>();
    EXPECT_EQ(a->pending, 0);
    EXPECT_FALSE(a->gpop.has_value()) << "a pop-up stayed open";
    desk::leaveAdmin(*g_);
    ASSERT_TRUE(frames([&] { return as<desk::homeScene>() != nullptr; }));
    g_->signOut();
    framesFor(50ms);
  }

  // What every order came to, against what the peer took.
  void checkOrders() {
    std::map<std::string, int> took;  // chat lines the world received
    for (auto& t : world_->received()) {
      json j = json::parse(t, nullptr, false);
      if (j.is_object() && j.value("op", "") == "chat") ++took[j.value("text", "")];
    }
    for (size_t i = 0; i < orders_.size(); ++i) {
      const sentOrder& o = *orders_[i];
      EXPECT_EQ(o.calls, o.leftWith ? 0 : 1) << "order " << i << " (" << o.op << ") completed " << o.calls << " times";
      if (o.text.empty()) continue;
      EXPECT_LE(took[o.text], 1) << "the world took \"" << o.text << "\" " << took[o.text] << " times";
      if (o.last.OK) {
        EXPECT_EQ(took[o.text], 1) << "\"" << o.text << "\" done but never taken";
      }
    }
  }

  // Nothing left saying it works, no window left open over the world.
  void checkSettled(desk::playScene& s) {
    EXPECT_NE(s.statusNow().first, "Working...");
    EXPECT_FALSE(desk::marketOpen(s));
    EXPECT_FALSE(desk::marketOf(s).busy) << "the market still waits";
    EXPECT_FALSE(desk::panelOf(s).soc.open);
    EXPECT_FALSE(s.linkIsDown().first) << s.statusNow().first;
  }

  // One whole session: sign-in, a world and its orders, the world list, a
  // second world, leaving and signing out.
  void session(int n) {
    heapbook::generation = n;
    signIn();
    if (HasFatalFailure()) return;
    // The world's who-am-I refused by a failing gateway once: the person
    // chooses the world again.
    world_->refuseRoute("/api/me", 502, "bad_gateway", "The gateway failed.");
    ++fig_.faults;
    desk::playScene* s = enterWorld("w1");
    ASSERT_NE(s, nullptr);
    framesFor(200ms);
    // The same moment of every session. The first session fills what is
    // kept for the whole run (the art's caches, both worlds' rules, the
    // translations read so far), so the mark is set at the second one's;
    // the first one's figure is printed beside it.
    const size_t heap = clientHeap();
    if (n == 1) {
      fig_.heapWarm = heap;
    } else if (n == 2) {
      fig_.heapFirst = heap;
      fig_.peerFirst = heapbook::peer();
    } else {
      fig_.heapLast = heap;
      fig_.peerLast = heapbook::peer();
    }
    ordersUnderFaults(*s, n);
    if (HasFatalFailure()) return;
    windowsUnderFaults(*s);
    if (HasFatalFailure()) return;
    checkSettled(*s);

    // Another world: its list answers late once.
    script({{"path", "/api/worlds"}, {"answer", "stall"}, {"delay_ms", 200}});
    // The second world's first answers come late and out of order.
    world_->holdRoute("/api/me", 1);
    ++fig_.faults;
    desk::playScene* s2 = enterWorld("w2");
    ASSERT_NE(s2, nullptr);
    order(*s2, "quests", json::object());
    order(*s2, "inventory", json::object());
    ASSERT_TRUE(frames([&] { return allDone(); })) << "orders in the second world";
    checkSettled(*s2);
    // Leaving while an order waits for an answer that never comes: the
    // world's scene drops its completions with it (they would run against
    // a screen that is gone), so it never completes, then or later.
    world_->ignoreOp("daily", true);
    ++fig_.faults;
    orders_[order(*s2, "daily", json::object())]->leftWith = true;
    framesFor(100ms);

    // Leaving: back to the world list, then signing out.
    g_->setScene(desk::newWorldsScene(*g_));
    ASSERT_TRUE(frames([&] {
      auto* w = as<desk::worldsScene>();
      return w && !w->loading;
    }));
    world_->ignoreOp("daily", false);
    g_->signOut();
    framesFor(100ms);
    clearScripts();
    consoleUnderFaults();
    if (HasFatalFailure()) return;
    clearScripts();

    // The session's orders against the peer's records, which are then
    // forgotten with the orders so that neither grows over a long run.
    checkOrders();
    orders_.clear();
    world_->forgetTraffic();
    ctl_->Delete("/__peer/requests");
    std::printf("soak: session %d done, heap %zu bytes, the peer's %lld\n", n, heapInUse(),
                static_cast<long long>(heapbook::peer()));
    ++fig_.sessions;
  }

  std::filesystem::path dir_;
  bool booked_ = false;
  std::unique_ptr<qm::peer::Peer> peer_;
  qm::peer::WorldServer* world_ = nullptr;
  std::unique_ptr<httplib::Client> ctl_;
  std::unique_ptr<desk::Game> g_;
  std::unique_ptr<frameHost> host_;
  std::function<std::chrono::milliseconds(int)> savedBackoff_;
  std::vector<std::unique_ptr<sentOrder>> orders_;
  figures fig_;
};

TEST_F(Soak, SessionsUnderFaultsLeaveNothingBehind) {
  const char* env = std::getenv("QM_SOAK_MINUTES");
  const double minutes = env && *env ? std::atof(env) : 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(minutes * 60000));
  int n = 0;
  do {
    session(++n);
    if (HasFailure()) break;
  } while (n < 3 || (minutes > 0 && std::chrono::steady_clock::now() < end));

  // Only the scripted fault reached the peer's backstop, once a session.
  EXPECT_EQ(world_->backstopped(), fig_.sessions);
  const double growth = fig_.heapFirst ? (double(fig_.heapLast) - double(fig_.heapFirst)) / double(fig_.heapFirst) : 0;
  std::printf("soak: %d sessions, %d orders, %d faults injected, %d frames; the client's heap in the first world %zu "
              "bytes (first session), %zu bytes (second session), in the last session's %zu bytes (%+.1f %%); "
              "the peer's %lld then %lld bytes%s\n",
              fig_.sessions, fig_.orders, fig_.faults, fig_.frames, fig_.heapWarm, fig_.heapFirst, fig_.heapLast,
              growth * 100, static_cast<long long>(fig_.peerFirst), static_cast<long long>(fig_.peerLast),
              booked_ ? "" : " (not told apart: no allocator hooks)");
  EXPECT_LE(growth, 0.10);
  // QM_SOAK_HEAP_TRACE=FROM,TO names the sessions to look at (3 to the last but one unless told).
  int from = 3, to = fig_.sessions - 1;
  if (const char* t = std::getenv("QM_SOAK_HEAP_TRACE")) std::sscanf(t, "%d,%d", &from, &to);
  heapbook::report(from, to);
}

}  // namespace
