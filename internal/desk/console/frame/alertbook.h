// The alert book: the console page behind the "Alerts" tab. Staff list every
// alert the login server keeps, with filters, a search and older pages, read
// one in full with its comments, comment on it, resolve or reopen it, and
// open the alerts a storm alert folds. alertWhen is the console's standard
// text for a time in epoch milliseconds.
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

struct alertBookTab {
  std::vector<nlohmann::json> rows;  // the alerts read for the current filter, in the server's order
  std::string next;    // the paging mark of the last reply; empty: nothing older
  int64_t open = 0;    // open alerts in all, from the last reply
  int64_t resolve = 0; // resolved alerts in all
  bool loaded = false; // a list reply (success or failure) has arrived
  std::string err;     // the last list read's failure
  std::string sel;     // the selected alert's id
  std::string msg;     // the result of the last action
  bool bad = false;
  std::string filter;  // the key of the last list read; empty: read again on the next frame
  std::string query;   // the search in force
  std::string rollup;  // the storm whose folded alerts are shown; empty: the normal view
  std::chrono::steady_clock::time_point at{};  // when the list was last asked for
  // The list reads: the reply of a read that a newer one replaced is
  // dropped; the refresh comes 30 s after the last read, failed or not.
  poller pl{.period = std::chrono::seconds(30)};

  // The key of a list read: status, source, query and rollup joined by "|".
  std::string key(std::string_view status, std::string_view source) const;
  // The query of a list read: "limit" 100; "rollup" in the folded view, else
  // the status; the source, the search and, with more, "before" = next.
  formValues readQuery(const std::string& status, const std::string& source, bool more) const;
  // Asks for the first page of the list (or, with more, the page older than next).
  void read(adminScene& s, const std::string& status, const std::string& source, bool more);
  // Whether the list is old enough to be read again (the tab's tick then
  // empties filter): a reply has come, and the last read began over 30 s ago.
  bool stale(std::chrono::steady_clock::time_point now) const;
  // Takes a list reply of the read with that key; one for another key is dropped.
  void apply(const std::string& key, bool more, const nlohmann::json* reply, const std::string& failure);
  // Posts verb ("comment", "resolve", "reopen") on one alert; its result
  // goes to the status line, and a success reads the list again.
  void act(adminScene& s, const std::string& id, const std::string& verb, nlohmann::json body,
           std::string doneText);
  // The whole page in the area; starts the reads it needs.
  void draw(adminScene& s, Image& dst, rect area);
  // The list, its paging button and the selected alert's detail.
  void listAndDetail(adminScene& s, pane& p, const std::string& status, const std::string& source);

 private:
  void detail(adminScene& s, pane& p, const nlohmann::json& a);
};

// Local "2006-01-02 15:04" of a time in milliseconds since the epoch (cut to
// whole milliseconds; 0 is the start of 1970 in the local zone).
std::string alertWhen(double ms);

// The "Details" cell of a row: line breaks as blanks, and a text of more
// than 70 characters cut to its first 69.
std::string alertDetailCell(std::string_view detail);

struct trow;
// One row of the list: id, state, what (" x" and the count above 1), who /
// where, the details cell and the time raised; selected when its id is sel,
// washed while open.
trow alertBookRow(const nlohmann::json& alert, const std::string& sel);

// Sets the Alerts tab's hooks and makes the page's record on every new console.
void installAlertBook();

}  // namespace qm::desk
