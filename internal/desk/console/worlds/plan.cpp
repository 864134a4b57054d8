// The launch plan's page and its file.
#include "internal/desk/console/worlds/plan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/core.h>

#include "core/auth/admin.h"
#include "core/auth/statedir.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/state.h"
#include "platform/atomic_file.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Turns a launch plan's JSON into lines in a pane and into a text file only its owner can read.
// The save button in drawPlan runs savePlan, which takes the file's name from planFileName and its
// content from planText, and hands back a path or a failure text for the status line. The world
// key is an argument of drawPlan alone and is not passed on to savePlan.
std::vector<std::string> texts(const json& plan, const char* k) {
  std::vector<std::string> out;
  for (auto& v : ja(inv::key(plan, k))) out.push_back(js(v));
  return out;
}

}  // namespace

std::string planText(const json& plan) {
  std::string out = "Steps:\n";
  int n = 0;
  for (auto& step : texts(plan, "steps")) out += fmt::format("{}. {}\n", ++n, step);
  out += "\nCommand:\n" + inv::str(plan, "command") + "\n";
  return out;
}

std::expected<std::string, std::string> planFileName(const std::string& world) {
  // The id comes from a server reply: it names a file only when it cannot
  // leave the state directory.
  if (!auth::plainName(world)) return std::unexpected(std::string("the world id is not a plain file name"));
  return "world-" + world + "-launch.txt";
}

std::expected<std::string, std::string> savePlan(const std::string& stateDir, const std::string& world,
                                                 const json& plan) {
  auto name = planFileName(world);
  if (!name) return std::unexpected(name.error());
  const std::string dir = auth::StateDir(stateDir);
  if (dir.empty()) return std::unexpected(std::string("there is no folder for the client's files"));
  // Only the state directory itself is private; folders above it are the
  // user's own and made as the system makes them.
  std::error_code ec;
  // ec is not read: this overload reports failure without throwing, and if the parent is still
  // missing, the mkdir below fails and its text is returned.
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
  // EEXIST is the usual result from the second save on. The mode applies only to a folder made by
  // this call; an existing one keeps its own.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("{}: {}", dir, std::strerror(errno)));
  const std::string path = dir + "/" + *name;
  if (auto w = platform::WriteFileAtomic(path, planText(plan), 0600); !w) return std::unexpected(w.error());
  return path;
}

void drawPlan(adminScene& s, pane& p, const json& plan, const std::string& key, const std::string& world) {
  if (!key.empty()) {
    p.textBlock("The world key. It is shown ONCE: save it now. Put it in " + inv::str(plan, "key_file") +
                    " on the host (one line, nothing else). If it is lost, a new key has to be made.",
                14, colBad);
    // Only the key is masked while hideOn is set; the notice above it stays readable.
    p.textBlock(hideOn ? std::string("[hidden]") : key, 14, colText);
  }
  p.h3("Steps");
  int n = 0;
  for (auto& step : texts(plan, "steps")) p.textBlock(fmt::format("{}. {}", ++n, step), 14, colText);
  p.h3("Command");
  p.textBlock(inv::str(plan, "command"), 13, colGold);
  std::string dirs;
  // The separator goes before every folder but the first, so "a" and "b" give "a, b".
  for (auto& d : texts(plan, "dirs")) dirs += (dirs.empty() ? "" : ", ") + d;
  p.dim("Who may join: " + inv::str(plan, "access") + ". The program is " + inv::str(plan, "program") +
        "; folders it keeps its data in: " + dirs + ".");
  if (notedButton(p, "Save to a file", "w.plan.save", true, "good")) {
    auto saved = savePlan(s.g.cfg.StateDir, world, plan);
    // saved holds either the path or the error, so each branch reads only the one that exists;
    // !saved marks the line as bad.
    s.say(saved ? "Saved to " + *saved : "Could not save the file: " + saved.error(), !saved);
  }
}

}  // namespace qm::desk
