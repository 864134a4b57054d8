// The Servers tab: what the monitoring service knows about the server fleet
// (a summary, the machines with their load, one card per server instance
// grouped by role, the notable events by server module) beside the page of
// one instance in depth (its figures now, history charts, its timed tasks,
// request routes and own numbers in pop-ups). The console only reads; the
// tab reloads every 5 s through the frame's poller while it is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

struct adminScene;
struct pane;

// The history of the selected instance decoded once per reply, and the part
// of it inside the chosen window, cut once per reply and range: the charts
// are drawn every frame from these instead of from the reply's JSON.
struct serverHistory {
  std::vector<std::int64_t> t;
  std::vector<std::vector<double>> series;  // by kHistoryKeys' order
  // The cut for range (seconds) of the last window asked for.
  int range = -1;
  std::vector<std::int64_t> shownT;  // the window's sample times
  // Per chart, the times and lines it draws: the window thinned to what
  // its width can show.
  std::vector<std::vector<std::int64_t>> chartT;
  std::vector<std::vector<chartSeries>> charts;
};

struct serversTab {
  std::optional<nlohmann::json> overview;  // the last overview; none before one and after a failure
  std::string note;                        // the last overview failure's text
  std::vector<nlohmann::json> events;      // the server modules of the last events reply
  std::string evNote;                      // the last events failure's text
  std::string sel;                         // the selected instance's id; empty: none
  std::optional<nlohmann::json> detail;    // the selected instance's detail reply
  std::string detErr;                      // the last detail failure's text
  // The loads: the overview's 5 s rhythm (its poller also holds when the
  // last load began), the events (keyed by their filter, so a reply for a
  // filter left is dropped) and the detail (keyed by the instance).
  poller ov, ev, det;
  serverHistory hist;

  serversTab();
  // Loads when the overview is due and no console call is under way.
  void tick(adminScene& s);
  // Asks for the overview and the events now.
  void load(adminScene& s);
  // Asks for the selected instance's detail.
  void loadDetail(adminScene& s);
  // Takes a detail reply for the selected instance (decoding its history).
  void setDetail(nlohmann::json reply);
  void draw(adminScene& s, Image& dst, rect area);
  void drawList(adminScene& s, Image& dst, rect r);
  void card(adminScene& s, pane& p, const nlohmann::json& inst);
  void drawDetail(adminScene& s, Image& dst, rect r);
  // The detail's charts for range seconds (shown cut when it changed).
  void drawHistory(pane& p, int range, double gomaxprocs, double memTotal);
};

// Sets tab 4's hooks and has every console make its serversTab.
void installServersTab();

// ---- the parts the tab draws with (tests use them) ----

// The events path for a filter value ("" for all kinds), the value escaped
// as a query value.
std::string eventsPath(std::string_view kind);
// The detail path of an instance id, the id escaped as a query value.
std::string instancePath(std::string_view id);

// One heading of the instance list and its cards, in the overview's order.
struct roleGroup {
  std::string role;
  std::string title;
  std::vector<const nlohmann::json*> instances;
};
// The instances grouped by role: the roles of "roles" in their order, each
// keeping the order of "instances"; an instance whose role "roles" does not
// list is not shown, and empty groups have no heading.
std::vector<roleGroup> groupByRole(const nlohmann::json& overview);

// The colour of a status ("up", "stale", "down", else dim), of a flag's
// level and of a meter's fill.
RGBA statusColour(std::string_view status);
RGBA flagColour(std::string_view level);
RGBA loadColour(double fraction);

// An event's cells: the "Event" text with its colour, and the "Size" text.
struct eventLook {
  std::string kind;
  RGBA colour{};
  std::string size;
};
eventLook eventCells(const nlohmann::json& ev);

// The values of a JSON list (each read loosely); empty for anything else.
std::vector<double> floats(const nlohmann::json& v);
// The first index of times at or after the newest time minus range seconds
// (0 when there are none).
std::size_t windowStart(const std::vector<std::int64_t>& times, int rangeSeconds);

// The samples (indices into times, ascending) that draw a chart's lines as
// the whole list would at its size: the first and the last, and in each of
// `buckets` equal slices of the time each line's lowest and highest sample.
// Every index when there are no more than two samples a slice.
std::vector<std::size_t> chartSamples(const std::vector<std::int64_t>& times,
                                      const std::vector<const std::vector<double>*>& lines, double buckets);

// The timing table of tasks or routes.
void routeTable(pane& p, const nlohmann::json& rows, std::string_view nameLabel);
// The cells of one timing row, in the table's column order.
std::vector<std::string> timingCells(const nlohmann::json& row);

}  // namespace qm::desk
