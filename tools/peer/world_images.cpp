/*
 * Serves PNG pictures by id from a directory, for GET requests under one route prefix. A route
 * outside the prefix, or another method, yields no value and leaves the request to the caller. A
 * request that does match gets a reply in every case: the picture, or one shared JSON 404 for a
 * bad id, an unusable file or an unset directory.
 */
#include "world_images.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace qm::peer {

namespace {

constexpr std::string_view kPrefix = "/api/images/";
constexpr std::uintmax_t kMaxFile = 16u << 20;

HttpResponse notFound(const HttpRequest& req) {
  HttpResponse res{whttp::status::not_found, req.version()};
  res.set(whttp::field::content_type, "application/json");
  res.body() = nlohmann::json{{"error", "not_found"}, {"message", "There is no such picture."}}.dump();
  return res;
}

// The id becomes a file name, so dots and slashes must not pass: "ab12" does, "../x" and "AB" do
// not.
bool plainId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::optional<HttpResponse> imageRoute(const HttpRequest& req, std::string_view route, const std::string& dir) {
  if (!route.starts_with(kPrefix) || req.method() != whttp::verb::get) return std::nullopt;
  const std::string_view id = route.substr(kPrefix.size());
  if (dir.empty() || !plainId(id)) return notFound(req);
  const std::filesystem::path file = std::filesystem::path(dir) / (std::string(id) + ".png");
  std::error_code ec;
  // The error_code overloads report a failure through ec instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > kMaxFile || ec)
    return notFound(req);
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return notFound(req);
  HttpResponse res{whttp::status::ok, req.version()};
  res.set(whttp::field::content_type, "image/png");
  res.body() = std::move(body);
  return res;
}

}  // namespace qm::peer
