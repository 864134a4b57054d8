// Moderation of a player from the profile: the block that says what is in
// force and opens the "Moderation" and "Server ban" pop-ups, the pop-up's
// form (reason, chat and mail choices, a length) and the orders
// "moderate" and "sanction_lift". UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qm::desk {

struct pane;
struct playScene;
struct modDraft;

// The fixed lengths: minutes and the English label.
inline constexpr std::pair<int64_t, std::string_view> modLengths[] = {
    {10, "10 minutes"}, {60, "1 hour"}, {1440, "1 day"}, {10080, "7 days"}, {0, "Permanent"}};
inline constexpr int64_t modMaxMinutes = 5'256'000;  // ten years of 365 days

// The "Moderation" (key "mod") or "Server ban" (key "ban") pop-up over the
// profile of this player; it closes itself once another profile is on show.
void openModerationPop(playScene& s, const std::string& key, int64_t id, const std::string& name);
void drawModeration(playScene& s, pane& p, const nlohmann::json& prof, int64_t id, const std::string& name);
void drawModerationBody(playScene& s, pane& p, const nlohmann::json& prof, int64_t id, const std::string& name);
// Typed minutes: empty gives the draft's length; else 1 to 5,256,000.
std::pair<int64_t, bool> modMinutes(const modDraft& d, std::string_view typed);
// "mute chat and kick mail for 1 hour".
std::string modChoiceWords(const modDraft& d, int64_t minutes);
std::string sanctionChannelWords(std::string_view channel);
// The reason inputs' width: the pane width less 12, at most 560.
double fieldW(double paneW);
// A drop-down over (value, label) pairs; the picked value when it changed, else cur.
std::string radio(pane& p, const std::string& id, const std::string& cur,
                  const std::vector<std::pair<std::string, std::string>>& choices);

}  // namespace qm::desk
