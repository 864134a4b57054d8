// qmpeer: the local test peer on a loopback port.
#include "peer.h"

#include <fmt/core.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#ifndef QM_PEER_FIXTURES
// Used when the build defines no path. It is relative, so the files are then found from the
// directory the program is started in.
#define QM_PEER_FIXTURES "fixtures"
#endif

namespace {

// A signal handler may portably write little more than this type. The handlers only set it, and
// the loop at the end of main polls it.
volatile std::sig_atomic_t gStop = 0;

void usage() {
  fmt::print(stderr,
             "Usage: qmpeer --listen 127.0.0.1:PORT [--fixtures DIR] [--confirm-email] [--min-version N]\n"
             "              [--world-listen 127.0.0.1:PORT] [--release-version N] [--release-min-version N]\n"
             "              [--release-file PATH] [--store-version N] [--store-required-from N] [--store-name TEXT]\n"
             "  PORT 0 picks a free port. The peer listens on the loopback address only.\n");
}

}  // namespace

// Exit codes: 0 after a signal or for help, 1 when the peer cannot start, 2 for a bad command
// line.
int main(int argc, char** argv) {
  qm::peer::PeerOptions opts;
  opts.fixtures = QM_PEER_FIXTURES;
  // -1 means that no --listen was given; 0 cannot, since it asks for a free port.
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's value by advancing i, so the loop does not read it again as an option. At
    // the end of the line it gives an empty string: --listen then fails its prefix check, and a
    // numeric option becomes 0.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--listen") {
      std::string v = next();
      constexpr std::string_view kHost = "127.0.0.1:";
      if (!v.starts_with(kHost)) {
        fmt::print(stderr, "qmpeer: --listen takes 127.0.0.1:PORT (loopback only)\n");
        return 2;
      }
      try {
        port = std::stoi(v.substr(kHost.size()));
      } catch (...) {
        port = -1;
      }
      if (port < 0 || port > 65535) {
        fmt::print(stderr, "qmpeer: bad port in {}\n", v);
        return 2;
      }
    } else if (a == "--fixtures") {
      opts.fixtures = next();
    } else if (a == "--confirm-email") {
      opts.confirmEmail = true;
    } else if (a == "--world-listen") {
      // The world side, on a loopback port of its own.
      std::string v = next();
      constexpr std::string_view kHost = "127.0.0.1:";
      // Stays -1 for a wrong host as well as for a bad number, so one check refuses both.
      int wp = -1;
      if (v.starts_with(kHost)) {
        try {
          wp = std::stoi(v.substr(kHost.size()));
        } catch (...) {
          wp = -1;
        }
      }
      if (wp < 0 || wp > 65535) {
        fmt::print(stderr, "qmpeer: --world-listen takes 127.0.0.1:PORT (loopback only)\n");
        return 2;
      }
      opts.worldPort = wp;
    } else if (a == "--release-version") {
      opts.releaseVersion = std::atoll(next().c_str());
    } else if (a == "--release-min-version") {
      opts.releaseMinVersion = std::atoll(next().c_str());
    } else if (a == "--store-version") {
      opts.storeVersion = std::atoll(next().c_str());
    } else if (a == "--store-required-from") {
      opts.storeRequiredFrom = std::atoll(next().c_str());
    } else if (a == "--store-name") {
      opts.storeName = next();
    } else if (a == "--release-file") {
      opts.releaseFile = next();
    } else if (a == "--min-version") {
      opts.minVersion = std::atoll(next().c_str());
    } else if (a == "--control") {
      // Lets a test script faults; never pass it for a person's run.
      opts.control = true;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }
  if (port < 0) {
    usage();
    return 2;
  }
  qm::peer::Peer peer(opts);
  // Returns the port really bound, which differs from the argument when that is 0; a result of 0
  // means failure.
  int got = peer.start(port);
  if (got == 0) {
    fmt::print(stderr, "{}\n", peer.error());
    return 1;
  }
  fmt::print("listening on http://127.0.0.1:{}\n", got);
  if (peer.worldPort() != 0) fmt::print("world listening on http://127.0.0.1:{}\n", peer.worldPort());
  // Output to a pipe is normally buffered in full, so without the flush a script waiting for the
  // port would hang.
  std::fflush(stdout);
  std::signal(SIGINT, [](int) { gStop = 1; });
  std::signal(SIGTERM, [](int) { gStop = 1; });
  while (!gStop) {
    // A signal that lands between the test of gStop and the sleep is noticed at most about 100 ms
    // later.
    struct timespec ts{0, 100'000'000};
    nanosleep(&ts, nullptr);
  }
  peer.stop();
  return 0;
}
