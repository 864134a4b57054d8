/*
 * Keeps a sign-in record on disk as sealed JSON and reads it back. Save turns the record into JSON
 * text, protect seals it, and the sealed bytes go as base64 into an outer JSON object that is
 * written atomically. LoadSaved takes the same steps backwards and also accepts the older unsealed
 * form, which it saves again. The sealing key lives in the state directory, so Save makes that
 * directory before it seals. When loading, a failure means no sign-in, and only expiry deletes the
 * file.
 */
#include "core/auth/saved.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/auth/statedir.h"
#include "core/jsontext/parse.h"
#include "platform/atomic_file.h"
#include "platform/seal.h"

namespace qm::auth {
namespace {

// The sealed file form's version and the fixed text every seal is bound to.
constexpr int sealedVersion = 2;
// protect and unprotect both pass this text, so sealing and opening have to agree on it.
constexpr std::string_view entropy = "Davirudevivor lockbox words v4";
// A saved sign-in is a few hundred bytes; a larger file is not one.
constexpr std::streamsize maxFile = 1 << 20;

std::string pathIn(const std::string& dir) { return (std::filesystem::path(StateDir(dir)) / savedFileName).string(); }

// Strips the platform's "platform: " so the text reads as one sentence of auth.
std::string fromPlatform(const std::string& e) {
  constexpr std::string_view p = "platform: ";
  return "auth: " + (e.starts_with(p) ? e.substr(p.size()) : e);
}

// Standard base64 with padding (RFC 4648 section 4).
std::string b64Std(const std::string& in) {
  // EVP_EncodeBlock also writes a closing NUL, hence the + 1: 4 input bytes need 4 * 2 + 1 = 9
  // bytes, and the resize then keeps 8.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::optional<std::string> unb64Std(const std::string& in) {
  if (in.empty() || in.size() % 4 != 0) return std::nullopt;
  for (char c : in) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return std::nullopt;
  }
  size_t pad = in.ends_with("==") ? 2 : in.ends_with("=") ? 1 : 0;
  // Padding may stand only at the end: in "Q===" pad is 2, but the first "=" is at 1, before 4 - 2
  // = 2, so the text is refused.
  if (in.find('=') < in.size() - pad) return std::nullopt;
  std::string out(in.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0 || static_cast<size_t>(n) < pad) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives n = 3, and taking off pad = 2
  // leaves the one real byte.
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::optional<std::string> readSmall(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte over the limit is asked for, so that a file of exactly maxFile bytes can be told from
  // a longer one, which is refused.
  std::string s(static_cast<size_t>(maxFile) + 1, '\0');
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  s.resize(static_cast<size_t>(in.gcount()));
  if (s.size() > static_cast<size_t>(maxFile)) return std::nullopt;
  return s;
}

void wipeText(std::string& s) {
  // clear() alone would only set the length to 0 and leave the characters in the buffer, so they
  // are overwritten first.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// Decodes Saved without letting an exception out; false on a wrong type.
bool decode(const nlohmann::json& j, Saved& out) {
  if (!j.is_object()) return false;
  try {
    out = j.get<Saved>();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void to_json(nlohmann::json& j, const Saved& s) {
  j = nlohmann::json{{"login_url", s.LoginURL}, {"token", s.Token}, {"username", s.Username}, {"expires_at", s.Expires}};
}

void from_json(const nlohmann::json& j, Saved& s) {
  s = Saved{};
  auto text = [&](const char* k, std::string& dst) {
    if (auto it = j.find(k); it != j.end() && !it->is_null()) dst = it->get<std::string>();
  };
  text("login_url", s.LoginURL);
  text("token", s.Token);
  text("username", s.Username);
  if (auto it = j.find("expires_at"); it != j.end() && !it->is_null()) {
    // decode catches this and reports false, so a value such as 1.5 or "soon" makes the whole
    // record unusable.
    if (!it->is_number_integer()) throw nlohmann::json::type_error::create(302, "expires_at is not an integer", nullptr);
    // Beyond the 64-bit range: never expires before the end of time either way.
    s.Expires = it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                    ? std::numeric_limits<int64_t>::max()
                    : it->get<int64_t>();
  }
}

std::expected<std::string, Error> protect(const std::string& plain, const std::string& keyDir) {
  if (plain.empty()) return std::unexpected(Error(ErrNothingToProtect));
  auto r = platform::Seal(plain, keyDir, entropy);
  if (!r) return std::unexpected(Error(fromPlatform(r.error())));
  return *r;
}

std::expected<std::string, Error> unprotect(const std::string& blob, const std::string& keyDir) {
  if (blob.empty()) return std::unexpected(Error(ErrEmptyBlob));
  auto r = platform::Unseal(blob, keyDir, entropy);
  if (!r) return std::unexpected(Error(fromPlatform(r.error())));
  return *r;
}

std::expected<void, Error> Saved::Save(const std::string& dir) const {
  const std::string state = StateDir(dir);
  if (auto r = platform::MakePrivateDir(state); !r) return std::unexpected(Error(fromPlatform(r.error())));
  std::string plain = nlohmann::json(*this).dump();
  auto sealed = protect(plain, state);
  // Wiped before the result is looked at, so that the error path also drops this text.
  wipeText(plain);
  if (!sealed) return std::unexpected(sealed.error());
  const std::string file = nlohmann::json{{"v", sealedVersion}, {"dpapi", b64Std(*sealed)}}.dump();
  // Whole or not at all, private from its creation, never through a planted link.
  if (auto w = platform::WriteFileAtomic(pathIn(dir), file, 0600); !w) return std::unexpected(Error(fromPlatform(w.error())));
  return {};
}

std::optional<Saved> LoadSaved(const std::string& dir) {
  auto content = readSmall(pathIn(dir));
  if (!content) return std::nullopt;
  nlohmann::json j = jsontext::Parse(*content);
  // Stays true unless both the version and a non-empty "dpapi" match; {"v":2,"dpapi":""} is thus
  // read as the plain form and fails below for lack of a token.
  bool plainForm = true;
  std::string text;
  // The field name "dpapi" is the file form's, whatever seals the bytes.
  if (j.is_object() && j.contains("v") && j["v"].is_number_integer() && j["v"].get<int64_t>() == sealedVersion &&
      j.contains("dpapi") && j["dpapi"].is_string() && !j["dpapi"].get<std::string>().empty()) {
    plainForm = false;
    auto blob = unb64Std(j["dpapi"].get<std::string>());
    if (!blob) return std::nullopt;
    auto opened = unprotect(*blob, StateDir(dir));
    if (!opened) return std::nullopt;
    text = std::move(*opened);
    j = jsontext::Parse(text);
    wipeText(text);
  }
  wipeText(*content);
  Saved s;
  if (!decode(j, s) || s.Token.empty() || s.LoginURL.empty()) return std::nullopt;
  // The exact millisecond of Expires still counts as valid. This check comes before the saving
  // below, so an expired plain record is deleted and not written again.
  if (s.Expires > 0 && nowMs() > s.Expires) {
    ClearSaved(dir);
    return std::nullopt;
  }
  if (plainForm) (void)s.Save(dir);  // moves the older form under seal; a failure leaves it readable
  return s;
}

void ClearSaved(const std::string& dir) {
  // With the error_code overload, remove reports a failure through ec and does not throw. The
  // sealing key stays in place.
  std::error_code ec;
  std::filesystem::remove(pathIn(dir), ec);
}

}  // namespace qm::auth
