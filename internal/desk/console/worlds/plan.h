// A world's launch plan: the steps to take on its host and the command that
// starts its server program, shown on a world's page and right after a world
// is made, and saved as a text file in the state directory. The world key
// shown with a new world's plan is never written anywhere.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;

// The file's text: "Steps:", the numbered steps, an empty line,
// "Command:" and the command, each line ended by a line break.
std::string planText(const nlohmann::json& plan);
// The plan file's name for a world id: "world-<id>-launch.txt"; none when
// the id is not a plain file name (empty, only dots, "/", "\" or NUL).
std::expected<std::string, std::string> planFileName(const std::string& world);
// Writes planText into that file in the state directory stateDir (made
// with mode 0700 when missing; the file 0600, replaced whole). Returns the
// file's full path, or the failure's text.
std::expected<std::string, std::string> savePlan(const std::string& stateDir, const std::string& world,
                                                 const nlohmann::json& plan);
// The plan in a pane: the key's notice and the key when key is not empty,
// the steps, the command, who may join and the folders, and "Save to a
// file", which reports on the console's status line.
void drawPlan(adminScene& s, pane& p, const nlohmann::json& plan, const std::string& key, const std::string& world);

}  // namespace qm::desk
