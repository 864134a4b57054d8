// testsign: makes the test keys of the signed self-update and signs files
// with them. Test material only: no build but a test build trusts these keys.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "platform/atomic_file.h"
#include "testsign.h"

namespace {

using qm::testsign::HWKey;
using qm::testsign::HWSigOptions;
using qm::testsign::Keys;

void usage() {
  fmt::print(stderr,
             "Usage: testsign keys DIR\n"
             "       testsign sign DIR FILE [--other]\n"
             "       testsign hwsig DIR FILE [--key ecdsa|ed25519|third|plain] [--namespace NS]\n"
             "                      [--hash sha256|sha512|sha1] [--flags N] [--counter N] [--bare] [--out PATH]\n"
             "       testsign samples DIR\n"
             "  keys     a fresh set of test keys in DIR (replacing any there)\n"
             "  sign     FILE.sig: the release key's signature (--other: by a key nobody trusts)\n"
             "  hwsig    FILE.hwsig: a co-signature as a security key makes it (default: the\n"
             "           trusted ECDSA key, the test namespace, sha512, flags 1, counter 1, armoured)\n"
             "  samples  DIR/sample-manifest.json with its .sig and one .hwsig per trusted key type\n");
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The result doubles as the process exit code, so callers return it directly or combine several
// with OR.
int write(const std::string& path, const std::string& text) {
  auto w = qm::platform::WriteFileAtomic(path, text, 0644);
  if (!w) {
    fmt::print(stderr, "testsign: {}\n", w.error());
    return 1;
  }
  return 0;
}

// Each signature covers the exact bytes written to the manifest, final newline included, so
// changing the text means making all of them again. The codes are combined with OR: every file is
// attempted, and one failure makes the result 1.
int samples(const Keys& k, const std::string& dir) {
  const std::string m = dir + "/sample-manifest.json";
  const std::string manifest =
      R"({"version":7,"file":"qmdesktop-7.exe","sha256":")" + std::string(64, 'a') +
      R"(","size":1234,"notes":"A sample release.","name":"0.07.0"})" "\n";
  // The Ed25519 sample also switches to sha256, so the two co-signatures differ in hash as well as
  // in key type.
  HWSigOptions ed;
  ed.key = HWKey::Ed25519;
  ed.hash = "sha256";
  int rc = write(m, manifest);
  rc |= write(m + ".sig", k.ReleaseSig(manifest));
  rc |= write(m + ".ecdsa.hwsig", k.HWSig(manifest));
  rc |= write(m + ".ed25519.hwsig", k.HWSig(manifest, ed));
  return rc;
}

}  // namespace

// Exit codes: 0 when done, 1 when a key, an input file or a write fails, 2 for wrong usage.
int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() < 2) {
    usage();
    return 2;
  }
  const std::string& cmd = a[0];
  const std::string& dir = a[1];
  // This has to come before the load below, because it creates the very files that the load reads.
  if (cmd == "keys") {
    auto made = Keys::Make(dir);
    if (!made) fmt::print(stderr, "{}\n", made.error());
    return made ? 0 : 1;
  }
  // The remaining commands need the whole key set, so a directory without keys is reported before
  // an unknown command is.
  auto keys = Keys::Load(dir);
  if (!keys) {
    fmt::print(stderr, "{}\n", keys.error());
    return 1;
  }
  if (cmd == "samples") return samples(*keys, dir);
  if ((cmd != "sign" && cmd != "hwsig") || a.size() < 3) {
    usage();
    return 2;
  }
  const std::string& file = a[2];
  std::string data;
  if (!readFile(file, data)) {
    fmt::print(stderr, "testsign: cannot read {}\n", file);
    return 1;
  }
  HWSigOptions o;
  bool other = false;
  // The default name appends to the full file name: "app.exe" gives "app.exe.sig" or
  // "app.exe.hwsig". A later --out replaces it.
  std::string out = file + (cmd == "sign" ? ".sig" : ".hwsig");
  for (size_t i = 3; i < a.size(); ++i) {
    // Moves i onto the value, so the loop does not read that value as an option. With nothing left
    // it gives an empty string, which --key then rejects as wrong usage.
    auto next = [&]() -> std::string { return i + 1 < a.size() ? a[++i] : std::string(); };
    const std::string& f = a[i];
    if (f == "--other") {
      other = true;
    } else if (f == "--key") {
      std::string v = next();
      if (v == "ecdsa") o.key = HWKey::Ecdsa;
      else if (v == "ed25519") o.key = HWKey::Ed25519;
      else if (v == "third") o.key = HWKey::Third;
      else if (v == "plain") o.key = HWKey::Plain;
      else return usage(), 2;
    } else if (f == "--namespace") {
      o.ns = next();
    } else if (f == "--hash") {
      o.hash = next();
    } else if (f == "--flags") {
      // Base 0 lets the prefix choose the notation: "5" and "0x05" are both 5, while "010" is
      // octal and gives 8.
      o.flags = static_cast<std::uint8_t>(std::stoul(next(), nullptr, 0));
    } else if (f == "--counter") {
      o.counter = static_cast<std::uint32_t>(std::stoul(next(), nullptr, 0));
    } else if (f == "--bare") {
      o.armour = false;
    } else if (f == "--out") {
      out = next();
    } else {
      usage();
      return 2;
    }
  }
  // Both commands go through the same option loop, but this one uses only --other and --out; the
  // rest shape the co-signature.
  if (cmd == "sign") return write(out, other ? keys->OtherSig(data) : keys->ReleaseSig(data));
  return write(out, keys->HWSig(data, o));
}
