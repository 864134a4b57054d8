/*
 * Derives durations, names and use windows from loosely read item records. Missing or non-positive
 * numbers fall back step by step: speedupWorth to itemMinutes and then to the id, daysOf to
 * periodOf and then to 30.
 */
#include "internal/desk/kit/items.h"

#include "internal/lang/lang.h"

namespace qm::desk::inv {

int64_t itemMinutes(const nlohmann::json& item) {
  const auto m = wholeOf(jn(key(item, "minutes")));
  if (m > 0) return m;
  const std::string id = js(key(item, "id"));
  if (id == "speedup_1m") return 1;
  if (id == "speedup_10m") return 10;
  if (id == "speedup_30m") return 30;
  if (id == "speedup_1h") return 60;
  if (id == "speedup_2h") return 120;
  return 0;
}

int64_t speedupWorth(const nlohmann::json& item) {
  const auto e = wholeOf(jn(key(item, "effective_seconds")));
  return e > 0 ? e : itemMinutes(item) * 60;
}

std::string speedupSeconds(int64_t seconds) {
  // 7200 gives 2 hours, but 5400 is no whole hour and gives 90 minutes; 90 stays in seconds.
  if (seconds >= 3600 && seconds % 3600 == 0) return lang::N("time.hour", seconds / 3600, seconds / 3600);
  if (seconds < 60 || seconds % 60 != 0) return lang::N("time.second", seconds, seconds);
  return lang::N("time.minute", seconds / 60, seconds / 60);
}

bool minuteItem(const nlohmann::json& item) {
  // Reads the record's own minutes, so a speed-up known by its id alone does not count.
  return !js(key(item, "category")).empty() && jn(key(item, "minutes")) > 0;
}

std::string shown(const nlohmann::json& item) {
  return lang::ItemName(js(key(item, "id")), js(key(item, "name")));
}

int periodOf(const nlohmann::json& record) {
  const int p = wholeOf<int>(jn(key(record, "period_days")));
  return p > 0 ? p : 30;
}

int daysOf(const nlohmann::json& item, const nlohmann::json& record) {
  const int d = wholeOf<int>(jn(key(item, "days")));
  return d > 0 ? d : periodOf(record);
}

}  // namespace qm::desk::inv
