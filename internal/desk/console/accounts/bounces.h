// The Email bounces tab: the suppressed and the re-enrolled addresses (also
// in archived lists), searched and paged, one entry opened in full with its
// remarks, and the re-enrolment of a suppressed address with a reason. One
// emailBounceTab per console scene (adminScene::emailbk).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct emailBounceTab {
  std::vector<nlohmann::json> rows;  // the first page and the older pages appended
  std::string next;                  // the cursor for older entries; empty: none
  std::int64_t suppress = 0;
  std::int64_t reenrol = 0;
  std::vector<std::string> archives;  // the archived lists' names
  std::string archive;                // the archive shown; empty: the current lists
  bool amazon = false;   // the server also clears the mail service's own list
  bool listen = false;   // the server listens for the mail service's notices
  std::int64_t heldBack = 0;
  bool loaded = false;
  std::string err;
  std::string sel;  // the id of the entry opened below the list
  std::string msg;
  bool bad = false;
  std::string filter;  // the key of the list shown; empty: read it again
  std::string query;
  bool all = false;
  poller::clock::time_point at{};
  // The reads: an older reply, or one for another key, is dropped; the
  // 30 s refresh keeps its pace after failures too.
  poller pl{.period = std::chrono::seconds(30), .longest = std::chrono::seconds(30)};

  // The key of the list of view under the controls in force.
  std::string keyOf(std::string_view view) const;
  // Reads the first page of view (more: the next older page, appended).
  void read(adminScene& s, const std::string& view, bool more);
  // Empties filter once the list is older than 30 s, so it is read again.
  void tick();
  void draw(adminScene& s, Image& dst, rect area);
  void drawEntry(adminScene& s, pane& p, const nlohmann::json& entry);
};

// The list read's query: "limit" 100, "view", and "q", "all" (only with a
// search), "archive" and "before" when they apply.
formValues bounceQuery(std::string_view view, std::string_view query, bool all, std::string_view archive,
                       std::string_view before);
// The words of an entry's "reason" and of its account's "hold".
std::string bounceReasonWords(std::string_view reason);
std::string bounceHoldWords(std::string_view hold);
// Whether the address is suppressed, in words.
std::string bounceStateWords(const nlohmann::json& entry);
// The "Entries" choices: the current lists, then the archives last first.
std::vector<struct opt> bounceArchiveOpts(const std::vector<std::string>& archives);
// A text of more than 60 characters cut to its first 59.
std::string cut59(std::string_view text);

// The Email bounces tab's hooks and the record on every console.
void installConsoleBounces();

}  // namespace qm::desk
