#include "internal/desk/shell/log.h"

#include <fmt/core.h>
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/panic.h"
#include "internal/desk/shell/sound.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;

// The death tests below fork this program. Earlier tests may have run
// frames, whose tick opened the program's mixer: its device's thread,
// caught holding a lock at the fork, would leave the child waiting on it
// for ever. The mixer is given back first.
void beforeFork() { stopAudio(); }
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using platform::testing::modeOf;
using platform::testing::readAll;

fs::path scratch(const std::string& name) {
  auto d = platform::testing::freshDir("qm-log-", name);
  fs::create_directories(d);
  return d;
}

void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(Log, LinesCarryTheLocalDateAndTime) {
  ::testing::internal::CaptureStderr();
  logLine("hello");
  logf("code %d on %s", 3, "loginScene");
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} hello\n"
                                           "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} code 3 on loginScene\n"));
}

TEST(Log, SecretsNeverReachStandardError) {
  ::testing::internal::CaptureStderr();
  logf("sign-in with %s", R"({"login":"ada","password":"correct horse"})");
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, HasSubstr(R"("password":"[removed]")"));
  EXPECT_THAT(out, Not(HasSubstr("horse")));
}

TEST(Scrub, ValuesGoAndNamesStay) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"Authorization: Bearer eyJhbGc.eyJzdWIi.sig", "Authorization: Bearer [removed]"},
      {"authorization=abc123 next", "authorization=[removed] next"},
      {R"({"login":"ada","password":"hunter 2"})", R"({"login":"ada","password":"[removed]"})"},
      {R"({"password":"hunter2","x":1})", R"({"password":"[removed]","x":1})"},
      {R"({"password": "a \"quoted\" one", "x":1})", R"({"password": "[removed]", "x":1})"},
      {"passwd: s3cret", "passwd: [removed]"},
      {"GET /api/x?csrf_token=abc123", "GET /api/x?csrf_token=[removed]"},
      {"api-key=XYZ; path=/", "api-key=[removed]; path=/"},
      {"API_KEY: XYZ,", "API_KEY: [removed],"},
      {"client_secret='s'", "client_secret='[removed]'"},
      {"tokens: 12 left", "tokens: 12 left"},
      {R"({"credential":"q8Zk","new_credential":"r9"})", R"({"credential":"[removed]","new_credential":"[removed]"})"},
      {"dial wss://w1.example/ws?ticket=T-9f8e7d", "dial wss://w1.example/ws?ticket=[removed]"},
      {"X-QM-Ticket: T-1", "X-QM-Ticket: [removed]"},
      {"tickets: 3", "tickets: 3"},
      {R"({"code":"123456"})", R"({"code":"[removed]"})"},
      {"recovery code k7m2-x9qa used", "recovery code [removed] used"},
      {"totp_code=654321", "totp_code=[removed]"},
      {"the game ends: a quit was asked (code 0)", "the game ends: a quit was asked (code 0)"},
      {"status code: 500", "status code: 500"},
      {R"({"error_code":"legal_needed"})", R"({"error_code":"legal_needed"})"},
      {"GET /confirm?code=abc&x=1", "GET /confirm?code=[removed]"},
      {"Cookie: sid=abc; theme=dark", "Cookie: [removed]"},
      {"set-cookie=sid=abc; Path=/", "set-cookie=[removed]"},
      {R"({"recovery_codes":["k7m2-x9qa","p3n8-w2ze"],"n":2})", R"({"recovery_codes":[removed],"n":2})"},
      {R"({"codes": [ "a1", "b2" ]})", R"({"codes": [removed]})"},
      {"X-Google-Confirm: gc-8a7b6c", "X-Google-Confirm: [removed]"},
      {R"({"google_confirm":"gc 8a7b"})", R"({"google_confirm":"[removed]"})"},
      {R"({"otp":"123456","x":1})", R"({"otp":"[removed]","x":1})"},
      {"POST /api/session/code otp=123456", "POST /api/session/code otp=[removed]"},
      {"open https://q.example/reset?reset=r-55aa77&lang=en", "open https://q.example/reset?reset=[removed]"},
      {R"({"reset":"r-55aa77"})", R"({"reset":"[removed]"})"},
      {"after a reset: done", "after a reset: done"},
      {"footpath=3", "footpath=3"},
      // A session id and an OAuth state only as whole names.
      {"open https://pay.example/checkout?session=cs_9f8e&lang=en", "open https://pay.example/checkout?session=[removed]"},
      {"GET /__google/auth?client=qm&state=st-77aa", "GET /__google/auth?client=qm&state=[removed]"},
      {"GET /x?sid=abc123", "GET /x?sid=[removed]"},
      {R"({"session":"cs_9f8e","state":"st 7","n":1})", R"({"session":"[removed]","state":"[removed]","n":1})"},
      {"session_count=2 sessions: 3 statement=ok", "session_count=2 sessions: 3 statement=ok"},
      {R"({"world_state":"open","sids":2})", R"({"world_state":"open","sids":2})"},
      {"POST /api/session/renew", "POST /api/session/renew"},
      {"nothing to hide here", "nothing to hide here"},
      {"my secret plan", "my secret [removed]"},
      // A scheme other than Bearer keeps the scheme's name, never the credential.
      {"Authorization: Basic YWRhOmh1bnRlcjI=", "Authorization: Basic [removed]"},
      {R"({"authorization":"Basic YWRhOmh1bnRlcjI="})", R"({"authorization":"[removed]"})"},
      // A member whose name holds a secret word anywhere is a secret.
      {R"({"password_confirm":"hunter2","x":1})", R"({"password_confirm":"[removed]","x":1})"},
      {R"({"newPasswordAgain":"hunter 2"})", R"({"newPasswordAgain":"[removed]"})"},
      {"password_confirm=hunter2&x=1", "password_confirm=[removed]"},
      {"passwords: 3 tried", "passwords: 3 tried"},
      // A quoted value loses all its words, not only the first.
      {R"(sign-in password="correct horse" sent)", R"(sign-in password="[removed]" sent)"},
      {"client_secret: 'two words' kept", "client_secret: '[removed]' kept"},
      {R"({'token': 'a b c'})", R"({'token': '[removed]'})"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrubLine(c.in), c.want) << c.in;
}

TEST(TailText, KeepsTheEndAtAWholeLineWithinTheLimit) {
  EXPECT_EQ(tailText("short\n", 100), "short\n");
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + " of the log\n";
  std::string t = tailText(text, 200);
  EXPECT_LE(t.size(), 200u);
  EXPECT_THAT(t, StartsWith("(the oldest lines were left out)\nline "));
  EXPECT_THAT(t, ::testing::EndsWith("line 99 of the log\n"));
  // What follows the marker is a whole line of the original.
  std::string afterMarker = t.substr(t.find('\n') + 1);
  EXPECT_NE(text.find("\n" + afterMarker.substr(0, afterMarker.find('\n') + 1)), std::string::npos);

  std::string oneLine(500, 'x');
  std::string u = tailText(oneLine, 100);
  EXPECT_LE(u.size(), 100u);
  EXPECT_THAT(u, StartsWith("(the oldest lines were left out)\nxxx"));
}

class Keeper : public ::testing::Test {
 protected:
  fs::path dir = scratch("keeper");
  logKeeper k{dir.string(), stderr};
  logClock::time_point t0 = logClock::from_time_t(1'700'000'000);  // 22:13:20 UTC
};

TEST_F(Keeper, OneMessageOfSeveralLinesIsHeldLineByLineWithOneTime) {
  k.Write("first\nsecond\nthird", t0);
  EXPECT_EQ(k.held(), 3u);
  k.Write("ends in newlines\n\n\n", t0 + 1s);
  EXPECT_EQ(k.held(), 4u);
  k.Write("", t0 + 2s);
  EXPECT_EQ(k.held(), 5u);
  EXPECT_EQ(k.recent(t0 + 2s),
            "22:13:20  first\n22:13:20  second\n22:13:20  third\n22:13:21  ends in newlines\n22:13:22  \n");
}

TEST_F(Keeper, HeldLinesAreBoundedByAgeAndCount) {
  k.Write("six minutes and one second ago", t0);
  k.Write("five minutes and a half ago", t0 + 31s);
  k.Write("now", t0 + 361s);
  EXPECT_EQ(k.held(), 2u);
  EXPECT_EQ(k.recent(t0 + 361s), "22:19:21  now\n");  // the 5m30s line is held, not written

  for (int i = 0; i < 4001; ++i) k.Write("line " + std::to_string(i), t0 + 400s);
  EXPECT_EQ(k.held(), 4000u);
  EXPECT_THAT(k.recent(t0 + 400s), Not(HasSubstr("line 0\n")));
  EXPECT_THAT(k.recent(t0 + 400s), HasSubstr("line 1\n"));
}

TEST_F(Keeper, FlushWritesThePrivateFileOnlyAfterNewLinesAndNeverBeyondTheLimit) {
  fs::path cur = dir / "applog-current.txt";
  k.flush(t0);
  EXPECT_FALSE(fs::exists(cur));  // nothing arrived yet

  k.Write("Authorization: Bearer abc.def.ghi", t0);
  k.flush(t0);
  EXPECT_EQ(readAll(cur), "22:13:20  Authorization: Bearer [removed]\n");
  EXPECT_EQ(modeOf(cur), 0600u);
  EXPECT_FALSE(fs::exists(dir / "applog-current.txt.tmp"));

  fs::remove(cur);
  k.flush(t0);
  EXPECT_FALSE(fs::exists(cur));  // not dirty: no write

  for (int i = 0; i < 3000; ++i) k.Write(fmt::format("a longer line number {:04} of the log keeper", i), t0 + 1s);
  k.flush(t0 + 1s);
  std::string text = readAll(cur);
  EXPECT_LE(text.size(), writeMax);
  EXPECT_GT(text.size(), writeMax - 200);
  EXPECT_THAT(text, StartsWith("(the oldest lines were left out)\n22:13:21  a longer line number "));
  EXPECT_THAT(text, ::testing::EndsWith("number 2999 of the log keeper\n"));
}

TEST_F(Keeper, TheFeedbackTextsTakeOnlyRecentEarlierFilesAndScrubThem) {
  writeText(dir / "applog-previous.txt", "the run before\n");
  writeText(dir / "applog-crash-previous.txt", "PANIC: token=abc123\n");
  k.Write("this run", t0);
  auto [now, before] = gameLogsOf(k, logClock::now());
  EXPECT_THAT(before, HasSubstr("--- the last minutes of the run before ---\nthe run before\n\n"));
  EXPECT_THAT(before, HasSubstr("--- what the game's runtime wrote when the run before ended in a crash ---\n"
                                "PANIC: token=[removed]\n\n"));

  // A file last changed 49 hours ago is left out.
  auto old = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 49h);
  utimbuf times{old, old};
  ASSERT_EQ(::utime((dir / "applog-previous.txt").c_str(), &times), 0);
  before = gameLogsOf(k, logClock::now()).second;
  EXPECT_THAT(before, Not(HasSubstr("the last minutes")));
  EXPECT_THAT(before, HasSubstr("PANIC"));
}

// ---- the process-wide keeper, each case in a child process of its own ----

TEST(KeeperProcess, StartRotatesFilesAndTheLogReachesTheFileScrubbed) {
  beforeFork();
  fs::path dir = scratch("start");
  writeText(dir / "applog-current.txt", "the last run's lines\n");
  writeText(dir / "applog-crash.txt", "");  // an empty crash file is not rotated
  writeText(dir / "applog-crash-previous.txt", "the last real crash\n");
  EXPECT_EXIT(
      {
        startKeeper(dir.string());
        startKeeper((dir / "other").string());  // a second start changes nothing
        if (keeperDir() != dir.string()) std::_Exit(3);
        logf("sign-in answer %s", R"({"token":"tk-123","user":"ada"})");
        logLine("Authorization: Bearer abc.def\nwss://w1/ws?ticket=T-77 credential=c9");
        flushKeeper();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readAll(dir / "applog-previous.txt"), "the last run's lines\n");
  EXPECT_EQ(modeOf(dir / "applog-previous.txt"), 0600u);
  EXPECT_EQ(readAll(dir / "applog-crash-previous.txt"), "the last real crash\n");
  EXPECT_TRUE(fs::exists(dir / "applog-crash.txt"));
  EXPECT_EQ(modeOf(dir / "applog-crash.txt"), 0600u);
  EXPECT_FALSE(fs::exists(dir / "other"));

  std::string cur = readAll(dir / "applog-current.txt");
  EXPECT_EQ(modeOf(dir / "applog-current.txt"), 0600u);
  EXPECT_THAT(cur, ::testing::ContainsRegex("^[0-9]{2}:[0-9]{2}:[0-9]{2}  [0-9]{4}/[0-9]{2}/[0-9]{2} "
                                            "[0-9:]{8} log keeper started: "));
  EXPECT_THAT(cur, HasSubstr(R"("token":"[removed]","user":"ada")"));
  EXPECT_THAT(cur, HasSubstr("Bearer [removed]"));
  EXPECT_THAT(cur, HasSubstr("ticket=[removed] credential=[removed]"));
  for (const char* secret : {"tk-123", "abc.def", "T-77", "c9"}) EXPECT_THAT(cur, Not(HasSubstr(secret)));
}

TEST(KeeperProcess, ANonEmptyCrashReportIsKeptAsThePreviousOne) {
  beforeFork();
  fs::path dir = scratch("rotate");
  writeText(dir / "applog-crash.txt", "fatal signal SIGSEGV\n");
  writeText(dir / "applog-crash-previous.txt", "older\n");
  EXPECT_EXIT(
      {
        keepCrashOutput(dir.string());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readAll(dir / "applog-crash-previous.txt"), "fatal signal SIGSEGV\n");
  EXPECT_EQ(readAll(dir / "applog-crash.txt"), "");
}

struct faultyScene : scene {
  void draw(Game&, Image&) override {}
  void update(Game&) override { throw std::runtime_error("the map has no cells"); }
  const char* typeName() const override { return "faultyScene"; }
};

TEST(KeepPanic, RunsTheFrameAndEndsTheProcessOnAFault) {
  beforeFork();
  int ran = 0;
  keepPanic([&] { ran++; });
  EXPECT_EQ(ran, 1);
  EXPECT_EXIT(keepPanic([] { throw 42; }), ::testing::ExitedWithCode(2), "PANIC: an unknown exception");
}

TEST(KeepPanic, AFaultInUpdateIsLoggedWithItsStackInTheLogAndTheCrashFile) {
  beforeFork();
  fs::path dir = scratch("panic");
  EXPECT_EXIT(
      {
        startKeeper(dir.string());
        if (!engine::init()) std::_Exit(3);
        Game g;
        g.setScene(std::make_unique<faultyScene>());
        g.res.checked = true;  // no small-screen notice over the scene on a small test monitor
        g.Layout(1280, 720);
        (void)g.Update();
        std::_Exit(0);  // not reached
      },
      ::testing::ExitedWithCode(2), "PANIC: the map has no cells\n");
  // The stack names the frame loop's functions.
  std::string cur = readAll(dir / "applog-current.txt");
  EXPECT_THAT(cur, HasSubstr("PANIC: the map has no cells"));
  EXPECT_THAT(cur, HasSubstr("qm::desk::Game::Update"));
  std::string crash = readAll(dir / "applog-crash.txt");
  EXPECT_THAT(crash, StartsWith("PANIC: the map has no cells\n"));
  EXPECT_THAT(crash, HasSubstr("faultyScene::update"));
}

TEST(CrashOutput, AFatalSignalWritesTheCrashFile) {
  beforeFork();
  fs::path dir = scratch("signal");
  EXPECT_EXIT(
      {
        keepCrashOutput(dir.string());
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "fatal signal SIGSEGV");
  std::string crash = readAll(dir / "applog-crash.txt");
  EXPECT_THAT(crash, StartsWith("fatal signal SIGSEGV (11) in thread "));
  EXPECT_THAT(crash, HasSubstr("\nstack:\n"));
}

TEST(CrashOutput, AnExceptionNobodyCatchesIsReportedBeforeTheAbort) {
  beforeFork();
  fs::path dir = scratch("terminate");
  EXPECT_EXIT(
      {
        keepCrashOutput(dir.string());
        std::thread([] { throw std::runtime_error("lost in a worker"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "terminate: an unhandled exception: lost in a worker");
  EXPECT_THAT(readAll(dir / "applog-crash.txt"), StartsWith("terminate: an unhandled exception: lost in a worker\n"));
}

}  // namespace
}  // namespace qm::desk
