/*
 * Reads the server's demolition quote from JSON and turns it into the sentences shown to the
 * player. Parsing is all or nothing, so the text builders get either a complete demolishQuote or
 * none. Neither builder looks at Busy: the caller has to pick busyText for a busy quote and
 * demolishLines for the confirmation.
 */
#include "internal/desk/orders/demolishquote.h"

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/orders/jsonfields.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

std::optional<demolishQuote> parseDemolishQuote(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  demolishQuote q;
  // The chain stops at the first member that cannot be read, and the partly filled quote is then
  // dropped. Members the server leaves out keep the defaults of the struct.
  const bool ok = readRes(j, "refund", q.Refund) && readInt(j, "percent", q.Percent) &&
                  readText(j, "reason", q.Reason) && readFlag(j, "busy", q.Busy) && readText(j, "busy_why", q.BusyWhy) &&
                  readInt(j, "pop_now", q.PopNow) && readInt(j, "pop_after", q.PopAfter) &&
                  readInt(j, "storage_after", q.StorageAfter) && readRes(j, "lost", q.Lost);
  if (!ok) return std::nullopt;
  return q;
}

std::string busyText(const demolishQuote& q) {
  if (q.BusyWhy == "queue") return lang::T("demolish.the_training_queue_must_be_clear");
  if (q.BusyWhy == "workers") return lang::T("demolish.this_building_has_workers_assigned_unassign");
  if (q.BusyWhy == "research") return lang::T("demolish.research_is_in_progress_here_wait");
  if (q.BusyWhy == "settlers") return lang::T("demolish.settlers_are_waiting_here_send_them");
  // The new limit goes in before the current population, as the sentence names them in that order:
  // "to 1,000, below your current population of 1,200".
  if (q.BusyWhy == "population")
    return lang::T("demolish.destroying_this_building_would_lower_your", game::Num(q.PopAfter), game::Num(q.PopNow));
  // An empty or unknown BusyWhy ends here, so a busy quote is never left without a text.
  return lang::T("demolish.this_building_is_still_in_use");
}

std::vector<std::string> demolishLines(const std::string& name, const demolishQuote& q, bool underConstruction,
                                       const std::string& refundWords) {
  std::vector<std::string> out{underConstruction ? lang::T("demolish.cancel_the_construction_of_the_s", name)
                                                 : lang::T("demolish.demolish_the_s", name)};
  // Stays in place when the reason is empty or none of the five below.
  std::string_view key = "demolish.nothing_comes_back";
  if (q.Reason == "old") key = "demolish.it_is_more_than_24_hours";
  else if (q.Reason == "free") key = "demolish.it_cost_nothing_so_nothing_comes";
  else if (q.Reason == "used") key = "demolish.it_has_been_used_units_trained";
  else if (q.Reason == "fresh") key = "demolish.it_was_never_used_and_is";
  else if (q.Reason == "upgraded") key = "demolish.it_has_been_upgraded_you_get";
  // Only the reason is wrapped; the question and the refund sentence go in as one line each.
  for (std::string& l : wrap(lang::T(key), 15, 380)) out.push_back(std::move(l));
  if (q.Percent > 0) out.push_back(lang::T("demolish.you_get_back_s", refundWords));
  return out;
}

}  // namespace qm::desk
