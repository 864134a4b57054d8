#include "internal/desk/shell/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/testing_files.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::freshDir;
using platform::testing::modeOf;
using platform::testing::readAll;

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct Settings : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = freshDir("qm-settings-", ::testing::UnitTest::GetInstance()->current_test_info()->name()) / "state";
    acctPush = nullptr;
  }
  void TearDown() override {
    acctPush = nullptr;
    fs::remove_all(dir.parent_path());
  }
  fs::path file() const { return dir / "settings.json"; }
  std::string d() const { return dir.string(); }
};

TEST_F(Settings, FirstSaveMakesPrivateFolderAndFileWithTheAlwaysKeysOnly) {
  prefs p = loadPrefs(d());
  EXPECT_EQ(p, prefs{});
  EXPECT_EQ(p.View, "isometric");
  EXPECT_FALSE(fs::exists(dir)) << "reading makes nothing";

  p.save(d());
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
  json j = json::parse(readAll(file()));
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"build_hidden", "full_vision", "hide_confidential", "notify_off",
                                            "panel_left", "res_notice_off", "seasons", "view"}));
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

TEST_F(Settings, EveryFieldSurvivesARoundTripAndKeysKeepTheTableOrder) {
  prefs p;
  p.View = "strategy";
  p.FullVision = p.PanelLeft = p.ResNoticeOff = p.NotifyOff = p.Seasons = true;
  p.HideConfidential = p.BuildHidden = p.HintsOff = true;
  p.WelcomeSeen = {{"w1|ada", "h1"}};
  p.DMClosed = {{"dm:bob", 18446744073709551615ull}};
  p.EventsRead = {{"w1|ada|7", true}};
  p.ReportsSeen = {{"w1|Ada", 9}};
  p.ChatAlertsOff = {{"zone", true}, {"dm", false}};
  p.Pack = "beta";
  p.Season = "winter";
  p.ZoneBorders = "buildable";
  p.Audio = {{"music", 40}, {"effects", 0}};
  p.DisplayMode = "borderless";
  p.WinW = 1600;
  p.WinH = -1;
  p.Language = "de";
  p.Overlays = {{"fertility", {true, "#12ab34"}}, {"roads", {false, ""}}};
  p.UIScale = 1.25;
  p.Windows = {{"chat", {10.5, -3, 400, 300, true}}, {"mini", {}}};
  p.ChatTabs = {"global", "empire"};
  p.EventsSeen = {{"w1|ada|3", -1700000000000}};
  p.HintsSeen = {{"h.move", true}};
  p.AcctSynced = {"ada"};
  p.save(d());
  EXPECT_EQ(loadPrefs(d()), p);

  // The file lists its keys in the table's order (a person may read it).
  std::string text = readAll(file());
  EXPECT_LT(text.find("\"view\""), text.find("\"full_vision\""));
  EXPECT_LT(text.find("\"ui_scale\""), text.find("\"acct_synced\""));
  json j = json::parse(text);
  EXPECT_EQ(j["overlays"]["roads"], json::object()) << "defaults inside an entry are left out";
  EXPECT_EQ(j["windows"]["chat"], (json{{"ox", 10.5}, {"oy", -3.0}, {"w", 400.0}, {"h", 300.0}, {"max", true}}));
}

TEST_F(Settings, ReadingIsLenientAndKeepsWhatANewerClientWrote) {
  writeFile(file(), R"({"view":"strategy","pack":5,"seasons":true,"win_w":1e40,
    "audio":{"music":30,"voice":"loud","fx":3000000000},"dm_closed":{"a":-1,"b":7},
    "chat_tabs":["global",3,"dm"],"future_key":{"x":[1,2]},"another":"kept"})");
  prefs p = loadPrefs(d());
  EXPECT_EQ(p.View, "strategy");
  EXPECT_EQ(p.Pack, "") << "a value of the wrong type keeps the default";
  EXPECT_TRUE(p.Seasons) << "and does not cost the other fields";
  EXPECT_EQ(p.WinW, 0);
  EXPECT_EQ(p.Audio, (intMap{{"music", 30}}));
  EXPECT_EQ(p.DMClosed, (u64Map{{"b", 7}}));
  EXPECT_EQ(p.ChatTabs, (textList{"global", "dm"}));

  p.Language = "fr";
  p.save(d());
  json j = json::parse(readAll(file()));
  EXPECT_EQ(j["future_key"], (json{{"x", {1, 2}}}));
  EXPECT_EQ(j["another"], "kept");
  EXPECT_EQ(j["language"], "fr");
}

TEST_F(Settings, OnlyTheExactStrategyViewIsKept) {
  for (const char* v : {R"("Strategy")", R"("2d")", R"("")", "3", "null"}) {
    writeFile(file(), std::string(R"({"view":)") + v + "}");
    EXPECT_EQ(loadPrefs(d()).View, "isometric") << v;
  }
}

TEST_F(Settings, ADamagedFileGivesTheDefaultsAndIsKeptAside) {
  for (const char* bad : {"{\"view\":\"strategy\",\"pack\":\"be", "[1,2]", ""}) {
    writeFile(file(), bad);
    EXPECT_EQ(loadPrefs(d()), prefs{}) << bad;
    EXPECT_EQ(readAll(file().string() + ".broken"), bad);
    prefs p = loadPrefs(d());
    p.Pack = "beta";
    p.save(d());
    EXPECT_EQ(loadPrefs(d()).Pack, "beta");
    EXPECT_EQ(readAll(file().string() + ".broken"), bad) << "the save did not touch the kept copy";
  }
}

// A settings file that exists but cannot be read at all is not damaged, only
// out of reach: the load gives the defaults, and no save replaces it (nor
// tells the mirror). Root reads any plain file, so the unreadable plain file
// is a row only for other users; a FIFO and a folder are unreadable for all.
TEST_F(Settings, AFileThatCannotBeReadIsNeverWrittenOver) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<bool()> intact;
  };
  const std::string kept = R"({"pack":"beta","language":"fr"})";
  std::vector<Case> cases = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, [&] { return fs::is_fifo(file()); }},
      {"folder", [&] { fs::create_directories(file() / "inside"); }, [&] { return fs::is_directory(file() / "inside"); }},
  };
  if (::geteuid() != 0)
    cases.push_back({"mode 000",
                     [&] {
                       writeFile(file(), kept);
                       fs::permissions(file(), fs::perms::none);
                     },
                     [&] {
                       fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
                       return readAll(file().string()) == kept;
                     }});
  std::vector<prefs> pushed;
  acctPush = [&](const prefs& p) { pushed.push_back(p); };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.make();
    prefs p = loadPrefs(d());
    EXPECT_EQ(p, prefs{});
    p.Language = "es";
    p.save(d());
    EXPECT_TRUE(c.intact()) << "the save wrote over it";
    EXPECT_FALSE(fs::exists(file().string() + ".broken")) << "nor moved it aside";
    EXPECT_TRUE(pushed.empty());
  }
  // Once it is gone, saving works again.
  fs::remove_all(file());
  prefs p;
  p.Language = "es";
  p.save(d());
  EXPECT_EQ(loadPrefs(d()).Language, "es");
  EXPECT_EQ(pushed.size(), 1u);
}

TEST_F(Settings, SaveCallsTheMirrorHookWithTheSavedRecordUnlessTheFolderCannotBeMade) {
  std::vector<prefs> pushed;
  acctPush = [&](const prefs& p) { pushed.push_back(p); };
  prefs p;
  p.Language = "es";
  p.save(d());
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].Language, "es");

  // A state directory that is a file: nothing is written and nothing pushed.
  fs::path blocked = dir.parent_path() / "blocked";
  writeFile(blocked, "x");
  p.save((blocked / "state").string());
  EXPECT_EQ(pushed.size(), 1u);
}

// The writer's changes are read at once and written in the order they were
// handed over (the last one wins); a save made on this thread meanwhile
// keeps them, and the mirror hears of each on the thread that made it.
TEST_F(Settings, ChangesHandedToTheWriterAreReadAtOnceAndWrittenInOrder) {
  std::vector<bool> pushed;
  acctPush = [&](const prefs& p) { pushed.push_back(p.HideConfidential); };
  for (bool on : {true, false, true}) savePrefsSoon(d(), [on](prefs& p) { p.HideConfidential = on; });
  EXPECT_TRUE(loadPrefs(d()).HideConfidential);
  prefs p = loadPrefs(d());
  p.Language = "de";
  p.save(d());
  savePrefsSoon(d(), [](prefs& q) { q.Pack = "beta"; });
  EXPECT_EQ(pushed, (std::vector<bool>{true, false, true, true, true}));

  flushPrefs();
  json j = json::parse(readAll(file()));
  EXPECT_EQ(j["hide_confidential"], true);
  EXPECT_EQ(j["language"], "de");
  EXPECT_EQ(j["pack"], "beta");
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

// A change that cannot be written is told as a failed save is, and is gone
// once the writer has tried: the file (here none) is what is read.
TEST_F(Settings, AChangeThatCannotBeWrittenIsToldAndThenForgotten) {
  fs::path blocked = dir.parent_path() / "blocked";
  writeFile(blocked, "x");
  const std::string state = (blocked / "state").string();
  std::vector<std::string> told;
  auto before = prefsNotSaved;
  prefsNotSaved = [&](const std::string& why) { told.push_back(why); };
  savePrefsSoon(state, [](prefs& p) { p.HideConfidential = true; });
  flushPrefs();
  prefsNotSaved = before;
  EXPECT_EQ(told.size(), 1u);
  EXPECT_FALSE(loadPrefs(state).HideConfidential);
  EXPECT_FALSE(fs::exists(blocked / "state"));
}

}  // namespace
}  // namespace qm::desk
