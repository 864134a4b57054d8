// The manifest, its release signature and the three release lines.
#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/update/internal.h"

namespace qm::update {
namespace {

using json = nlohmann::json;

// A release line whose file names come from one prefix and one ending, so
// that FileFor and Form can never disagree about the name a build must have.
Channel channelOf(std::string manifest, std::string prefix, std::string ending, bool noHardware) {
  Channel c;
  c.Manifest = std::move(manifest);
  c.Form = std::make_shared<const re2::RE2>("^" + RE2::QuoteMeta(prefix) + "[0-9]{1,6}" + RE2::QuoteMeta(ending) + "$");
  c.FileFor = [prefix = std::move(prefix), ending = std::move(ending)](std::int64_t v) {
    return fmt::format("{}{}{}", prefix, v, ending);
  };
  c.NoHardware = noHardware;
  return c;
}

// A member read strictly: absent or null leaves the zero value; any other
// type, or a number that is no 64-bit integer, fails the manifest.
bool member(const json& j, const char* key, std::int64_t& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(it->get<std::uint64_t>());
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<std::int64_t>();
  return true;
}

bool member(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<Manifest> readManifest(std::string_view bytes) {
  json j = json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Manifest m;
  bool ok = member(j, "version", m.Version) && member(j, "file", m.File) && member(j, "sha256", m.SHA256) &&
            member(j, "size", m.Size) && member(j, "notes", m.Notes) && member(j, "min_version", m.MinVersion) &&
            member(j, "released", m.Released) && member(j, "name", m.Name);
  if (!ok) return std::nullopt;
  return m;
}

bool hex64(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

const Channel Desktop = channelOf("manifest.json", "qmdesktop-", ".exe", false);
const Channel AdminApp = channelOf("vedudir-manifest.json", "vedudir-", ".apk", false);
const Channel ArtPreview = channelOf("artpreview-manifest.json", "rararoduzidi-", ".exe", true);

std::string Manifest::Display() const { return Name.empty() ? std::to_string(Version) : Name; }

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

std::optional<std::string> decodeBase64(std::string_view s) {
  if (s.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 4 * 3);
  for (size_t at = 0; at < s.size(); at += 4) {
    const bool last = at + 4 == s.size();
    int pad = 0;
    if (last && s[at + 3] == '=') pad = s[at + 2] == '=' ? 2 : 1;
    std::uint32_t quad = 0;
    for (int k = 0; k < 4; ++k) {
      int v = k >= 4 - pad ? 0 : base64Value(s[at + k]);
      if (v < 0) return std::nullopt;
      quad = quad << 6 | static_cast<std::uint32_t>(v);
    }
    // Bits beyond the data's end must be zero, so one text means one value.
    if ((pad == 1 && (quad & 0xff)) || (pad == 2 && (quad & 0xffff))) return std::nullopt;
    out += static_cast<char>(quad >> 16);
    if (pad < 2) out += static_cast<char>(quad >> 8 & 0xff);
    if (pad < 1) out += static_cast<char>(quad & 0xff);
  }
  return out;
}

std::vector<ReleaseKey> DecodeKeys(const std::vector<std::string>& texts) {
  std::vector<ReleaseKey> out;
  for (const auto& t : texts) {
    auto raw = decodeBase64(trimSpace(t));
    if (raw && raw->size() == 32) out.push_back(std::move(*raw));
  }
  return out;
}

std::expected<Manifest, Error> Channel::Verify(std::string_view manifest, std::string_view sig,
                                               const std::vector<std::string>& keys) const {
  auto decoded = DecodeKeys(keys);
  if (decoded.empty()) return std::unexpected(Error(ErrNoKeys));
  auto raw = decodeBase64(trimSpace(sig));
  if (!raw || raw->size() != 64) return std::unexpected(Error(ErrBadSig));
  bool signedByKey = false;
  for (const auto& k : decoded) signedByKey = signedByKey || verifyEd25519(k, manifest, *raw);
  if (!signedByKey) return std::unexpected(Error(ErrBadSig));

  auto m = readManifest(manifest);
  if (!m) return std::unexpected(Error(ErrBadManif));
  bool ok = m->Version >= 1 && RE2::FullMatch(m->File, *Form) && m->File == FileFor(m->Version) && m->Size >= 1 &&
            m->Size <= MaxSize && hex64(m->SHA256);
  if (!ok) return std::unexpected(Error(ErrBadManif));
  return *m;
}

}  // namespace qm::update
