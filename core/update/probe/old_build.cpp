// The self-update test's old build: asks the server named in probe.json
// beside it for the latest build, downloads it beside itself, applies it
// (the swap and the restart with this process's arguments) and ends. A
// failure is reported in result.json; a success in old.json, with the path
// the program still takes for its own and the one the system now gives.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "core/update/probe/report.h"
#include "core/update/update.h"
#include "platform/platform.h"

int main() {
  namespace fs = std::filesystem;
  namespace update = qm::update;
  using qm::update::probe::report;
  auto exe = qm::platform::executablePath();
  if (!exe) return 2;
  const fs::path dir = fs::path(*exe).parent_path();
  std::ifstream in(dir / "probe.json", std::ios::binary);
  auto cfg = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  if (!cfg.is_object()) return report(dir, {{"error", "probe.json does not read"}});

  const std::string server = cfg.value("server", "");
  // The test's keys when it names them, so that it runs whatever anchors the
  // build carries; the build's own otherwise.
  std::vector<std::string> keys = update::PublicKeys;
  if (cfg.contains("release_keys")) keys = cfg["release_keys"].get<std::vector<std::string>>();
  if (cfg.contains("hardware_keys"))
    update::UseAnchorsForTests(std::pair{cfg["hardware_keys"].get<std::vector<std::string>>(), cfg.value("namespace", "")});
  auto ctx = qm::game::Ctx::withTimeout(std::chrono::seconds(60));
  auto m = update::Latest(ctx, server, keys);
  if (!m) return report(dir, {{"error", m.error().text}});
  if (!m->Newer(cfg.value("build", 1))) return report(dir, {{"error", "the server's build is not newer"}});
  auto dest = update::NewFilePath();
  if (!dest) return report(dir, {{"error", dest.error().text}});
  if (auto d = update::Desktop.Download(ctx, server, *m, *dest); !d) return report(dir, {{"error", d.error().text}});
  if (auto a = update::Apply(*dest); !a) return report(dir, {{"error", a.error().text}});
  std::error_code ec;
  return report(dir, {{"exe", *qm::platform::executablePath()}, {"proc", fs::read_symlink("/proc/self/exe", ec).string()}},
                "old.json");
}
