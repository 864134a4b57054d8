// A world's activity packs: which global packs the world runs and between
// which dates (the Worlds tab's "Activity packs" pop-up). The world server
// takes the change up by itself within minutes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"

namespace qm::desk {

struct adminScene;
struct pane;

// Kept in worldsTab::wpk, made on first use.
struct worldPacks {
  std::string world;    // the world whose load reply was taken last
  nlohmann::json data;  // the world's document {"packs", "settings"}
  bool busy = false;    // a load or save is in flight
  std::string err;      // the last failed load
  std::string msg;
  bool bad = false;
  bool loaded = false;
  // The loads and saves, keyed by the world's path: one in flight, and a
  // reply for a world no longer asked for is dropped.
  poller loads;

  void load(adminScene& s, const std::string& id);
  // The document into the form.
  void fill();
  // The page for the world record (its "id").
  void draw(adminScene& s, pane& p, const nlohmann::json& world);
  // The settings to send, or none (msg set) when a date does not read.
  std::optional<nlohmann::json> settingsOfForm();
  void save(adminScene& s, const std::string& id);
};

// A date "2026-12-01" (blanks around it allowed) as its first millisecond
// in UTC; none for any other text or a day the month does not have.
std::optional<std::int64_t> apDate(std::string_view text);
// The UTC date "YYYY-MM-DD" of a moment.
std::string apDayOf(std::int64_t ms);

// Fills the Worlds tab's "w.packs" slot.
void installWorldPacks();

}  // namespace qm::desk
