// The world's published rules: the catalog of objects, techs and upgrades,
// and the rule book. A world server hands them to anyone, without a token,
// so these two routes are the only world routes that do not ask for one.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// As a client sees them: a 200 whose body is not JSON, a 503, and a connection closed without an
// answer.
constexpr std::array<std::string_view, 3> kRouteFaults = {"not_json", "unavailable", "drop"};

}  // namespace

// An empty name or a file that does not exist is no error: the result is true and out stays empty.
// False, with error set, is for a file that exists but cannot be read or holds no JSON object.
bool readFixture(const std::string& file, std::optional<json>& out, std::string& error) {
  out.reset();
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) return true;
  std::ifstream f(file);
  // Parsing without exceptions gives a discarded value on bad text, so the one object test below
  // catches that, an unreadable file and a list alike.
  json j = f ? json::parse(f, nullptr, false) : json(nullptr);
  if (!j.is_object()) {
    error = fmt::format("world: {}: {}", file, f ? "is not a JSON object" : "cannot be read");
    return false;
  }
  out = std::move(j);
  return true;
}

// Reads a file once per process and keeps the result, even an empty object for a missing or broken
// one, so later edits are not seen. The reference stays valid because map nodes do not move.
const json& mapFixtureExtras(const std::string& file) {
  static std::mutex mu;
  static std::map<std::string, json> cache;
  std::lock_guard lk(mu);
  auto it = cache.find(file);
  if (it != cache.end()) return it->second;
  std::optional<json> j;
  std::string error;
  if (file.empty() || !readFixture(file, j, error) || !j) j = json::object();
  return cache.emplace(file, std::move(*j)).first->second;
}

// Gives a shared null for a missing member or a non-object, so lookups can be chained. Otherwise
// the reference points into j, which must outlive it.
const json& memberOf(const json& j, const char* key) {
  static const json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

// Stops at the first failure, so error keeps that file's message.
bool WorldServer::Impl::seedRules() {
  dailyEpoch = opts.now();
  return readFixture(opts.catalogFile, catalog, error) && readFixture(opts.rulesFile, rules, error) &&
         readFixture(opts.inventoryFile, inventoryDef, error) && readFixture(opts.rewardsFile, rewardsDef, error) &&
         readFixture(opts.eventsFile, eventsDef, error) &&
         seedZones();
}

std::optional<std::string> WorldServer::Impl::takeFault(const std::string& route) {
  std::lock_guard lk(mu);
  auto it = std::find_if(routeFaults.begin(), routeFaults.end(), [&](const RouteFault& f) { return f.route == route; });
  if (it == routeFaults.end()) return std::nullopt;
  std::string fault = it->fault;
  // Uses up one of the fault's times; with times 2 the third request is answered normally.
  if (--it->times <= 0) routeFaults.erase(it);
  return fault;
}

std::optional<HttpResponse> WorldServer::Impl::openRoute(const HttpRequest& req, const std::string& route,
                                                         const std::string& world) {
  // Other methods fall through as well, so a POST to the catalog is not open.
  if (req.method() != whttp::verb::get || (route != "/api/catalog" && route != "/api/rules")) return std::nullopt;
  std::lock_guard lk(mu);
  // "/api/rules" answers the bare book whether or not "bare=1" is asked.
  const auto& file = route == "/api/catalog" ? catalog : rules;
  if (!file) return refusal(req, 404, "not_found", "This world publishes no such rules.");
  if (route == "/api/catalog" && !trainFactors) {
    json c = *file;
    c.erase("train_factors");
    return jsonReply(req, 200, c);
  }
  if (auto o = rulesOver.find(world); route == "/api/rules" && o != rulesOver.end()) {
    // The override is merged into a copy, leaving the shared book as it is for the other worlds.
    json b = *file;
    b.merge_patch(o->second);
    return jsonReply(req, 200, b);
  }
  return jsonReply(req, 200, *file);
}

// ---- scripting ----------------------------------------------------------------------

void WorldServer::trainFactors(bool on) {
  std::lock_guard lk(impl_->mu);
  impl_->trainFactors = on;
}

bool WorldServer::faultRoute(const std::string& route, const std::string& fault, int times) {
  if (times < 1 || std::find(kRouteFaults.begin(), kRouteFaults.end(), fault) == kRouteFaults.end()) return false;
  std::lock_guard lk(impl_->mu);
  impl_->routeFaults.push_back({route, fault, times});
  return true;
}

}  // namespace qm::peer
