// The screenshot tour: an unattended run that signs in with the configured
// credentials, walks the screens a player would, saves a picture of each
// interesting moment in ShotDir, prints one "auto: ..." line per event and
// ends the run with an exit code that says how far it got. It acts only
// through the screens' own fields and operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/shots.h"

namespace qm::desk {

struct accountScene;
struct formScene;
struct optionsScene;
struct membershipScene;

// The waits of the tour, in ticks (60 a second): 40 seconds.
inline constexpr int tourTickLimit = 2400;
// What the tour's password change appends to the current password.
inline constexpr std::string_view tourPasswordSuffix = "+Qm";

// The tour's record, kept from start-up to the end of the run.
struct autoRun : tourStep {
  std::string dir;             // the folder of the pictures
  AutoCredentials cred;        // Password follows the tour's password change
  std::string kind;            // the screen of the last step
  int wait = 0;                // steps taken on that screen; the first counts 1
  int since = 0;               // steps taken since that screen last finished loading
  std::set<std::string> flags; // done-marks, each set once
  std::string secret;          // the authenticator setup key of the two-factor form
  int64_t lastStep = 0;        // the last 30-second step whose code was used
  int64_t shotFrame = -1;      // the tick at which the waiting picture was named

  // The limit of every wait (a test build may shorten it; see newAutoRun).
  int limit = tourTickLimit;
  // Where the progress lines go: standard output, flushed per line.
  std::function<void(const std::string& line)> out;
  // Unix seconds, for the one-time codes; tests replace it.
  std::function<int64_t()> nowSec;

  void update(Game& g) override;
  void accountTour(Game& g, accountScene& s);
  void formTour(Game& g, formScene& f);
  void optionsTour(Game& g, optionsScene& s);
  void premiumTour(Game& g, membershipScene& s);

  // Ending: the first ending wins; quit only at an even count, so that a
  // picture named at an odd count is saved before the run ends.
  void finish(Game& g);
  void fail(Game& g, int code);

  // Prints "auto: " + line.
  void say(const std::string& line) const;
  // Sets the mark and tells whether it was new.
  bool mark(const std::string& name) { return flags.insert(name).second; }
  bool has(const std::string& name) const { return flags.count(name) != 0; }
  // False while the screen loads; once it has loaded, counts the step in
  // since. A screen's own steps count from there, so that a slow answer
  // cannot let the tick of a step pass while the screen still loaded.
  bool settled(bool loading) {
    if (loading) {
      since = 0;
      return false;
    }
    ++since;
    return true;
  }
  // The one-time code of this 30-second step, once per step; empty when
  // this step's code was used already (or the key is unusable).
  std::string freshCode();

 private:
  void loginStep(Game& g);
  void homeStep(Game& g);
  void worldsStep(Game& g);
  void playStep(Game& g);
  void shot(Game& g, const char* name) {
    // Each picture is taken once: a step that names it on every tick (a
    // failure waiting for the run to end) would otherwise queue one a frame,
    // and the end, which waits for the writer, would never come.
    const std::string taken = std::string("shot:") + name;
    if (g.shotName != name && has(taken)) return;
    mark(taken);
    if (g.shotName != name) shotFrame = g.frame;
    g.shotName = name;
    // A still screen is built only now and then: this frame must be.
    engine::requestFrame();
  }
  // Whether the run may end now: not while a picture named at an earlier
  // tick still waits for its frame (the loop may run two updates between
  // two draws when it falls behind), nor while a picture taken is still
  // being written aside.
  bool mayQuit(const Game& g) const {
    return (g.shotName.empty() || shotFrame == g.frame) && shotQueue().pending() == 0;
  }
};

// The tour for cfg (its ShotDir and Auto); tickLimit > 0 shortens the waits
// in a test build only (the release build always waits 2400 ticks).
std::unique_ptr<autoRun> newAutoRun(const Config& cfg, int tickLimit = 0);

// The screen the tour sees: the scene's type name, and for a form also ":"
// and its title.
std::string tourKind(const Game& g);

// RFC 6238: HMAC-SHA1, 30-second steps from the Unix epoch, 6 digits. The key
// loses trailing "=" and every blank, is upper-cased and read as base32
// without padding; an unreadable key gives "".
std::string totpCode(std::string_view key, int64_t unixSeconds);

}  // namespace qm::desk
