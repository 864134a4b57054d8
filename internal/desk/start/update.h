// The update step that runs before the player goes on (at start-up, before
// a world, after the outdated notice), and the version corner that every
// screen but the play scene shows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/update/update.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

// ---- hooks (replaceable; tests put fakes in) ----

// The release keys signed updates are checked against: the build's keys
// that decode to Ed25519 keys, as the text Latest reads. None: update
// checks are off.
extern std::function<std::vector<std::string>()> updateKeys;
// Latest of the desktop line.
extern std::function<std::expected<update::Manifest, update::Error>(
    const game::Ctx&, std::string_view base, const std::vector<std::string>& keys)>
    updateLatest;
// Puts the downloaded build in place and starts it.
extern std::function<std::expected<void, update::Error>(const std::string& newPath)> updateApply;
// Where the desktop program downloads a new build (beside the executable).
extern std::function<std::expected<std::string, update::Error>()> updateNewPath;
// The phone platform's installer of a downloaded staff app: an error text
// when it refused. Unset where the platform has none (the desktop).
extern std::function<std::expected<void, std::string>(const std::string& path)> appInstaller;
// Guards appInstaller: a platform may set it from its own thread.
inline std::mutex appInstallMu;
// Hands path to appInstaller, taken under appInstallMu and called after the
// lock is released; without a hook the error says the device has none.
std::expected<void, std::string> appInstall(const std::string& path);

// The wall clock of the start room's timed work (the poll, the store check,
// the corner's server time) in Unix milliseconds; tests replace it.
extern std::function<int64_t()> startClock;

// How long the check and the download may take.
inline constexpr std::chrono::seconds updateCheckTimeout{8};
inline constexpr std::chrono::seconds updateDownloadTimeout{900};

// Update checks run only outside the screenshot tour, without NoUpdate,
// with a login server and with release keys.
bool updateChecksOn(const Game& g);

// g's update line: the staff app's channel when the configuration says so,
// else the desktop line. Chosen on the UI thread: a check's task reads no
// Game, which may be gone before the task ends.
const update::Channel& updateLine(const Game& g);

// The newest signed build on a line (blocks: call it on a task): updateLatest for the desktop line, else the line's Latest.
std::expected<update::Manifest, update::Error> latestOn(const update::Channel& ch, const game::Ctx& ctx,
                                                        std::string_view server,
                                                        const std::vector<std::string>& keys);

// Empties (re-creates, mode 0700) the folder "update" in stateDir and gives
// name's path in it; name must be a plain file name.
std::expected<std::string, std::string> appUpdatePath(const std::string& stateDir, const std::string& name);

// The update scene. Phases: 0 looking, 1 downloading, 2 installing, 3
// failed (may try again), 4 asking (mandatory, not agreed yet), 5 given up,
// 6 waiting for the phone's installer (staff app).
struct updateScene : scene {
  const update::Channel* ch = &update::Desktop;
  std::function<std::unique_ptr<scene>()> next;
  std::shared_ptr<const update::Manifest> m;  // the newer build found
  int phase = 0;
  int fails = 0;  // failed installs of a mandatory update
  bool confirmed = false;
  std::string path;  // the downloaded file (staff app)
  // Written by the download task; shared, so a task that outlives the
  // scene writes into counters that still exist.
  std::shared_ptr<std::atomic<int64_t>> done = std::make_shared<std::atomic<int64_t>>(0);
  std::shared_ptr<std::atomic<int64_t>> total = std::make_shared<std::atomic<int64_t>>(0);
  std::string msg;  // the failure shown in phase 3
  bool mandatory = false;
  // Held weakly by the tasks' completions: dropped once the scene is gone.
  std::shared_ptr<char> life = std::make_shared<char>();

  void check(Game& g);
  void download(Game& g);
  void failed(Game& g, const std::string& err);
  // Hands the downloaded staff app to the platform's installer.
  void install(Game& g);
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  void drawInstallWait(Game& g, Image& dst, rect panel);
  const char* typeName() const override { return "updateScene"; }

  bool staff() const { return ch == &update::AdminApp; }
  // The panel on g's screen.
  static rect panel(const Game& g);

 private:
  void checked(Game& g, int64_t current, const std::expected<update::Manifest, update::Error>& r);
  void downloaded(Game& g, const std::expected<std::string, std::string>& r);
};

// The scene a step that needs the update check opens: with update checks
// on, an update scene (already checking) that goes on with next's scene;
// otherwise next's scene at once.
std::unique_ptr<scene> startUpdateScene(Game& g, const std::function<std::unique_ptr<scene>()>& next,
                                        bool confirmed);

// Where the corner's version line is drawn: 14 from the left, 22 above the
// bottom, 40 higher on the phone while the store banner shows.
std::pair<double, double> versionCorner(const Game& g);
// "Server time <time> UTC": the clock moved by serverSkew, on the time
// display's 12- or 24-hour clock.
std::string serverTimeText(const Game& g);
// The corner under every screen but the play scene: server time and version.
void drawVersionCorner(Game& g, Image& dst);

}  // namespace qm::desk
