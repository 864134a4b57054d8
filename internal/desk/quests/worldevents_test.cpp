/*
 * Checks the world events, reward packs, quests and final assault of the play scene, with answers
 * written by hand in place of a server. The plain functions are run through tables of values; the
 * rest goes through a fixture whose sendFn keeps the orders the scene sends. A test ticks or opens
 * something, looks up the order, answers it and then checks the state or draws it. Four polling
 * clocks read one time that the tests move on themselves, so nothing waits. Buttons are found by
 * the labels noted while drawing and are clicked at their centre, which means that a pop-up has to
 * be open before its buttons can be looked up.
 */
#include "internal/desk/quests/worldevents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/pager.h"
#include "internal/desk/play/dialog.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/quests/apochud.h"
#include "internal/desk/quests/packs.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/store/readers.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// ---- tables of the pure parts ----

TEST(eventTables, ZonesUntilWordsAndTheMailLink) {
  // With a span of 35 the zones grow in square shells round the first. Cell (35,35) is column 1,
  // row 1 and so zone 3, and (0,35) closes that shell as zone 4. The next one begins with 5 at
  // (70,0), turns its corner at 7 and ends with 9 at (0,70). Cell (34,34) is the last of zone 1,
  // and a negative coordinate gives 0.
  struct {
    int64_t x, y;
    int zone;
  } zones[] = {{0, 0, 1}, {35, 0, 2}, {35, 35, 3}, {0, 35, 4}, {70, 0, 5}, {70, 70, 7}, {0, 70, 9}, {34, 34, 1}, {-1, 10, 0}};
  for (const auto& z : zones) EXPECT_EQ(zoneOfCell(z.x, z.y, 35, 35), z.zone) << z.x << "," << z.y;
  EXPECT_EQ(zoneOfCell(10, 10, 0, 35), 0) << "no span: no zone";

  EXPECT_EQ(countBadgeText(10), "9+");
  EXPECT_EQ(countBadgeText(7), "7");
  // An end 999 ms away has no whole second left and reads the same as one that is due now.
  EXPECT_EQ(untilWords(1'000'999, 1'000'000), "any moment");
  EXPECT_EQ(untilWords(1'000'000, 1'000'000), "any moment");
  EXPECT_EQ(untilWords(1'061'500, 1'000'000), untilWords(1'061'000, 1'000'000)) << "61 s, truncated";
  EXPECT_NE(untilWords(1'061'500, 1'000'000), "any moment");

  // The number runs up to the first character that is no digit, so "17&x=1" gives 17. 1073741824
  // is the largest run taken; one more gives 0, and so do digits too many for 64 bits. Of two
  // links the first counts.
  struct {
    const char* body;
    int64_t run;
  } links[] = {{"see qm://event?run=17&x=1", 17},
               {"qm://event?run=", 0},
               {"no link here", 0},
               {"qm://event?run=1073741824", 1073741824},
               {"qm://event?run=1073741825", 0},
               {"qm://event?run=99999999999999999999999", 0},
               {"a qm://event?run=5 then qm://event?run=6", 5}};
  for (const auto& l : links) EXPECT_EQ(eventLinkRun(l.body), l.run) << l.body;
}

TEST(eventTables, KindsSummariesAndMeta) {
  // The first row names both the relic and the apocalypse, and the apocalypse wins although it
  // comes second. The next two rows show the letter case: "Ruined" must have its capital, while
  // "SURGE" matches in any case.
  struct {
    json effects;
    const char* kind;
    const char* tag;
  } kinds[] = {{{"Ruined Relic appears", "the Ruined Apocalypse comes"}, "apoc", "THE FINAL ASSAULT"},
               {{"ruined surge"}, "boon", "EVENT"},
               {{"Ruined camps SURGE"}, "ruinedsurge", "RUINED SURGE"},
               {{"King of the Hill"}, "hill", "KING OF THE HILL"},
               {json::array(), "boon", "EVENT"}};
  for (const auto& k : kinds) {
    const eventKind got = eventKindOf({{"effects", k.effects}});
    EXPECT_EQ(got.kind, k.kind) << k.effects;
    EXPECT_EQ(got.tag, k.tag) << k.effects;
  }
  // Both blank lines are skipped, the one of two spaces included. The line that is left is cut
  // after its first full stop, so "Third" is never looked at.
  EXPECT_EQ(eventSummary({{"text", "\n  \nFirst one. Second one.\nThird"}}), "First one.");
  const std::string long200(200, 'a');
  EXPECT_EQ(eventSummary({{"text", long200}}), std::string(167, 'a') + "...");
  std::string late(180, 'b');
  late += ". tail";
  EXPECT_EQ(eventSummary({{"text", late}}), std::string(167, 'b') + "...") << "the full stop lies past byte 169";
  // An empty text falls back to the first effect, which goes through the same cut at the sentence.
  EXPECT_EQ(eventSummary({{"text", ""}, {"effects", {"Farms give more. Really."}}}), "Farms give more.");
  EXPECT_EQ(eventSummary(json::object()), "");
  // The 166 letters and two spaces put the 167th code point on a space. Trimming takes it away,
  // which leaves 166 letters before the dots.
  const std::string spaced = std::string(166, 'c') + "  " + std::string(20, 'c');
  EXPECT_EQ(eventSummary({{"text", spaced}}), std::string(166, 'c') + "...") << "trimmed before the dots";

  // Three zones are still named; with four the whole part is left out, not shortened.
  EXPECT_EQ(eventMeta({{"zones", {1, 2, 3}}}, 0, 0), "In zone 1, 2, 3");
  EXPECT_EQ(eventMeta({{"zones", {1, 2, 3, 4}}}, 0, 0), "");
  EXPECT_EQ(eventMeta({{"zones", {1}}}, 1, 0), "") << "a zone's newspaper names no zones";
  // The end lies 500 ms in the past but is above 0, so its part stays.
  EXPECT_EQ(eventMeta({{"ends_ms", 500}}, 0, 1000), "ends in any moment");
}

TEST(eventTables, ClocksPagesPercentsAndWaves) {
  // 90,061 s are 1 day, 1 hour, 1 minute and 1 second, and from a day on only days and hours are
  // shown. 3725 s are 1 hour, 2 minutes and 5 seconds. An end already past stays at zero.
  EXPECT_EQ(packClockAt(90'061'000, 0), "1d 1h");
  EXPECT_EQ(packClockAt(3'725'000, 0), "01:02:05");
  EXPECT_EQ(packClockAt(0, 5000), "00:00:00");
  // This clock has no days: 90,061 s run on to 25 hours. The hours appear from 3600 s on, and a
  // negative count is held at 0:00.
  struct {
    int64_t s;
    const char* t;
  } clocks[] = {{-5, "0:00"}, {59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {90061, "25:01:01"}};
  for (const auto& c : clocks) EXPECT_EQ(fmtClock(c.s), c.t) << c.s;

  // A page has 25 rows. from counts from 0 and to is one past the last row, so 26 rows with page 2
  // stored give 25 to 26, a single row. A stored page beyond the end is drawn back to the last
  // one, a stored 0 is raised to 1, and an empty board still has one page.
  struct {
    std::size_t n;
    int stored, page, pages;
    std::size_t from, to;
  } pages[] = {{26, 2, 2, 2, 25, 26}, {30, 5, 2, 2, 25, 30}, {0, 3, 1, 1, 0, 0}, {25, 0, 1, 1, 0, 25}};
  for (const auto& p : pages) {
    const boardPage b = boardPageOf(p.n, p.stored);
    EXPECT_EQ(b.page, p.page) << p.n << "/" << p.stored;
    EXPECT_EQ(b.pages, p.pages);
    EXPECT_EQ(b.from, p.from);
    EXPECT_EQ(b.to, p.to);
  }
  EXPECT_EQ(pagerPages(1, 2), (std::vector<int>{1, 2}));

  // The result is the mean of the single shares and not the share of the sums: 3 of 5 is 60, 10 of
  // 10 is 100, together 80. Adding up first would give 13 of 15, about 87.
  const json q = json::parse(R"({"crits": [{"have": 3, "need": 5}, {"have": 10, "need": 10}]})");
  EXPECT_EQ(questPercent(q), 80);
  // A need of 0 must not be divided by. With nothing done it counts as 0 percent, with anything
  // done as 100.
  EXPECT_EQ(questPercent(json::parse(R"({"crits": [{"have": 0, "need": 0}]})")), 0);
  EXPECT_EQ(questPercent(json::parse(R"({"crits": [{"have": 1, "need": 0}]})")), 100);
  EXPECT_EQ(questPercent(json::parse(R"({"state": "complete"})")), 100);
  EXPECT_EQ(questPercent(json::object()), 0);
  // A count far out of range is held at int's limit, never cast past it.
  EXPECT_EQ(questPercent(json::parse(R"({"crits": [{"have": -1e300, "need": 1}]})")), std::numeric_limits<int>::min());
  EXPECT_EQ(questPercent(json::parse(R"({"crits": [{"have": 1e300, "need": -1e300}]})")), 100);

  // The place in the list gives the tier, counted from 1, and a share of 0 is passed over without
  // moving the rest: the third entry is still tier 3.
  const json w = json::parse(R"({"units": 25, "bosses": 1, "tiers": [40, 0, 60]})");
  EXPECT_EQ(waveTiers(w), "tier 1 40%, tier 3 60%");
  EXPECT_EQ(waveBrings(w), "25 Ruined at every castle and a boss");
  EXPECT_EQ(waveBringsShort(w), "25 Ruined + boss");
  EXPECT_EQ(waveBrings({{"units", 3}, {"bosses", 4}}), "3 Ruined at every castle and 4 bosses");
  // A negative number of bosses is treated like none.
  EXPECT_EQ(waveBringsShort({{"units", 3}, {"bosses", -1}}), "3 Ruined");
  // The percentage is taken of the units and rounded to the nearest whole: half of 25 is 12.5 and
  // gives 13, while 33 percent of 10 is 3.3 and gives 3.
  EXPECT_EQ(waveUnitsPerCastle(25, 50), 13);
  EXPECT_EQ(waveUnitsPerCastle(10, 33), 3);
}

TEST(eventTables, WaveTimesAreUTCInAnyZone) {
  const char* was = std::getenv("TZ");
  // The value is copied because setenv may make the pointer from getenv invalid. After this, was
  // only tells whether TZ was set at all.
  const std::string keep = was ? was : "";
  // 2026-12-17 09:30 UTC, a Thursday.
  const int64_t at = 1797499800000;
  // One zone west and one east of UTC, the second off by a half hour as well. Local time would
  // read 04:30 in New York and 15:00 in Kolkata, so a mix-up shows in both the hour and the
  // minute.
  for (const char* tz : {"America/New_York", "Asia/Kolkata"}) {
    setenv("TZ", tz, 1);
    // The C library takes up the changed TZ for certain only after tzset.
    tzset();
    EXPECT_EQ(utcClock(at), "09:30") << tz;
    EXPECT_EQ(utcWeekClock(at), "Thursday 09:30") << tz;
    EXPECT_EQ(utcLong(at), "Thursday 17 December, 09:30 UTC") << tz;
  }
  // An unset TZ means the system's own zone and an empty one does not, so the two cases are
  // restored in different ways. Otherwise later tests in this process could run in another zone.
  if (was) setenv("TZ", keep.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// ---- the scene's parts ----

json eventsReply() {
  // The entries are picked for their edges. The surge has a place past its target and one that is
  // no object; the boon has no zones and so belongs to the whole world. The upcoming steps are out
  // of time order, two of them share a time, one has null details, and the last belongs to an
  // event that already runs. Several tests count on these exact numbers.
  return json::parse(R"({
    "span": {"x": 35, "y": 35},
    "events": [
      {"id": "surge", "name": "Ruined Surge", "headline": "The Ruined rise", "zones": [1, 2, 3],
       "text": "Ruined bands pour out of the old roads. Every unit you defeat counts.\nHold your walls.",
       "effects": ["Ruined surge: twice as many camps"], "scores": ["1 point a unit"], "rewarded": true,
       "started_ms": 1000, "ends_ms": 9999999999999, "kills_target": 6000,
       "places": [{"zone": 1, "kills": 1500}, {"zone": 2, "kills": 7000}, "junk"]},
      {"id": "hill", "name": "King of the Hill", "zones": [3], "members_only": true,
       "effects": ["King of the Hill: hold it"], "conquests_target": 3, "places": [{"zone": 3, "conquests": 1}]},
      {"id": "boon", "name": "Harvest Boon", "zones": [], "effects": ["Farms give 20% more food"]}
    ],
    "upcoming": [
      {"event": "relic", "name": "Ruined Relic", "headline": "A relic is found", "what": "Begins",
       "at_ms": 9000000000000, "zones": [2], "first": true, "ends_ms": 9100000000000,
       "details": {"text": "A relic lies in zone 2.", "effects": ["Ruined Relic: hold it"], "scores": ["1 a minute"]}},
      {"event": "relic", "name": "Ruined Relic", "what": "The relic moves", "at_ms": 8000000000000, "zones": [2]},
      {"event": "fair", "name": "Spring Fair", "what": "Begins", "at_ms": 8000000000000, "zones": [],
       "first": true, "recurs": true, "duration": 90, "details": null},
      {"event": "surge", "name": "Ruined Surge", "what": "Begins", "at_ms": 100, "zones": [1], "first": true,
       "details": {"text": "x"}}
    ]})");
}

// Holds a scene whose orders are caught and whose clocks stand still until a test adds to now.
class eventsTest : public testing::playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<sent> orders;
  // Starts 1000 hours past the clock's epoch, so a time that was never set counts as long ago.
  playClock::time_point now = playClock::time_point{} + std::chrono::hours(1000);

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    addQuestNodeStyles();
    g.w = 1280, g.h = 720;
    // The user name and the world's ID below go into the keys of the saved marks, as in
    // "w1|ada|surge", with the name in lower case. A change here changes the keys the tests
    // expect.
    g.sess.Username = "Ada";
    s->w.ID = "w1";
    s->w.Name = "Quellmarch";
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    // The op arrives as a view and the fields as a reference, so both are copied; the tests read
    // them long after the call has returned.
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
    // These four functions read the fixture's now through this, so they must be replaced before
    // the fixture is gone.
    eventsNow = [this] { return now; };
    packsNow = [this] { return now; };
    apocNow = [this] { return now; };
    questNow = [this] { return now; };
  }
  void TearDown() override {
    // The clocks go back to real time first, as they would otherwise keep pointing at a fixture
    // that no longer exists.
    eventsNow = packsNow = apocNow = questNow = [] { return playClock::now(); };
    resetPlayHooks();
    playTest::TearDown();
  }
  void answer(const sent& o, bool ok, const json& data = json::object()) {
    // The reply is complete before onResult runs. A handler may send another order, which can make
    // the list grow and move, and then o would no longer be valid.
    json r{{"type", "result"}, {"id", o.id}, {"ok", ok}};
    if (ok) r["data"] = data;
    else r.update({{"error", "not_found"}, {"message", "world: there is no such prize to claim"}});
    // The result leaves its follow-up work in the event queue. It is run here until the queue is
    // empty, including what that work adds, so a test sees the finished state right after the
    // call.
    s->onResult(r.dump());
    while (auto f = g.events->take()) f();
  }
  // Searches from the newest order back. The pointer leads into orders and is good only until the
  // next order is sent; without a match it is null.
  const sent* last(const std::string& op) {
    for (auto it = orders.rbegin(); it != orders.rend(); ++it)
      if (it->op == op) return &*it;
    return nullptr;
  }
  int count(const std::string& op) const {
    int n = 0;
    for (const auto& o : orders) n += o.op == op;
    return n;
  }
  void loadEvents(const json& d = eventsReply()) { ASSERT_TRUE(applyEventsData(*s, d.dump())); }
  // The default position lies far outside the image, so nothing is hovered. A click takes two
  // frames, the button down in the first and up in the second.
  void drawPop(int x = -1000, int y = -1000, bool click = false) {
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] { s->drawPlayPop(g, img); });
    if (click) step(x, y, false, [&] { s->drawPlayPop(g, img); });
  }
  // Draws one frame with recording on and looks up the rect noted under the label. A label that
  // was not drawn gives an empty rect, so a test of its width tells whether a button is there. The
  // old notes are cleared first, or a button of an earlier frame would still be found.
  rect notedIn(const std::string& label, const std::function<void()>& draw) {
    kit.recording = true;
    kit.noted.clear();
    step(-1000, -1000, std::nullopt, draw);
    kit.recording = false;
    auto it = kit.noted.find(label);
    return it == kit.noted.end() ? rect{} : it->second;
  }
  rect noted(const std::string& label) { return notedIn(label, [&] { s->drawPlayPop(g, img); }); }
  void clickAtRect(rect r) { drawPop(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), true); }
  // Draws the three map layers into one frame, so that the picture shows how they share the space.
  void mapLayers() {
    step(-1000, -1000, std::nullopt, [&] {
      drawEventBanner(*s, g, img);
      drawApocCountdown(*s, g, img);
      drawQuestPanel(*s, g, img);
    });
  }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "quests/" + name); }
};

TEST_F(eventsTest, PollEvery15sAndSoonAfterAFailure) {
  tickEvents(*s);
  tickEvents(*s);
  ASSERT_EQ(count("world_events"), 1) << "one read at a time";
  answer(*last("world_events"), true, eventsReply());
  EXPECT_EQ(eventsOf(*s).list.size(), 3u);
  // 14 s are one short of the interval; the next second makes it 15 and the poll goes out.
  now += 14s;
  tickEvents(*s);
  EXPECT_EQ(count("world_events"), 1);
  now += 1s;
  tickEvents(*s);
  ASSERT_EQ(count("world_events"), 2);
  // The reply says ok but its events are no list. That counts as a failure too, which is why the
  // next read comes after 1.5 s and not after 15.
  answer(*last("world_events"), true, json{{"events", "nope"}});
  EXPECT_EQ(eventsOf(*s).list.size(), 3u) << "an unreadable answer changes nothing";
  now += 1400ms;
  tickEvents(*s);
  EXPECT_EQ(count("world_events"), 2);
  now += 100ms;
  tickEvents(*s);
  EXPECT_EQ(count("world_events"), 3) << "1.5 s after the failure";
  answer(*last("world_events"), false);
  EXPECT_EQ(eventsOf(*s).list.size(), 3u);
}

TEST_F(eventsTest, PacksAndTheAssaultPollAtTheirPace) {
  tickPacks(*s);
  tickPacks(*s);
  ASSERT_EQ(count("packs"), 1);
  // There are no packs, but one claim is open.
  answer(*last("packs"), true, json{{"packs", json::array()}, {"claims", {{{"pack", "p"}, {"cycle", 1}, {"item", "pack"}}}}});
  EXPECT_TRUE(packsOf(*s).on) << "one claim keeps the Activity button";
  now += 59s;
  tickPacks(*s);
  EXPECT_EQ(count("packs"), 1);
  now += 1s;
  tickPacks(*s);
  ASSERT_EQ(count("packs"), 2);
  answer(*last("packs"), true, json{{"packs", {1}}});
  EXPECT_TRUE(packsOf(*s).on) << "a pack that is no object: unreadable, nothing changes";
  now += 3s;
  tickPacks(*s);
  ASSERT_EQ(count("packs"), 3) << "about 3 s after the failure";
  // An empty object can be read, unlike the answer before it: it says there are no packs and no
  // claims, and switches the feature off.
  answer(*last("packs"), true, json::object());
  EXPECT_FALSE(packsOf(*s).on);

  tickApocHud(*s);
  ASSERT_EQ(count("apoc_state"), 1);
  // Without an assault the next read is due after 60 s; the two steps below stop at 59 and then
  // reach 60.
  answer(*last("apoc_state"), true, json{{"active", false}});
  now += 59s;
  tickApocHud(*s);
  EXPECT_EQ(count("apoc_state"), 1) << "once a minute without an assault";
  now += 1s;
  tickApocHud(*s);
  ASSERT_EQ(count("apoc_state"), 2);
  answer(*last("apoc_state"), true, json{{"active", true}});
  now += 20s;
  tickApocHud(*s);
  ASSERT_EQ(count("apoc_state"), 3) << "every 20 s while active";
  answer(*last("apoc_state"), false);
  EXPECT_TRUE(inv::yes(*apocOf(*s).data, "active")) << "a refusal keeps the state";
  now += 5s;
  tickApocHud(*s);
  ASSERT_EQ(count("apoc_state"), 4) << "5 s after a failure";
  // The fourth request is left without an answer. 31 s later the tick stops waiting for it and
  // sends a fifth, and from then on only the fifth counts.
  now += 31s;
  tickApocHud(*s);
  ASSERT_EQ(count("apoc_state"), 5) << "given up after 30 s";
  // The last order but one is the request given up. Its answer says that no assault is active, so
  // taking it would show in the state, and busy would drop although the newer request is still
  // under way.
  answer(orders[orders.size() - 2], true, json{{"active", false}});
  EXPECT_TRUE(inv::yes(*apocOf(*s).data, "active")) << "the answer to a request given up is dropped";
  EXPECT_TRUE(apocOf(*s).busy);
}

TEST_F(eventsTest, TheBannerItsPlacesAndWhatHidesIt) {
  loadEvents();
  eventsOf(*s).at = now;
  // The view's centre decides the zone. With a span of 35, a centre at -0.6 lies in none, while
  // (36,36) is column 1, row 1.
  s->cx = -0.6, s->cy = 10;
  EXPECT_FALSE(eventBanner(*s, g).shown) << "no zone";
  s->cx = 36, s->cy = 36;  // zone 3: the surge and the hill
  bannerInfo b = eventBanner(*s, g);
  ASSERT_TRUE(b.shown);
  EXPECT_EQ(b.text, "Zone 3: Ruined Surge, King of the Hill");
  EXPECT_LE(b.r.w, 520);
  const rect m = mapRect(g);
  // The right edge stays 12 px inside the map, however wide the text makes the banner.
  EXPECT_DOUBLE_EQ(b.r.x + b.r.w, m.x + m.w - 12);
  EXPECT_TRUE(eventCovers(*s, int(b.r.x + 5), int(b.r.y + 5)));
  mapLayers();
  shot(img, "banner");
  // Beside the quest panel at the top right, then below it when it would leave the map.
  questsOf(*s).list = json::parse(R"([{"id": "q1", "name": "Build a farm", "state": "active",
      "crits": [{"have": 0, "need": 1, "text": "Build a farm"}]}])");
  questsOf(*s).at = now;
  const questPanelInfo q = questPanel(*s, g);
  ASSERT_TRUE(q.on);
  EXPECT_GT(q.r.y, m.y + 8.5) << "the panel stands under the coordinate box";
  b = eventBanner(*s, g);
  EXPECT_DOUBLE_EQ(b.r.y, q.r.y + q.r.h + 8) << "a lower panel: the banner under it";
  g.w = 1800;  // the panel clear of the box, at the map's top: the banner beside it
  const questPanelInfo top = questPanel(*s, g);
  ASSERT_DOUBLE_EQ(top.r.y, mapRect(g).y + 8);
  b = eventBanner(*s, g);
  EXPECT_DOUBLE_EQ(b.r.x + b.r.w, top.r.x - 8);
  g.w = 700;
  b = eventBanner(*s, g);
  EXPECT_DOUBLE_EQ(b.r.y, questPanel(*s, g).r.y + questPanel(*s, g).r.h + 8) << "no room beside: below";
  mapLayers();
  shot(img, "banner-below-panel");
  g.w = 1280;
  // A pop-up, a dialog or the social window hides it; its place is the map's again.
  s->dlg = std::make_shared<dialog>();
  EXPECT_FALSE(eventBanner(*s, g).shown);
  EXPECT_FALSE(eventCovers(*s, int(b.r.x + 5), int(b.r.y + 5)));
  s->dlg.reset();
  playHook.socialOpen = [](playScene&) { return true; };
  EXPECT_FALSE(eventBanner(*s, g).shown);
  playHook.socialOpen = nullptr;
  // The world-wide boon is in no zone's banner.
  s->cx = 1, s->cy = 1;
  EXPECT_EQ(eventBanner(*s, g).text, "Zone 1: Ruined Surge");
  // The side panel on the left with the details open: the banner stays on the map's right.
  deskFrames = true;
  s->detailsOpen = true, s->panelLeft = true;
  questsOf(*s).list = json::array();
  b = eventBanner(*s, g);
  const rect framed = mapRect(g);
  // Both rects are taken while deskFrames is on; it goes off again before they are compared, so
  // the rest of the test runs without it.
  deskFrames = false;
  EXPECT_GT(b.r.x, 0) << "on the screen";
  EXPECT_DOUBLE_EQ(b.r.x + b.r.w, framed.x + framed.w - 12);
  // On the phone: a button the size of the report button, 8 px under it.
  s->detailsOpen = s->panelLeft = false;
  g.cfg.Mobile = true;
  b = eventBanner(*s, g);
  // The report button's rect is read while Mobile is still on, so that both rects come from the
  // same layout.
  const rect bug = bugButtonRect(*s);
  g.cfg.Mobile = false;
  testing::expectRect(b.r, {bug.x, bug.y + bug.h + 8, bug.w, bug.h});
}

TEST_F(eventsTest, TheNewspaperMarksItsZoneReadOnce) {
  loadEvents();
  prefs keep = loadPrefs(g.cfg.StateDir);
  // A setting that has nothing to do with events is saved beforehand, to show that marking events
  // as read keeps the rest of the file.
  keep.PanelLeft = true;
  keep.save(g.cfg.StateDir);
  EXPECT_TRUE(eventsUnread(*s, 3));
  showGazette(*s, 3);
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->title, "Zone 3 events");
  prefs p = loadPrefs(g.cfg.StateDir);
  // Zone 3 has the surge and the hill, and only these are marked. The boon belongs to the whole
  // world and is left for the newspaper of zone 0.
  EXPECT_EQ(p.EventsRead, (std::map<std::string, bool>{{"w1|ada|surge", true}, {"w1|ada|hill", true}}));
  EXPECT_TRUE(p.PanelLeft) << "other settings stay";
  EXPECT_FALSE(eventsUnread(*s, 3));
  EXPECT_TRUE(eventsUnread(*s, 0)) << "the boon of the whole world is not read yet";
  // Reopening writes nothing: a changed file stays as it is.
  p.EventsRead.clear();
  // The marks are wiped from the file but not from the scene. If the second opening wrote again
  // they would be back in the file.
  p.save(g.cfg.StateDir);
  showGazette(*s, 3);
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).EventsRead.empty());
  drawPop();
  shot(img, "gazette");
  applyEventsData(*s, R"({"span": {"x": 35, "y": 35}})");
  showGazette(*s, 0);
  EXPECT_EQ(s->pop->title, "World events");
  drawPop();
  shot(img, "gazette-empty");
}

TEST_F(eventsTest, TimelineOrderAndItsTab) {
  loadEvents();
  std::vector<std::string> whats;
  // The surge's step at 100 comes first. The relic's move and the fair share one time and stay as
  // they stand in the reply, and the relic's beginning comes last although the reply lists it
  // first.
  for (const auto& st : timelineSteps(*s, 0)) whats.push_back(st.value("what", "") + "/" + st.value("event", ""));
  EXPECT_EQ(whats, (std::vector<std::string>{"Begins/surge", "The relic moves/relic", "Begins/fair", "Begins/relic"}))
      << "by time, equal times in reply order";
  // Zone 2 has the relic's two steps and the fair, whose empty zone list means everywhere. Zone 4
  // is left with the fair alone.
  EXPECT_EQ(timelineSteps(*s, 2).size(), 3u) << "zone 2's own and the world-wide ones";
  EXPECT_EQ(timelineSteps(*s, 4).size(), 1u);
  showGazette(*s, 0);
  eventsOf(*s).tab = 1;
  drawPop();
  shot(img, "timeline");
}

TEST_F(eventsTest, AnnouncementsTheirDotAndSeenMarks) {
  loadEvents();
  const auto coming = comingEvents(*s, 0);
  // Of the four upcoming entries one is left. The relic's move has neither first nor details, the
  // fair's details are null, and the surge is already among the running events.
  ASSERT_EQ(coming.size(), 1u) << "null details and a running event are no announcements";
  EXPECT_EQ(coming[0].id, "relic");
  EXPECT_TRUE(eventsDot(*s));
  EXPECT_TRUE(comingEvents(*s, 4).empty());
  showGazette(*s, 0);
  drawPop();
  // The newspaper is drawn once before it is scrolled, and the offset is put back to 0 below so
  // that the next picture starts at the top.
  kit.scroll("soc.pop.events").y = 420;
  drawPop();
  shot(img, "coming");
  kit.scroll("soc.pop.events").y = 0;
  // Naming an event here turns the open newspaper to its announcement. The draw that follows also
  // marks it as seen.
  eventsOf(*s).detail = "relic";
  drawPop();
  shot(img, "announcement");
  EXPECT_FALSE(eventsDot(*s)) << "opened: seen";
  // The mark is the announced start time and not a plain yes, and so a later change of that time
  // can be noticed.
  EXPECT_EQ(loadPrefs(g.cfg.StateDir).EventsSeen.at("w1|ada|relic"), 9000000000000);
  // Moved: new again.
  json moved = eventsReply();
  // The start moves by 360,000 ms, six minutes. It no longer equals the saved time, and the dot
  // returns.
  moved["upcoming"][0]["at_ms"] = 9000000360000;
  loadEvents(moved);
  EXPECT_TRUE(eventsDot(*s));
  // Begun while its page is open: the newspaper in the same frame.
  json begun = eventsReply();
  // The relic is now among the running events while detail still names its announcement. One draw
  // has to clear detail.
  begun["events"].push_back({{"id", "relic"}, {"name", "Ruined Relic"}});
  loadEvents(begun);
  drawPop();
  EXPECT_TRUE(eventsOf(*s).detail.empty());
}

TEST_F(eventsTest, CardsPagesBoardsAndClaims) {
  loadEvents();
  showGazette(*s, 0);
  drawPop();
  // The card is noted under its headline, while the page it opens is titled with the event's name.
  const rect card = noted("Event: The Ruined rise");
  ASSERT_GT(card.w, 0);
  shot(img, "cards");
  clickAtRect(card);
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "eventpage");
  EXPECT_EQ(s->pop->title, "Ruined Surge");
  // Opening the page has already asked for the boards; no button is needed for that.
  ASSERT_TRUE(last("world_event_boards"));
  json players = json::array();
  // Thirty players are more than the 25 of one page. The note stands at index 26, rank 27, and so
  // shows only on page 2.
  for (int i = 0; i < 30; ++i)
    players.push_back({{"rank", i + 1}, {"handle", "p" + std::to_string(i + 1)}, {"points", 12345 - i},
                       {"note", i == 26 ? "Took 9616" : ""}});
  const json boards = {{"boards",
                        {{{"stage", "surge"}, {"name", "Ruined Surge"}, {"zone", 0}, {"scores", {"1 a unit"}},
                          {"my_place", 3}, {"mine", 300}, {"players", players},
                          {"empires", {{{"rank", 1}, {"tag", "IRN"}, {"name", "Iron Pact"}, {"points", 9000}, {"members", 12}}}}},
                         {{"stage", "hill"}, {"name", "King of the Hill"}, {"zone", 4}, {"closed", true}, {"ended_ms", 1000}}}},
                       {"mine", 12345}};
  answer(*last("world_event_boards"), true, boards);
  drawPop();
  shot(img, "event-page");
  // The page bars store the chosen page under the board's key.
  eventsOf(*s).pages["surge/players"] = 2;
  // An empty id asks for the boards of all events, and this view also reads the rewards that wait
  // to be claimed.
  openEventBoardsFor(*s, "");
  ASSERT_TRUE(last("event_rewards"));
  answer(*last("world_event_boards"), true, boards);
  const json claims = json::parse(R"({"claims": [
      {"run": 17, "event": "Ruined Surge", "place": 3, "reward": {"gold": 500}, "expires_ms": 2000000000000},
      {"run": 21, "event": "King of the Hill", "place": 1, "reward": {"wood": 6000, "qmc": 20},
       "expires_ms": 2000000000000, "warning": "Your storage is nearly full."}]})");
  answer(*last("event_rewards"), true, claims);
  ASSERT_EQ(eventsOf(*s).bd->claims.size(), 2u);
  drawPop();
  shot(img, "claims");
  kit.scroll("soc.pop.eventboards").y = 560;
  drawPop();
  shot(img, "boards");
  kit.scroll("soc.pop.eventboards").y = 0;
  // One press disables both buttons until the answer.
  claimEvent(*s, eventsOf(*s).bd->claims[1], false);
  EXPECT_TRUE(eventsOf(*s).bd->claiming);
  // The first try goes out unconfirmed. When the answer asks for a confirmation, a dialog opens
  // with the warning, and its first button sends the same run again with confirm set.
  EXPECT_EQ(last("event_claim")->fields, (json{{"run", 21}, {"confirm", false}}));
  answer(*last("event_claim"), true, {{"needs_confirm", true}, {"warning", "Your storage holds 4100 more wood."}});
  EXPECT_FALSE(eventsOf(*s).bd->claiming);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Your storage cannot hold all of the rewards");
  EXPECT_EQ(s->dlg->lines[0], "Your storage holds 4100 more wood.");
  step(-1000, -1000, std::nullopt, [&] { s->drawDialog(g, img); });
  shot(img, "claim-dialog");
  const int before = count("event_claim");
  // The function is copied out first, because dropping the dialog destroys its buttons. The dialog
  // has to be gone before the call, as it would be after a real press.
  auto accept = s->dlg->buttons[0].fn;
  s->dlg.reset();
  accept();
  ASSERT_EQ(count("event_claim"), before + 1);
  EXPECT_EQ(last("event_claim")->fields, (json{{"run", 21}, {"confirm", true}}));
  answer(*last("event_claim"), true, {{"needs_confirm", false}});
  EXPECT_EQ(s->toast.text, "Your reward from King of the Hill is yours.");
  // A claim that went through makes the scene read the rewards again; this answers that second
  // read, and the empty list replaces the old one.
  answer(*last("event_rewards"), true, json{{"claims", json::array()}});
  EXPECT_TRUE(eventsOf(*s).bd->claims.empty());
  // A refusal keeps the list and says why.
  claimEvent(*s, claims["claims"][0], false);
  answer(*last("event_claim"), false);
  EXPECT_TRUE(s->toast.bad);

  // One event whose board is not there; the boards of other events only.
  openEventBoardsFor(*s, "boon");
  // The answer has boards for the surge and the hill but none for the boon. Since others exist,
  // the button that leads to all boards is offered.
  answer(*last("world_event_boards"), true, boards);
  drawPop();
  EXPECT_GT(noted("All event leaderboards").w, 0);
  shot(img, "boards-one-event");
  openEventBoardsFor(*s, "boon");
  answer(*last("world_event_boards"), true, {{"boards", json::array()}, {"mine", 0}});
  EXPECT_EQ(noted("All event leaderboards").w, 0) << "no boards at all: no way to the others";
  openEventBoardsFor(*s, "");
  answer(*last("world_event_boards"), false);
  EXPECT_EQ(eventsOf(*s).bd->err, "The leaderboards could not be read.");
  drawPop();
  shot(img, "boards-error");
  // The page of an event that is over.
  openEventPage(*s, "gone");
  // No event has this id, so the title falls back to the general one, and the page leaves out the
  // button to the event's own leaderboard.
  EXPECT_EQ(s->pop->title, "The event");
  drawPop();
  EXPECT_EQ(noted("Full leaderboard of this event").w, 0);
  shot(img, "event-over");
}

TEST_F(eventsTest, PacksTheDefaultTabCardsAndClaims) {
  // Nothing has been answered yet, so the first picture shows the window while it reads. The read
  // sent by this opening is answered further down.
  openPacks(*s);
  drawPop();
  shot(img, "packs-reading");
  // Starts a read of its own and answers the newest order, so a test can put in new pack data
  // without moving the clock.
  auto answerPacks = [&](const json& d) {
    loadPacks(*s);
    answer(*last("packs"), true, d);
  };
  answer(*last("packs"), true, json::object());
  EXPECT_FALSE(packsOf(*s).on);
  drawPop();
  shot(img, "packs-off");
  // Again picked for the edges: an action done beyond its count, one of an unknown kind with a
  // count of 0, and a pack whose actions are no list. The weekly claim is of cycle 56 while the
  // pack is at 57, so it belongs to an earlier run. The daily claim has an empty cycle kind.
  const json d = json::parse(R"({
    "packs": [
      {"id": "pd", "name": "Daily deeds", "text": "Small things.", "cycle": "daily", "cycle_id": 401,
       "ends_ms": 0, "eligible": true, "reward": {"gold": 300},
       "actions": [{"id": "a1", "kind": "login", "name": "Sign in", "done": true, "have": 1, "count": 1, "reward": {"food": 100}},
                   {"id": "a2", "kind": "build", "name": "Build", "done": true, "have": 2, "count": 2, "reward": {"wood": 1}},
                   {"id": "a3", "kind": "market_trade", "name": "Trade", "have": 12500, "count": 10000,
                    "reward": {"gold": 1, "iron": 2, "food": 3, "wood": 4, "qmc": 5}},
                   {"id": "a4", "kind": "mystery", "name": "Odd", "have": 0, "count": 0}]},
      {"id": "pw", "name": "Weekly", "cycle": "weekly", "cycle_id": 57, "eligible": false, "claimed": true,
       "actions": "none"}],
    "claims": [{"pack": "pw", "cycle": 56, "item": "pack", "cycle_kind": "weekly", "pack_name": "Weekly",
                "expires_ms": 1, "reward": {"qmc": 10}},
               {"pack": "pd", "cycle": 401, "item": "a1", "cycle_kind": "", "name": "Sign in"}]})");
  answerPacks(d);
  EXPECT_EQ(packDefaultTab(*s), "daily") << "claims in the daily tab come first";
  EXPECT_EQ(packTabHas(*s, "daily"), (std::pair<bool, bool>{true, true})) << "an empty kind is daily";
  EXPECT_EQ(packTabHas(*s, "monthly"), (std::pair<bool, bool>{false, false}));
  // Below a width of 560 each action row takes 110 px, from there on 80. Four rows give 104 + 440
  // + 18 = 562 or 104 + 320 + 18 = 442.
  EXPECT_DOUBLE_EQ(packCardHeight(d["packs"][0], 559), 104 + 4 * 110 + 18);
  EXPECT_DOUBLE_EQ(packCardHeight(d["packs"][0], 560), 104 + 4 * 80 + 18);
  EXPECT_DOUBLE_EQ(packCardHeight(d["packs"][1], 600), 104 + 20) << "no rows; not eligible";
  EXPECT_TRUE(packClaimFor(*s, "pd", 401, "a1"));
  EXPECT_FALSE(packClaimFor(*s, "pd", 401, "a2"));
  EXPECT_EQ(packReward(json::object()), "");
  // With no tab chosen, the next draw has to pick the default one and store it.
  packsOf(*s).tab.clear();
  drawPop();
  EXPECT_EQ(packsOf(*s).tab, "daily");
  shot(img, "packs-daily");
  const rect claim = noted("Claim");
  ASSERT_GT(claim.w, 0);
  clickAtRect(claim);
  ASSERT_TRUE(last("pack_claim"));
  // The order carries the pack's id as text and its cycle as run.
  EXPECT_EQ(last("pack_claim")->fields, (json{{"text", "pd"}, {"run", 401}, {"item", "a1"}, {"confirm", false}}));
  EXPECT_TRUE(packsOf(*s).claiming);
  answer(*last("pack_claim"), true, {{"needs_confirm", false}, {"reward", {{"food", 100}}}});
  EXPECT_FALSE(packsOf(*s).claiming);
  EXPECT_EQ(s->toast.text, "You claimed 100 food.");
  {
    // The chest does not wait for a claim on its way: its click sends its own.
    json chestReady = d;
    chestReady["claims"].push_back({{"pack", "pd"}, {"cycle", 401}, {"item", "pack"}, {"cycle_kind", ""}});
    answerPacks(chestReady);
    // Set by hand, as if another claim were still waiting for its answer.
    packsOf(*s).claiming = true;
    kit.recording = true;
    kit.noted.clear();
    drawPop();
    kit.recording = false;
    rect chest;
    // The rest of the chest's label is not fixed here, so the notes are searched by how they
    // begin; noted() would need the whole label.
    for (const auto& [label, r] : kit.noted)
      if (label.starts_with("Chest: ")) chest = r;
    ASSERT_GT(chest.w, 0);
    clickAtRect(chest);
    ASSERT_TRUE(last("pack_claim"));
    EXPECT_EQ(last("pack_claim")->fields, (json{{"text", "pd"}, {"run", 401}, {"item", "pack"}, {"confirm", false}}));
    answer(*last("pack_claim"), true, {{"needs_confirm", false}, {"reward", {{"gold", 300}}}});
    answerPacks(d);
  }
  // The weekly tab: the earlier run's chest under "Earned before".
  packsOf(*s).tab = "weekly";
  drawPop();
  shot(img, "packs-earlier");
  g.w = 600;
  packsOf(*s).tab = "daily";
  drawPop();
  shot(img, "packs-narrow");
  // Claims only in the weekly tab: the window opens on it.
  json weekly = d;
  // Entry 1 is the daily pack's claim. Without it only the weekly one is left, and the default tab
  // follows.
  weekly["claims"].erase(1);
  answerPacks(weekly);
  EXPECT_EQ(packDefaultTab(*s), "weekly");
  // Room for twelve icons 52 px apart, three chests 56 px apart and the packs icon: 624 + 168 + 52
  // + 8 = 852 px.
  Image icons = canvas(12 * 52 + 3 * 56 + 52 + 8, 60);
  const char* kinds[] = {"build", "upgrade", "login", "research", "use_item", "kill_units", "take_castle",
                         "market_trade", "train_troops", "train_settler", "train_workers", "event_score"};
  for (int i = 0; i < 12; ++i) drawActionIcon(icons, kinds[i], i % 2 == 1, {8.0 + 52 * i, 8, 38, 38});
  for (int st = 0; st < 3; ++st) drawChest(icons, st, {8.0 + 52 * 12 + 56 * st, 10, 48, 44});
  drawPacksIcon(icons, colText, {8.0 + 52 * 12 + 56 * 3, 10, 44, 40});
  shot(icons, "action-icons");
}

TEST_F(eventsTest, TheQuestLogListsClaimsAndDetails) {
  showQuestLog(*s);
  drawPop();
  shot(img, "quest-log-empty");
  // The list holds one quest under way, one complete with items in its reward, of which one has an
  // empty name and one has none, and one complete but blocked and of an unknown category.
  questsOf(*s).list = json::parse(R"([
    {"id": "q1", "name": "Build a farm", "line_name": "Farming", "category": "production", "state": "active",
     "text": "  Farms feed your people.  ", "crits": [{"have": 3, "need": 5, "text": "Farms"}, {"have": 10, "need": 10, "text": "Fields"}]},
    {"id": "q2", "name": "Gather wood", "line_name": "Farming", "category": "land", "state": "complete",
     "reward": {"food": 500, "gold": 200, "items": [{"id": "speedup_10m", "name": "", "n": 2}, {"id": "vision_orb", "n": 1}]}},
    {"id": "q3", "name": "Train soldiers", "line_name": "War", "category": "unknown", "state": "complete",
     "members_only": true, "blocked": "Your storage is full.", "reward": {"wood": 100}}])");
  drawPop();
  shot(img, "quest-log");
  const rect card = noted("Open quest: Build a farm");
  ASSERT_GT(card.w, 0);
  clickAtRect(card);
  EXPECT_EQ(questsOf(*s).open, "q1");
  drawPop();
  shot(img, "quest-detail");
  questsOf(*s).open = "q2";
  drawPop();
  const rect claim = noted("Claim the reward");
  ASSERT_GT(claim.w, 0);
  clickAtRect(claim);
  ASSERT_TRUE(last("quest_claim"));
  // The answer brings the list that remains, with only the first quest in it. The open id q2 then
  // finds nothing, and the next draw goes back to the list.
  answer(*last("quest_claim"), true, {{"quests", json::array({questsOf(*s).list[0]})}, {"reward", {{"food", 500}}}});
  drawPop();
  EXPECT_TRUE(questsOf(*s).open.empty()) << "the claimed quest is gone: the list again";
  EXPECT_EQ(questNodeKind(json{{"category", "land"}}), "quest_land");
  // A category that is not known falls back to "hill".
  EXPECT_EQ(questNodeKind(json{{"category", "sea"}}), "hill");
}

TEST_F(eventsTest, TheCountdownItsObstaclesAndTheWaves) {
  auto& a = apocOf(*s);
  tickApocHud(*s);
  ASSERT_TRUE(last("apoc_state"));
  const int64_t nowMs = eventsWallMs();
  // Builds a reply whose next wave lies nextIn milliseconds after nowMs. The waves count from 0
  // here and from 1 in the texts, so a next_wave of 0 is shown as Wave 1.
  auto state = [&](int64_t nextIn, int wave, int bosses) {
    return json{{"active", true},
                {"name", "The Final Assault"},
                {"next_wave_ms", nowMs + nextIn},
                {"next_wave", wave},
                {"wave_units", 40},
                {"wave_bosses", bosses},
                {"current", json::object()},
                {"waves", {{{"n", 0}, {"at_ms", nowMs + nextIn}, {"units", 40}, {"tiers", {100}}},
                           {{"n", 1}, {"at_ms", nowMs - 1000}, {"units", 25}, {"bosses", 1}, {"bonus_pct", 10}, {"tiers", {50, 50}}}}},
                {"ends_ms", nowMs + 3600000}};
  };
  answer(*last("apoc_state"), true, state(3601000, 0, 0));
  // The countdown starts at 3600 s before the first wave; one second more and it stays hidden.
  EXPECT_FALSE(apocCountdownTexts(*s).shown) << "3601 s before the assault";
  a.data = state(3600000, 0, 0);
  apocTexts t = apocCountdownTexts(*s);
  ASSERT_TRUE(t.shown);
  EXPECT_EQ(t.first, "The final assault begins in 1:00:00");
  EXPECT_EQ(t.second, "Wave 1 comes with it: 40 Ruined at every castle");
  mapLayers();
  shot(img, "countdown-first");
  // The wave was due 5 s ago. The clock stops at 0:00 and does not turn negative.
  a.data = state(-5000, 1, 2);
  t = apocCountdownTexts(*s);
  EXPECT_EQ(t.first, "Next Ruined wave in 0:00");
  EXPECT_EQ(t.second, "Wave 2: 40 Ruined and bosses at every castle");
  a.data = state(600000, 1, 0);
  EXPECT_EQ(apocCountdownTexts(*s).second, "Wave 2: 40 Ruined at every castle");
  mapLayers();
  shot(img, "countdown-wave");
  // The alerts begin 68 px below the countdown's top, and return to their own place when it is
  // hidden.
  EXPECT_DOUBLE_EQ(alertBottom(*s, g), apocCountdown(*s, g).r.y + 68);
  // The quest panel and the banner in the way: the band left of them, or below them.
  loadEvents();
  eventsOf(*s).at = now;
  s->cx = 36, s->cy = 36;
  questsOf(*s).list = json::parse(R"([{"id": "q1", "name": "Build a farm", "state": "active"}])");
  questsOf(*s).at = now;
  g.w = 900;
  const apocBox b = apocCountdown(*s, g);
  const rect qp = questPanel(*s, g).r, ban = eventBanner(*s, g).r;
  const bool below = b.r.y >= std::min(qp.y + qp.h, ban.y + ban.h) + 8;
  EXPECT_TRUE(below || b.r.x + b.r.w <= std::min(qp.x, ban.x) - 8) << "clear of both";
  mapLayers();
  shot(img, "countdown-moved-down");
  g.w = 1280;
  // A pop-up hides it; the alerts end at their top again.
  s->pop = std::make_shared<playPop>();
  EXPECT_FALSE(apocCountdownTexts(*s).shown);
  EXPECT_DOUBLE_EQ(alertBottom(*s, g), alertTop(*s, g));
  s->pop.reset();
  // A final assault without its event opens the newspaper after a fresh read.
  openFinalEventPage(*s);
  EXPECT_TRUE(last("world_events"));
  // The page of the assault carries its waves.
  json evs = eventsReply();
  // The effect is what matters: "Ruined Apocalypse" makes eventKindOf give "apoc", and only for
  // that kind does the event page draw the waves.
  evs["events"].push_back({{"id", "apoc"}, {"name", "The Final Assault"}, {"effects", {"Ruined Apocalypse"}},
                           {"scores", {"Hold the waves"}}});
  loadEvents(evs);
  json run = state(600000, 1, 0);
  run["current"] = {{"n", 0}, {"at_ms", nowMs - 60000}, {"units", 25}, {"tiers", {40, 0, 60}}, {"bonus_pct", 15}};
  a.data = run;
  openFinalEventPage(*s);
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "eventpage");
  drawPop();
  shot(img, "waves");
  // The entry has n = 1, which the title shows as Wave 2.
  openWaveDetail(*s, run["waves"][1]);
  drawPop();
  shot(img, "wave-detail");
  EXPECT_EQ(s->pop->title, "Wave 2");
  // An assault can be active without being on: active also covers the time before it starts. A
  // phase text is enough to turn the answer, as the last two lines show.
  EXPECT_TRUE(apocAssaultOn(*s) == false) << "neither started nor in its phase";
  a.data->operator[]("phase") = "The assault is on: hold!";
  EXPECT_TRUE(apocAssaultOn(*s));
}

}  // namespace
}  // namespace qm::desk
