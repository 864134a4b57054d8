// The New world tab's server build: the login server's record of one build
// (a world named and sized, a machine priced, ordered, booted and made
// ready for the world's settings), the page of each of its stages, the
// list of builds under way and the poll of a build while its machine works.
// The state lives in newWorldTab (console/worlds/newworld.h); these are its
// pages and requests.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/auth/errors.h"

#include "internal/desk/kit/select.h"

namespace qm::desk {

struct adminScene;
struct newWorldTab;
struct pane;

// The clock the build poll waits on; tests replace it.
inline std::function<std::chrono::steady_clock::time_point()> buildClock = [] {
  return std::chrono::steady_clock::now();
};

// Sets the New world tab's build slots (list, page and poll).
void installBuildWizard();

// ---- the record's stages ----

enum class buildPage { start, sized, offers, progress, ready, failed, dropped };
struct stageLook {
  buildPage page;
  const char* heading;  // the progress page's heading ("" elsewhere)
  bool polled;          // the record is asked for again while in this stage
};
// What the page does with a record in stage (a stage it does not know is a
// world starting, not polled).
stageLook lookOfStage(std::string_view stage);

// "/api/admin/builds/" + id + rest, the id one escaped segment; none for an
// id that cannot be one.
std::optional<std::string> buildPath(const std::string& id, std::string_view rest = "");

// ---- the record made current, the list and the poll ----

// The list of builds (GET "/api/admin/builds"); with exactly one under way
// the page continues it.
void loadBuilds(adminScene& s, newWorldTab& t);
// Makes a record from the server current; "cancelled" and "started" end
// the build instead. A record that has just become "ready" fills the form.
void setBuild(newWorldTab& t, const nlohmann::json& rec);
// Fills the world form for the ready page from the current record.
void applyReady(newWorldTab& t);
// Asks for the current record again when its stage is under way, none is
// in flight and 3 s have passed since the last was sent.
void pollBuild(adminScene& s, newWorldTab& t);
// POST "/api/admin/builds/" + the record's id + rest under the page's busy
// flag (cleared before done runs); an id that cannot be a path segment is
// refused on the status line and nothing is sent.
void buildCall(adminScene& s, newWorldTab& t, std::chrono::seconds limit, const nlohmann::json& rec,
               std::string_view rest, std::optional<nlohmann::json> body,
               std::function<void(std::expected<nlohmann::json, auth::Error>&)> done);
// Cancels the current build and fills step 1 back from it.
void discard(adminScene& s, newWorldTab& t);
// Cancels a build of the list "Worlds being built".
void cancelBuild(adminScene& s, newWorldTab& t, const nlohmann::json& rec);

// ---- the pages ----

void drawBuild(adminScene& s, newWorldTab& t, pane& p);
void drawBuildStart(adminScene& s, newWorldTab& t, pane& p);
void drawBuildProgress(adminScene& s, newWorldTab& t, pane& p);
void drawBuildFailed(adminScene& s, newWorldTab& t, pane& p);
void drawBuildReady(adminScene& s, newWorldTab& t, pane& p);
void drawBuildSummary(const nlohmann::json& rec, pane& p);
void drawSized(adminScene& s, newWorldTab& t, pane& p);
void drawOffers(adminScene& s, newWorldTab& t, pane& p);
void drawConfirm(adminScene& s, newWorldTab& t, pane& p);
void drawCustomPanel(adminScene& s, newWorldTab& t, pane& p);
// Fills the custom panel's boxes from the current custom choice, else the
// first offer that fits and is not free, else the first offer.
void customStart(newWorldTab& t);

// ---- texts ----

// Why step 1 cannot be sent yet ("" when it can): the availability answer
// (for exactly the id and name typed), then the numbers as typed.
std::string startProblem(const std::optional<nlohmann::json>& answer, bool answerIsForTyped,
                         std::string_view maxText, std::string_view initialText, std::string_view speed);
// The confirmation of cancelling a listed build.
std::string buildCancelWords(const nlohmann::json& rec);
// "the one that was made for the old world" for an empty offer, else
// "%d vCPU with %d GB of memory".
std::string offerWords(const nlohmann::json& offer);
// The local time of day of a moment: "14:07:09".
std::string stepClock(std::int64_t ms);
// An offer's name, processor, memory, storage and cost lines.
std::array<std::string, 5> offerDetails(const nlohmann::json& offer);
// Dollars with four decimals, trailing zeros and then the point removed.
std::string hourlyText(double usd);
// One option per machine type of the offers, in their order.
std::vector<opt> shapesOffered(const nlohmann::json& rec);
// The offer rows: the custom choice first (when there is one), then the
// offers. custom tells which row is the custom one.
struct offerRow {
  nlohmann::json offer;
  bool custom = false;
  bool choosable = false;  // it fits, or it is the custom choice
};
std::vector<offerRow> offerRows(const nlohmann::json& rec);
// The Server cell of a row.
std::string offerRowName(const offerRow& row);

}  // namespace qm::desk
