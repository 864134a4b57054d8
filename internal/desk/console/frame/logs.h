// The log viewer: a panel that reads the servers' activity log through the
// administrative interface and shows it as a filtered, paged table. A host
// page (a world's page, an account's profile) makes one with its preset
// query and a kit id prefix and draws it inside one of its panes; the filter
// controls keep their values in the kit by that prefix, so a later panel
// with the same prefix starts from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/query.h"
#include "internal/desk/kit/life.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct logPanel {
  std::string id;                      // the kit id prefix of the filter controls
  formValues params;                   // the host's preset query, sent with every read
  std::vector<std::string> worlds;     // world ids offered under "Log"; empty: no such choice
  std::vector<nlohmann::json> entries; // the entries read so far, in the server's order
  int64_t cursor = 0;                  // the mark of the last reply; 0 or less: no further page
  bool more = false;                   // a further page exists
  std::string msg;                     // the note under the table (a failure or the empty result)
  bool loaded = false;                 // the first read has been started
  int64_t gen = 0;                     // the number of the latest read; older replies are dropped
  // Held weakly by the reads under way: a host may drop its panel (another
  // account opened) before the reply comes, which then goes nowhere.
  lifeToken life;

  // The filters, the reads they start, the table, "Load more" and the note.
  void draw(adminScene& s, pane& p);
  // Reads the first page (first) or the page after cursor.
  void load(adminScene& s, bool first);
  // Takes the reply of read number n; a reply of an older read is dropped.
  void apply(int64_t n, bool first, const nlohmann::json* reply, const std::string& failure);
  // The query of a read at cursor c.
  formValues query(int64_t c) const;
  // Whether any filter is set (the order is none).
  bool filtered() const;
  // The "Details" cell of an entry: its fields as "key: value", " [c]" after
  // a confidential one, joined by three blanks; while the confidential-text
  // switch is on a confidential value reads "[hidden]".
  static std::string details(const nlohmann::json& entry);
};

// A typed day "2024-03-05" as the UTC time of the start (or, with endOfDay,
// the last millisecond) of that day in the computer's zone, in RFC 3339 form
// ("2024-03-04T23:00:00Z", "2024-03-05T22:59:59.999Z"); "" for empty text or
// text that is not such a day.
std::string dateParam(std::string_view text, bool endOfDay);

// An RFC 3339 time (fraction and offset allowed) as local
// "2006-01-02 15:04:05"; "" when it does not read.
std::string logWhen(std::string_view rfc3339);

}  // namespace qm::desk
