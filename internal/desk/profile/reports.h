// The staff's Reports tab: the open or closed reports with what was said
// before them, the actions (dismiss, resolve, delete) for staff who may act,
// the history around a reported line, and the staff's delete mark on chat
// lines. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct chatMsg;
struct pane;
struct playScene;

// The history view of one report.
struct reportHist {
  uint64_t id = 0;
  std::string ref;
  std::vector<nlohmann::json> lines, after;
  bool more = false;
  uint64_t next = 0;
  std::vector<nlohmann::json> thread;
  std::string kind;
  bool busy = false;
};

void drawReports(playScene& s, Game& g, Image& dst, rect body);
void askReportAction(playScene& s, const nlohmann::json& report, const std::string& action);
// An action's label and its past word ("The report was %s.").
std::pair<std::string, std::string> reportActionLabel(std::string_view action);
// The words of an action once handled ("Dismissed", ...); empty for an unknown one.
std::string reportHandledWords(std::string_view action);
std::string reportKindWords(std::string_view kind);
// The reporter's part of a report's second line: "by %s" and, for a count
// above 1, " and %d other(s)".
std::string reportByWords(const nlohmann::json& report);
void reportHistoryOpen(playScene& s, const nlohmann::json& report);
void reportHistoryLoad(playScene& s, uint64_t before);
void drawReportHistory(playScene& s, pane& p);
// The staff's trash can on a chat line: as the report flag's rule.
bool trashMarkAt(playScene& s, Image& dst, rect mark, rect hover, rect clip);
void drawTrashIcon(Image& dst, rect r, bool hot);
// "Delete this message from %s?", then "chat_delete"; every channel loses the line.
void askDeleteChat(playScene& s, const chatMsg& m);

}  // namespace qm::desk
