// The update files under "/dl/": each release line's manifest, its release
// signature (".sig"), its co-signature (".hwsig") and the release file, all
// signed at run time with the test keys of tools/testsign. The scripted
// tampers of "/__peer/script" change what one of these files holds, so a
// client test can meet every check of the signed self-update.
#include "peer_impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#ifndef QM_TESTSIGN_KEYS
#define QM_TESTSIGN_KEYS "keys"
#endif

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

struct dlFault {
  std::string_view name, kind;
};
// The tampers, by the file they apply to.
constexpr dlFault kDlFaults[] = {
    {"missing", "any"},
    // The manifest: a byte changed after signing; signed whole but over
    // 64 KiB; or members replaced and signed again.
    {"changed_byte", "manifest"}, {"oversized_manifest", "manifest"}, {"manifest", "manifest"},
    {"version_zero", "manifest"}, {"other_build_file", "manifest"}, {"seven_digits", "manifest"},
    {"size_zero", "manifest"}, {"size_over", "manifest"}, {"bad_hex", "manifest"},
    // The release signature.
    {"not_base64", "sig"}, {"short_sig", "sig"}, {"other_key", "sig"},
    // The co-signature.
    {"none", "hwsig"}, {"third_key", "hwsig"}, {"other_namespace", "hwsig"}, {"other_bytes", "hwsig"},
    {"sha1", "hwsig"}, {"no_touch", "hwsig"}, {"plain_key", "hwsig"}, {"bare", "hwsig"},
    {"ed25519", "hwsig"},
    // The release file.
    {"short", "file"}, {"long", "file"}, {"other_digest", "file"}, {"slow", "file"},
};

// Made-up contents of a release file: the same bytes on every run, made once
// for the process (every peer a test program starts serves the same ones, and
// making them was a tenth of a start's CPU time); nobody changes them.
std::shared_ptr<const std::string> madeUpFile(std::size_t n, std::uint32_t seed) {
  static std::mutex mu;
  static std::map<std::pair<std::size_t, std::uint32_t>, std::shared_ptr<const std::string>> made;
  std::lock_guard lock(mu);
  auto& kept = made[{n, seed}];
  if (kept) return kept;
  std::string out(n, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  kept = std::make_shared<const std::string>(std::move(out));
  return kept;
}

// Five lines, so that a screen that shows two of them has more to hide.
constexpr std::string_view kNotes =
    "Faster drawing of the world map.\nNew banners for castles.\nThe mailbox remembers where you were.\n"
    "Fewer pauses when a world is busy.\nMany small fixes.";

json manifestOf(const Release& r) {
  json m = {{"version", r.version},
            {"file", r.fileName()},
            {"sha256", sha256Hex(*r.bytes)},
            {"size", r.bytes->size()},
            {"notes", kNotes},
            {"released", "2026-01-15"},
            {"name", fmt::format("0.{:02}.0", r.version)}};
  if (r.minVersion > 0) m["min_version"] = r.minVersion;
  return m;
}

// The manifest a tamper makes: what is served, and what the signatures sign.
struct servedManifest {
  std::string served, signedBytes;
};

servedManifest tamperedManifest(const Release& r, const Rule* rule) {
  json m = manifestOf(r);
  const std::string f = rule ? rule->fault : "";
  if (f == "version_zero") {
    m["version"] = 0;
  } else if (f == "other_build_file") {
    m["file"] = r.prefix + std::to_string(r.version + 1) + r.ending;
  } else if (f == "seven_digits") {
    m["version"] = 1000000;
    m["file"] = r.prefix + "1000000" + r.ending;
  } else if (f == "size_zero") {
    m["size"] = 0;
  } else if (f == "size_over") {
    m["size"] = 314572801;
  } else if (f == "bad_hex") {
    std::string h = m["sha256"];
    h[0] = 'g';
    m["sha256"] = h;
  } else if (f == "manifest") {
    for (auto& [k, v] : rule->set.items()) {
      if (v.is_null())
        m.erase(k);
      else
        m[k] = v;
    }
  } else if (f == "oversized_manifest") {
    m["notes"] = std::string(65536, 'n');
  }
  std::string text = m.dump() + "\n";
  if (f != "changed_byte") return {text, text};
  // One letter of the notes changes case: still good JSON, so only the
  // signature can tell.
  std::string changed = text;
  changed[changed.find("Faster")] = 'f';
  return {changed, text};
}

}  // namespace

std::string_view dlFaultKind(std::string_view name) {
  for (const auto& f : kDlFaults)
    if (f.name == name) return f.kind;
  return {};
}

std::string dlPathKind(std::string_view path) {
  if (!path.starts_with("/dl/") || path.size() == 4) return {};
  if (path.ends_with(".hwsig")) return "hwsig";
  if (path.ends_with(".sig")) return "sig";
  if (path.ends_with("manifest.json")) return "manifest";
  return "file";
}

bool Peer::Impl::loadReleases() {
  std::string dir = opts.signKeys.empty() ? std::string(QM_TESTSIGN_KEYS) : opts.signKeys;
  auto keys = testsign::Keys::Load(dir);
  if (!keys) {
    error = "peer: " + keys.error();
    return false;
  }
  signer = std::make_unique<testsign::Keys>(std::move(*keys));
  auto desktop = madeUpFile(256 * 1024, 1);
  if (!opts.releaseFile.empty()) {
    std::ifstream in(opts.releaseFile, std::ios::binary);
    if (!in) {
      error = fmt::format("peer: cannot read the release file {}", opts.releaseFile);
      return false;
    }
    desktop = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::int64_t v = std::max<std::int64_t>(opts.releaseVersion, 1);
  releases = {
      {"manifest.json", "qmdesktop-", ".exe", true, v, opts.releaseMinVersion, desktop, {}},
      {"vedudir-manifest.json", "vedudir-", ".apk", true, v, 0, madeUpFile(64 * 1024, 2), {}},
      {"artpreview-manifest.json", "rararoduzidi-", ".exe", false, v, 0, madeUpFile(64 * 1024, 3), {}},
  };
  for (auto& r : releases) r.signedBytes = tamperedManifest(r, nullptr).signedBytes;
  return true;
}

void Peer::Impl::dlRoutes() {
  // The store version files of the phone builds: public files of the
  // makers' site, so no session is asked for.
  get(R"(/store/(version|vedudir-version)\.json)", [this](const Req&, Res& res) {
    json v = {{"version", opts.storeVersion}};
    if (opts.storeRequiredFrom > 0) v["required_from"] = opts.storeRequiredFrom;
    if (!opts.storeName.empty()) v["name"] = opts.storeName;
    res.status = 200;
    res.set_content(v.dump() + "\n", "application/json");
  });
  get(R"(/dl/([^/]+))", [this](const Req& req, Res& res) {
    const std::string name = req.matches[1];
    const std::string kind = dlPathKind(req.path);
    std::unique_lock lock(mu);
    // The tamper scripted for this path, taken once.
    const Rule* rule = nullptr;
    for (auto& r : rules) {
      if (r.times > 0 && r.path == req.path && (r.method.empty() || r.method == req.method) &&
          !dlFaultKind(r.fault).empty()) {
        --r.times;
        rule = &r;
        break;
      }
    }
    const std::string fault = rule ? rule->fault : "";
    if (fault == "missing") {
      refuse(res, 404, "not_found", "There is nothing here.");
      return;
    }
    auto line = [&](auto pred) -> Release* {
      for (auto& r : releases)
        if (pred(r)) return &r;
      return nullptr;
    };
    std::string base = name;
    for (std::string_view end : {".hwsig", ".sig"})
      if (base.ends_with(end)) base.resize(base.size() - end.size());

    if (Release* r = line([&](const Release& x) { return x.manifest == base; }); r && kind != "file") {
      res.status = 200;
      if (kind == "manifest") {
        auto m = tamperedManifest(*r, rule);
        r->signedBytes = m.signedBytes;
        res.set_content(m.served, "application/json");
      } else if (kind == "sig") {
        std::string sig = fault == "other_key" ? signer->OtherSig(r->signedBytes) : signer->ReleaseSig(r->signedBytes);
        if (fault == "not_base64") sig = "this is not a signature!\n";
        if (fault == "short_sig") {
          // 63 bytes: the first 84 characters of the Base64 hold exactly 63.
          sig = sig.substr(0, 84) + "\n";
        }
        res.set_content(sig, "text/plain");
      } else if (!r->hwsig) {
        refuse(res, 404, "not_found", "There is nothing here.");
      } else {
        testsign::HWSigOptions o;
        std::string data = r->signedBytes;
        if (fault == "none") {
          res.set_content("none\n", "text/plain");
          return;
        }
        if (fault == "third_key") o.key = testsign::HWKey::Third;
        if (fault == "plain_key") o.key = testsign::HWKey::Plain;
        if (fault == "ed25519") o.key = testsign::HWKey::Ed25519;
        if (fault == "other_namespace") o.ns = "another-namespace@example";
        if (fault == "other_bytes") data += "x";
        if (fault == "sha1") o.hash = "sha1";
        if (fault == "no_touch") o.flags = 0;
        if (fault == "bare") o.armour = false;
        res.set_content(signer->HWSig(data, o), "text/plain");
      }
      return;
    }

    Release* r = line([&](const Release& x) { return x.fileName() == name; });
    if (!r || kind != "file") {
      refuse(res, 404, "not_found", "There is nothing here.");
      return;
    }
    auto bytes = r->bytes;
    if (fault == "short" || fault == "long" || fault == "other_digest") {
      std::string b = *bytes;
      if (fault == "short") b.pop_back();
      if (fault == "long") b.append(rule->size ? rule->size : 1, 'x');
      if (fault == "other_digest") b.back() = static_cast<char>(b.back() ^ 0x01);
      bytes = std::make_shared<const std::string>(std::move(b));
    }
    const std::int64_t delay = fault == "slow" ? rule->delayMs : 0;
    lock.unlock();
    // Served in pieces, so that a slow download shows its progress.
    res.set_content_provider(bytes->size(), "application/octet-stream",
                             [bytes, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                               std::size_t n = std::min<std::size_t>(length, 65536);
                               return sink.write(bytes->data() + offset, n);
                             });
  });
}

}  // namespace qm::peer
