/*
 * Answers the picture routes from two sources: the pictures uploaded to a world, held in memory,
 * and the PNG files of a folder. A GET of one picture looks in the upload store first and then in
 * the folder, before any staff check. Listing, uploading, pruning and deleting come after that
 * check and touch the store alone. What the welcome text links decides which uploads may be
 * removed.
 */
#include "world/images.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "engine/jpeg/header.h"

namespace qm::peer {

namespace {

constexpr std::string_view kPrefix = "/api/images/";
constexpr std::uintmax_t kMaxFile = 16u << 20;
constexpr std::size_t kMaxPicture = 512u * 1024;  // what one uploaded picture may hold
constexpr int kMaxSide = 2048;                     // the largest side a client shows (picMaxSide)

HttpResponse notFound(const HttpRequest& req) {
  HttpResponse res{whttp::status::not_found, req.version()};
  res.set(whttp::field::content_type, "application/json");
  res.body() = nlohmann::json{{"error", "not_found"}, {"message", "There is no such picture."}}.dump();
  return res;
}

// The ids given to uploads, eight lower-case hex digits, pass this test too, which the delete
// route relies on.
bool plainId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Reads big-endian: 00 00 08 00 gives 2048. The casts come before the shifts because a plain byte
// would be promoted to a signed int.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The type the bytes are, sniffed from their start as the server does
// ("image/png" or "image/jpeg"), with the size their header gives; an empty
// type for anything else.
std::string sniff(std::string_view b, int& w, int& h) {
  // Unsigned, because a signed char would never equal 0xFF in the JPEG test below.
  auto u = reinterpret_cast<const unsigned char*>(b.data());
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    // The IHDR type stands at byte 12, the width at 16 and the height at 20, hence the 24 bytes.
    // Clearing the top bit keeps each value a non-negative int. Without this header w and h stay
    // as the caller set them.
    if (b.size() >= 24 && b.substr(12, 4) == "IHDR") w = int(be32(u + 16) & 0x7FFFFFFF), h = int(be32(u + 20) & 0x7FFFFFFF);
    return "image/png";
  }
  if (b.size() >= 3 && u[0] == 0xFF && u[1] == 0xD8 && u[2] == 0xFF) {
    // The size libjpeg reads, as the clients' decoder will (engine/jpeg):
    // a walk of the markers of our own took a fake frame header for it.
    if (auto jh = engine::readJpegHeader(b)) w = jh->w, h = jh->h;
    return "image/jpeg";
  }
  return {};
}

}  // namespace

std::optional<HttpResponse> imageRoute(const HttpRequest& req, std::string_view route, const std::string& dir) {
  if (!route.starts_with(kPrefix) || req.method() != whttp::verb::get) return std::nullopt;
  const std::string_view id = route.substr(kPrefix.size());
  if (dir.empty() || !plainId(id)) return notFound(req);
  const std::filesystem::path file = std::filesystem::path(dir) / (std::string(id) + ".png");
  std::error_code ec;
  // The overloads taking ec report errors without throwing; a file that vanishes between the two
  // calls ends as a 404.
  if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > kMaxFile || ec)
    return notFound(req);
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without the end-of-file bit, so it is caught here.
  if (!in && !in.eof()) return notFound(req);
  HttpResponse res{whttp::status::ok, req.version()};
  res.set(whttp::field::content_type, "image/png");
  res.body() = std::move(body);
  return res;
}

std::optional<HttpResponse> WorldServer::Impl::imagesRouteL(const HttpRequest& req, std::string_view route,
                                                           const std::string& world, const WorldAccount& who) {
  if (route != "/api/images" && !route.starts_with(kPrefix)) return std::nullopt;
  const whttp::verb m = req.method();
  auto& store = pics[world];
  // A picture belongs to the message when the text links it: "(img:<id>)".
  auto inUse = [&](const std::string& id) {
    // The closing bracket is part of the search, so id "ab" is not found in a link to "abc". A
    // world without a welcome message uses no picture.
    auto w = welcomes.find(world);
    return w != welcomes.end() && w->second.text.find("(img:" + id + ")") != std::string::npos;
  };
  auto forbidden = [&] { return refusal(req, 403, "forbidden", "images: only staff of level 2 manage the pictures"); };

  if (route.starts_with(kPrefix) && m == whttp::verb::get) {
    const std::string id(route.substr(kPrefix.size()));
    // An upload hides a folder file of the same id.
    if (auto it = store.find(id); it != store.end()) {
      HttpResponse res{whttp::status::ok, req.version()};
      res.set(whttp::field::content_type, it->second.type);
      res.body() = it->second.bytes;
      return res;
    }
    return imageRoute(req, route, opts.imagesDir);
  }
  if (!staffReader(who, world)) return forbidden();

  std::size_t used = 0;
  // Summed afresh on each staff request, so deleting and pruning have no running total to keep
  // right.
  for (const auto& [id, p] : store) used += p.bytes.size();
  if (route == "/api/images" && m == whttp::verb::get) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, p] : store)
      list.push_back({{"id", id}, {"in_use", inUse(id)}, {"w", p.w}, {"h", p.h}, {"size", p.bytes.size()}});
    return jsonReply(req, 200, {{"images", list}, {"bytes", used}, {"max_bytes", picMaxBytes}});
  }
  if (route == "/api/images" && m == whttp::verb::post) {
    const std::string& body = req.body();
    if (body.empty() || body.size() > kMaxPicture)
      return refusal(req, 413, "too_large", "images: a picture can be at most 512 KB");
    StoredPic p;
    p.type = sniff(body, p.w, p.h);
    // The bytes decide, whatever the request says they are.
    if (p.type.empty()) return refusal(req, 415, "bad_type", "images: only PNG and JPEG pictures can be stored");
    // A picture no client would show: past the side every client decodes.
    if (p.w > kMaxSide || p.h > kMaxSide)
      return refusal(req, 413, "too_many_pixels",
                     fmt::format("images: a picture can be at most {} x {} pixels", kMaxSide, kMaxSide));
    // With the default limit of 2097152 bytes, four pictures of 524288 bytes fit exactly and a
    // fifth is refused.
    if (used + body.size() > picMaxBytes)
      return refusal(req, 413, "full",
                     fmt::format("images: this world's pictures can take at most {} KB", picMaxBytes / 1024));
    p.bytes = body;
    std::string id;
    // The multiplier is odd, so the low 32 bits differ for 2^32 counts in a row: the first ids are
    // 9e3779b1 and 3c6ef362. The counter is shared by all worlds and deleting does not lower it,
    // so a freed id is not soon given again.
    do id = fmt::format("{:08x}", (++picSeq * 0x9E3779B1u) & 0xFFFFFFFFu);
    while (store.contains(id));
    store.emplace(id, std::move(p));
    return jsonReply(req, 200, {{"id", id}});
  }
  if (route == "/api/images/prune" && m == whttp::verb::post) {
    int deleted = 0;
    for (auto it = store.begin(); it != store.end();) {
      if (inUse(it->first)) {
        ++it;
      } else {
        // erase returns the next entry; the erased iterator must not be advanced.
        it = store.erase(it);
        ++deleted;
      }
    }
    return jsonReply(req, 200, {{"deleted", deleted}});
  }
  if (route.starts_with(kPrefix) && m == whttp::verb::delete_) {
    const std::string id(route.substr(kPrefix.size()));
    // Looks in the store alone, so a picture that exists just in the folder answers 404 here.
    auto it = plainId(id) ? store.find(id) : store.end();
    if (it == store.end()) return notFound(req);
    if (inUse(id)) return refusal(req, 409, "in_use", "images: the welcome message uses this picture");
    store.erase(it);
    return jsonReply(req, 200, {{"deleted", id}});
  }
  // Reached by staff only, for instance with a DELETE of "/api/images" itself; others were already
  // answered 403.
  return refusal(req, 405, "bad_method", "images: that is not something the pictures do");
}

}  // namespace qm::peer
