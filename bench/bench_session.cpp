// A played session of the play scene, frame by frame, with every room
// installed as the application installs them, at 1600 × 900 with SDL's
// software renderer: a seeded world entered, the view panned over fresh
// ground in both projections, then each big window opened in turn (research,
// the market, the world map, the social window with a full chat pushed into
// it), the castle menu, build mode with a building picked, and everything
// closed again; then the next world, as switching worlds does. Each frame is
// drawn whole through the engine's frame list, as the client's loop draws it
// (QM_BENCH_LISTED=0: straight to the renderer), its rasterising carried out
// before the next, and its time goes into the frame record, which is printed
// at the end (and written to the file QM_FRAME_RECORD names, if any).
// Figures: the worst frame (goal: under 33 ms), the frames over 16.7 ms and
// the 99th percentile (goal: 16.7 ms), the mean, and the session's very
// first frame, in wall and in the main thread's CPU time (the machine's
// other work moves the first), with the page faults the main thread took in
// it (first touches of fresh memory, which this kind of virtual machine
// makes costly, and variably so). The record's slowest frames say what
// occasional work they did (engine/frametime.h).
// QM_SESSION_FRAMES=N ends the process after the session's first N frames,
// their record printed, so that a profile of the run holds those alone.
// QM_SESSION_ISO=1 pans the isometric view first, so that a world's first
// frame is an isometric one, as the screenshot tour's is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/play_scene.h"
#include "bench/headless.h"
#include "bench/seeded_block.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "engine/frametime.h"
#include "engine/fresh.h"
#include "internal/desk/app/run.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/map/terraindraw.h"
#include "internal/desk/map/worldmap.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/freshframe.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/framerecord.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"
#include "world/gen.h"

namespace {

using namespace qm;
using nlohmann::json;

nlohmann::json readFixture(const char* name) {
  std::ifstream f(std::string(QM_PEER_FIXTURES) + "/" + name);
  return json::parse(std::string(std::istreambuf_iterator<char>(f), {}), nullptr, false);
}

std::shared_ptr<game::Catalog> fixtureCatalog() {
  auto got = game::DecodeCatalog(readFixture("catalog.json"), readFixture("rules.json"));
  if (!got) return nullptr;
  return std::make_shared<game::Catalog>(std::move(*got));
}

json chatBatch(int lines) {
  static const char* const channels[] = {"global", "empire", "help", "system"};
  json all = json::array();
  for (int n = 0; n < lines; ++n) {
    all.push_back({{"id", n + 1},
                   {"channel", channels[n % 4]},
                   {"zone", 0},
                   {"from", {{"handle", n % 2 ? "mira" : "ben"}, {"id", 1002 + n % 2}}},
                   {"text", "Line " + std::to_string(n) + " to {" + std::to_string(100 + n % 50) + ",40} \xF0\x9F\x91\x8D"},
                   {"at", 1765000000000 + int64_t(n) * 1000}});
  }
  return json{{"messages", all}};
}

// The calling thread's processor time in ms.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The page faults the calling thread has taken so far.
int64_t threadFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return int64_t(u.ru_minflt) + int64_t(u.ru_majflt);
}

// The times the calling thread was made to give its core to another.
int64_t threadPreemptions() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return int64_t(u.ru_nivcsw);
}

struct session {
  desk::Game& g;
  engine::Image& screen;
  desk::frameRecord rec;
  double firstMs = 0, firstCpuMs = 0;  // the record's frame 0
  int64_t firstFaults = 0;

  // Draws n frames of s, each carried out by the renderer before the next.
  void frames(desk::playScene& s, int n, const char* step) {
    for (int i = 0; i < n; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = threadCpuMs();
      const int64_t f0 = threadFaults(), p0 = threadPreemptions();
      const engine::WorkCounts w0 = engine::workSoFar();
      {
        bench::listedFrame lf;  // as the client's loop draws every frame, its clear too
        screen.fill(desk::colBG);
        s.draw(g, screen);
        desk::endFrame();
      }
      benchmark::DoNotOptimize(screen.at(0, 0));
      g.frame++;
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      const int64_t faults = threadFaults() - f0;
      static const int faultKind = engine::workKind("page faults"), preemptKind = engine::workKind("times preempted");
      engine::countWork(faultKind, faults);
      engine::countWork(preemptKind, threadPreemptions() - p0);
      if (rec.frames == 0) firstMs = ms, firstCpuMs = threadCpuMs() - c0, firstFaults = faults;
      rec.note(ms, step, engine::workSoFar() - w0);
      if (rec.frames == stopAfter) {
        std::fprintf(stderr, "first frame %.1f ms, %.1f ms CPU, %lld page faults\n%s", firstMs, firstCpuMs,
                     static_cast<long long>(firstFaults), rec.text().c_str());
        std::fflush(stderr);
        std::_Exit(0);  // the threads aside are not waited for: the profile ends here
      }
    }
  }
  bool isoFirst = [] {
    const char* v = std::getenv("QM_SESSION_ISO");
    return v && *v == '1';
  }();
  int64_t stopAfter = [] {
    const char* v = std::getenv("QM_SESSION_FRAMES");
    return v ? std::atoll(v) : int64_t(-1);
  }();

  void visit(const peer::GenWorld& w, const std::shared_ptr<game::Catalog>& cat, const char* id) {
    auto s = std::make_unique<desk::playScene>();
    bench::offlinePlay(*s, g);
    s->w.ID = id;
    s->w.Name = id;
    s->iso = isoFirst;  // the view a world is entered in, which the pictures asked for follow
    auto me = std::make_shared<game::Player>();
    me->ID = 1001, me->Race = 1, me->Handle = "ada";
    me->Castles = {game::XY{30, 30, 0}};
    me->Gold = me->Wood = me->Iron = me->Food = 100000;
    // As entering a world does: the ground's pictures and the chrome's iron
    // start to be made aside, before the player and the rules are known.
    desk::slot(desk::mapDraw.prepareGround, false, s->frameSeason(std::chrono::system_clock::now()), s->iso);
    desk::prepareFirstMapFrame(g.w, g.h);
    desk::preparePlayChrome(*s, g);
    desk::slot(desk::mapDraw.prepareFog);
    if (g.assets) g.assets->forgetAside();
    s->me = me;
    s->cat = cat;
    (void)s->m->Apply("snapshot", bench::seededCastleSnapshot(w, 8000));
    // As the link does once the snapshot is in, and the catalog loader once
    // the rules are: the pictures they need are decoded aside.
    desk::decodePicturesAside(*s, desk::modelPictureAsks(*s->m));
    desk::decodePicturesAside(*s, desk::buildPictureAsks(*cat, me->Race));
    (void)s->m->Apply("vision", json{{"type", "vision"}, {"rect", {-100, -100, 500, 400}},
                                     {"visible", {{0, 0, 120, 90}, {150, 100, 260, 200}}}}
                                    .dump());
    desk::applyLayout(g, s.get());
    const desk::rect R = desk::mapRectN(g);
    for (bool flat : {!isoFirst, isoFirst}) {
      const bool iso = !flat;
      s->iso = iso;
      s->cell = desk::minCell(iso, R);
      for (int v = 0; v < 4; v++) {
        s->cx = 30 + 60 * v, s->cy = 30 + 40 * v;
        frames(*s, 20, iso ? "the isometric map panned" : "the flat map panned");
      }
    }
    s->iso = false;
    s->cx = s->cy = 30;
    s->cell = 24;
    frames(*s, 20, "the map at the castle");
    desk::openResearch(*s);
    frames(*s, 30, "research");
    desk::openMarket(*s, 8001);
    frames(*s, 30, "market");
    desk::slot(desk::playHook.openWorldMap, *s);
    frames(*s, 30, "world map");
    desk::slot(desk::playHook.closeWorldMap, *s);
    desk::openSocial(*s, 0);
    desk::chatTab& c = s->nav.chat;
    c.init();
    c.started = true;
    desk::onChat(*s, "chat_batch", chatBatch(1600).dump());
    for (const char* key : {"global", "empire", "help", "system"}) c.loaded[key] = true;
    c.key = "global";
    c.bottom = true;
    frames(*s, 30, "social and chat");
    desk::panelOf(*s).soc.open = false;
    s->nav.castleMenu = true;
    frames(*s, 20, "castle menu");
    s->nav.castleMenu = false;
    for (const auto& [oid, o] : cat->Objects) {
      if (o.Kind == "building" && o.Buildable && o.Race == me->Race) {
        desk::buildOf(*s).buildSel = o;
        break;
      }
    }
    frames(*s, 30, "build mode");
    desk::buildOf(*s).buildSel = {};
    frames(*s, 20, "the map again");
    s.reset();
    g.retired.clear();
  }
};

void BM_PlayedSessionWorstFrame(benchmark::State& state) {
  lang::Preload();  // as the client's start-up does
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  auto cat = fixtureCatalog();
  if (!cat) {
    state.SkipWithError("the fixture catalog does not load");
    return;
  }
  desk::deskFrames = true;
  desk::waterAside = true;  // as the client decodes the water
  desk::resetPlayHooks();
  desk::installRooms(g);
  engine::Image screen = engine::Image::create(g.w, g.h);
  // The client's screen has been drawn into by the screens before a world's
  // (sign-in, the home hub) when its first frame comes: its memory is not
  // new then, as a picture made here would be.
  screen.fill(desk::colBG);
  benchmark::DoNotOptimize(screen.at(0, 0));
  const peer::GenWorld worlds[2] = {peer::generateWorld(20261216), peer::generateWorld(7)};
  session run{g, screen, {}};
  // As the world list does while the player chooses (see newWorldsScene),
  // for a moment of the list's (at most a second).
  engine::prepareFreshPictures(engine::freshPicturesFor(g.w, g.h));
  for (int i = 0; i < 1000 && !engine::testing::freshPicturesReady(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto _ : state) {
    run.rec = {};
    run.visit(worlds[0], cat, "w1");
    run.visit(worlds[1], cat, "w2");
  }
  state.counters["worst_ms"] = run.rec.worstMs();
  state.counters["mean_ms"] = run.rec.frames > 0 ? run.rec.totalMs / double(run.rec.frames) : 0;
  state.counters["hitches"] = double(run.rec.hitches);
  state.counters["frames"] = double(run.rec.frames);
  state.counters["first_ms"] = run.firstMs;
  state.counters["first_cpu_ms"] = run.firstCpuMs;
  state.counters["first_faults"] = double(run.firstFaults);
  const std::string text = run.rec.text();
  std::fputs(text.c_str(), stderr);
  if (const char* path = std::getenv("QM_FRAME_RECORD"); path && *path) std::ofstream(path) << text;
  desk::resetPlayHooks();
  desk::deskFrames = false;
}

BENCHMARK(BM_PlayedSessionWorstFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
