// Helpers of this package's tests: the test keys of tools/testsign (the
// signer, loaded once, and the trusted lines) and the options of a local
// test peer that serves "/dl/". Included by tests only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/update/update.h"
#include "peer.h"
#include "testsign.h"

namespace qm::update::testing {

inline const testsign::Keys& signer() {
  static const testsign::Keys keys = [] {
    auto k = testsign::Keys::Load(QM_TESTSIGN_KEYS);
    if (!k) ADD_FAILURE() << k.error();
    return std::move(*k);
  }();
  return keys;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The authorized-keys lines of the two trusted test keys.
inline std::vector<std::string> trustedLines() { return lines(readText(QM_TESTSIGN_KEYS "/trusted.keys")); }

// The release key's public half, as the build's keys are given.
inline std::vector<std::string> releaseKeys() { return {signer().ReleasePublic()}; }

// A peer with no accounts (sparing the start the derivation of the fixture
// accounts' credentials): only its "/dl/" files and control routes matter here.
inline peer::PeerOptions peerOptions() {
  struct fixtureDir {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("qm-update-peer-" + std::to_string(::getpid()));
    fixtureDir() {
      std::filesystem::create_directories(d);
      std::ofstream(d / "accounts.json") << "[]";
    }
    ~fixtureDir() {
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
  };
  static const fixtureDir dir;
  peer::PeerOptions o;
  o.fixtures = dir.d.string();
  o.control = true;
  o.quiet = true;
  return o;
}

// While it lives, the checks trust the hardware keys of tools/testsign under
// the test namespace, whatever anchors the build carries: the tests that
// sign with the test keys run in every build.
struct testAnchors {
  testAnchors() { UseAnchorsForTests(std::pair{trustedLines(), std::string(testsign::TestNamespace)}); }
  ~testAnchors() { UseAnchorsForTests(std::nullopt); }
  testAnchors(const testAnchors&) = delete;
  testAnchors& operator=(const testAnchors&) = delete;
};

}  // namespace qm::update::testing
