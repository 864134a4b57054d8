// The manifest, its release signature and the three release lines.
#include <openssl/evp.h>

#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/jsontext/parse.h"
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
  json j = jsontext::Parse(bytes);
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
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (s.size() % 4 != 0) return std::nullopt;
  const size_t pad = s.ends_with("==") ? 2 : s.ends_with('=') ? 1 : 0;
  std::string_view digits = s.substr(0, s.size() - pad);
  if (digits.find_first_not_of(kAlphabet) != std::string_view::npos) return std::nullopt;
  // The bits past the data's end must be zero, so that a value has one text.
  if (pad > 0 && (kAlphabet.find(digits.back()) & (pad == 1 ? 0x3 : 0xf)) != 0) return std::nullopt;
  std::string out(s.size() / 4 * 3, '\0');
  if (!s.empty() && EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                    reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size())) < 0)
    return std::nullopt;
  out.resize(out.size() - pad);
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
