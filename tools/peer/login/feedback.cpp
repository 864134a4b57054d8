// The login server's feedback: GET "/api/feedback/config?world=" tells anyone,
// without a token, whether a world takes reports (feedback.json "enabled"; a
// world it does not list gets no "enabled" at all); POST "/api/feedback" takes
// a signed-in player's bug report or feedback and POST "/api/support/logs"
// their game logs, each checked as the real server checks them.
#include <array>
#include <string_view>

#include "peer_impl.h"

namespace qm::peer {

namespace {

// The computer details a report may carry, and nothing else.
constexpr std::array<std::string_view, 18> kSpecKeys = {
    "session_s", "os",  "cpu",      "cores",  "cpu_pct", "ram_total_mb",  "ram_free_mb", "game_mb",
    "game_peak_mb", "heap_mb", "gpu", "graphics", "gpu_images_mb", "display", "fps", "frame_ms", "slow_ms", "ping_ms"};

constexpr std::size_t kReportMaxChars = 3500;
// A log upload larger than this is refused with 413 (feedback.json may set another).
constexpr std::int64_t kLogsLimitBytes = 256 * 1024;

std::size_t reportChars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool isText(const json& b, const char* key) {
  auto it = b.find(key);
  return it != b.end() && it->is_string();
}

}  // namespace

void Peer::Impl::feedbackRoutes() {
  get("/api/feedback/config", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string world = req.get_param_value("world");
    std::lock_guard lock(mu);
    if (world.empty() || !knownWorld(world)) return refuse(res, 404, "unknown_world", "There is no such world.");
    json out = json::object();
    if (auto on = feedbackCfg.find("enabled"); on != feedbackCfg.end() && on->is_object())
      if (auto w = on->find(world); w != on->end() && w->is_boolean()) out["enabled"] = *w;
    reply(res, out);
  });

  post("/api/feedback", [this](const httplib::Request& req, httplib::Response& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    if (!bearer(req, res)) return;
    const std::string world = str(*b, "world"), kind = str(*b, "kind");
    if (!knownWorld(world)) return refuse(res, 400, "unknown_world", "There is no such world.", "world");
    if (kind != "bug" && kind != "feedback")
      return refuse(res, 400, "bad_kind", "Choose bug or feedback.", "kind");
    if (!isText(*b, "text")) return refuse(res, 400, "bad_text", "Write what happened.", "text");
    const std::string text = (*b)["text"].get<std::string>();
    const std::size_t n = reportChars(text);
    if (n == 0 || n > kReportMaxChars || trim(text).empty())
      return refuse(res, 400, "bad_text", "A report holds 1 to 3500 characters.", "text");
    if (!isText(*b, "device") || !isText(*b, "client"))
      return refuse(res, 400, "bad_device", "The device and the client are missing.", "device");
    if (auto sp = b->find("specs"); sp != b->end()) {
      if (!sp->is_object()) return refuse(res, 400, "bad_specs", "The computer details are no object.", "specs");
      for (auto& [k, v] : sp->items()) {
        bool known = false;
        for (auto key : kSpecKeys) known = known || key == k;
        if (!known) return refuse(res, 400, "bad_specs", "The computer details hold an unknown key.", "specs");
      }
    }
    reply(res, {{"ok", true}});
  });

  post("/api/support/logs", [this](const httplib::Request& req, httplib::Response& res) {
    std::int64_t limit = kLogsLimitBytes;
    {
      std::lock_guard lock(mu);
      limit = feedbackCfg.value("logs_limit_bytes", kLogsLimitBytes);
    }
    if (static_cast<std::int64_t>(req.body.size()) > limit)
      return refuse(res, 413, "logs_too_large", "The logs are too large to send.");
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    if (!bearer(req, res)) return;
    if (!knownWorld(str(*b, "world"))) return refuse(res, 400, "unknown_world", "There is no such world.", "world");
    if (!isText(*b, "logs") || !isText(*b, "previous") || !isText(*b, "device") || !isText(*b, "client"))
      return refuse(res, 400, "bad_logs", "The upload is missing its texts.");
    if ((*b)["logs"].get<std::string>().empty() && (*b)["previous"].get<std::string>().empty())
      return refuse(res, 400, "no_logs", "There are no logs in the upload.");
    reply(res, {{"ok", true}});
  });
}

}  // namespace qm::peer
