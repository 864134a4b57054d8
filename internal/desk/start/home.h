// The hub that every sign-in ends in: the account's blocking notices (held,
// bounced mail, deletion pending, terms to accept again) or the welcome
// banner, the player's notes and the buttons to every part of the program,
// with an "Update available" link while a newer build exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game/world.h"
#include "core/update/update.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct legalBox;

// The makers' pages the banner links to (build settings).
inline constexpr std::string_view roadmapURL = "https://quellmarch.example/roadmap/";
inline constexpr std::string_view chatInviteURL = "https://discord.gg/quellmarch";

// The update watch looks again this long after its last check started.
inline constexpr int64_t homeUpdateEveryMs = 600 * 1000;
// A world joinable within this long is "in about an hour".
inline constexpr int64_t homeSoonMs = 3600 * 1000;

struct homeScene : scene {
  std::unique_ptr<legalBox> legal;  // the re-acceptance block, from its first drawing
  bool loading = false;             // an account load is in flight
  bool busy = false;                // a resend, acceptance or deletion cancel is in flight
  std::string status;
  bool statusBad = false;
  std::shared_ptr<const update::Manifest> newer;  // a newer build, once found
  int64_t checkedAt = 0;                          // when the last update check started (Unix ms)
  bool checking = false;
  std::vector<game::World> coming;  // upcoming worlds for the new-world notes
  int64_t comingSkew = 0;           // server clock minus local clock (ms)
  double scroll = 0;                // how far the hub is scrolled up
  // The buttons of the last drawing, by name ("play", "account", ...), for
  // whoever needs to find them (tests, the tour).
  std::vector<std::pair<std::string, rect>> drawn;
  // Held weakly by the completions: an answer for a scene that is gone is dropped.
  std::shared_ptr<char> life = std::make_shared<char>();

  homeScene();
  ~homeScene() override;

  // Loads the account record again; the answer replaces me while the
  // session is still the one that asked.
  void reload(Game& g);
  void resend(Game& g);
  void checkForUpdate(Game& g);
  void loadNewWorlds(Game& g);
  void acceptLegal(Game& g);
  void cancelDeletion(Game& g);
  // One note per upcoming world at server time nowMS.
  std::vector<std::string> newWorldNotes(int64_t nowMS) const;
  // The hub's notes in order, each one text.
  std::vector<std::string> notes(const Game& g) const;
  rect updateLinkRect(const Game& g) const;
  rect button(std::string_view name) const;  // of the last drawing; empty when not drawn

  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "homeScene"; }

  // The notices and the hub; each returns true when a click changed the scene.
  bool drawHub(Game& g, Image& dst);
  bool drawHold(Game& g, Image& dst);
  bool drawEmailHoldNotice(Game& g, Image& dst);
  bool drawDeletionNotice(Game& g, Image& dst);
  bool drawLegalNeeded(Game& g, Image& dst);
  void drawUpdateLink(Game& g, Image& dst);

 private:
  bool pressed(Image& dst, std::string name, rect r, std::string_view label, bool enabled, int kind = 0);
};

// A new home scene, loading already; the caller makes it current.
std::unique_ptr<homeScene> newHomeScene(Game& g);

// Which blocking notice the record calls for: "hold", "emailhold",
// "deletion", "legal", or "" for the hub.
std::string_view homeNotice(const auth::Account& me, bool loaded);

// The tester banner: whether the chat invitation fits one line at inner
// width w, the banner's height at width w, and the banner itself.
bool homeBannerJoinOneLine(double w);
double homeBannerHeight(double w);
void drawHomeBanner(Image& dst, double x, double y, double w);

// The banner's width for a window W × H above a panel P high: from
// min(2·hub width, W − margin) down by 20 while over 420 and too tall.
double homeBannerWidth(double W, double H, double P, double hubW, bool phone);

// The vacation note of an active vacation at nowMS.
std::string vacationNote(const auth::Account& me, int64_t nowMS);

// The reaction to a "legal_needed" refusal of any request (on the UI
// thread): leaves a world and brings the player home, where the terms are
// asked again; quiet for 5 s after it acted, and not on the update, sign-in
// and resume scenes, in test play, the tour or without a session.
void legalNeeded(Game& g);
// Makes every "legal_needed" refusal post legalNeeded to g's UI thread.
void installLegalHook(Game& g);

// Opens the home scene after a sign-in or a resume.
extern std::function<void(Game&)> openHome;
// What the hub's buttons open; the application sets them. Unset, Play,
// Premium, Test Accounts and Admin open a labelled placeholder, Account
// settings and Options likewise, and the mail button's place stays empty.
inline std::function<void(Game&)> openWorlds;
inline std::function<void(Game&)> openAccountSettings;
inline std::function<void(Game&)> openOptions;
inline std::function<void(Game&)> openPremium;
inline std::function<void(Game&)> openTestAccounts;
inline std::function<void(Game&)> openAdmin;
inline std::function<void(Game&)> openMailbox;

// A screen that is not built yet: its title, one line that says so, and
// Back (or Escape) to a new home scene.
struct soonScene : scene {
  std::string title;
  explicit soonScene(std::string t) : title(std::move(t)) {}
  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "soonScene"; }
};

}  // namespace qm::desk
