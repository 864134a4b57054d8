// The program as scripts start it: its first line of output names the port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The pid stays -1 if the pipe or the fork fails, so check it before use.
struct PeerRun {
  pid_t pid = -1;
  std::string firstLine;
  int code = -1;
};

// Starts qmpeer with `args`, reads its first line, and leaves it running.
PeerRun start(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  PeerRun r;
  r.pid = fork();
  if (r.pid == 0) {
    // Only stdout goes into the pipe; error messages still reach the test's own stderr.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv{const_cast<char*>(QM_PEER_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(QM_PEER_BINARY, argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  // While the parent held this end open, the read loop would never see end of file from a child
  // that exits without printing, as the refused addresses make it do.
  close(fds[1]);
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') r.firstLine += c;
  close(fds[0]);
  return r;
}

// Blocks until the child ends and reaps it. A child killed by a signal gives -1, so the 0 expected
// after SIGTERM proves an orderly stop.
int finish(PeerRun& r, bool kill) {
  if (kill) ::kill(r.pid, SIGTERM);
  int status = 0;
  waitpid(r.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, PrintsItsAddressFirstAndServesThere) {
  PeerRun r = start({"--listen", "127.0.0.1:0"});
  ASSERT_GT(r.pid, 0);
  const std::string prefix = "listening on http://127.0.0.1:";
  ASSERT_TRUE(r.firstLine.starts_with(prefix)) << r.firstLine;
  int port = std::stoi(r.firstLine.substr(prefix.size()));
  EXPECT_GT(port, 0);
  httplib::Client cli("127.0.0.1", port);
  auto res = cli.Post("/api/prelogin", R"({"login":"ada"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Started without the control switch: no scripting.
  EXPECT_EQ(cli.Get("/__peer/requests")->status, 404);
  EXPECT_EQ(finish(r, true), 0);
}

TEST(Program, RefusesAddressesOtherThanLoopback) {
  // The first two fail the prefix check; the third passes it, but 70000 is above 65535.
  for (auto addr : {"0.0.0.0:0", "localhost:0", "127.0.0.1:70000"}) {
    PeerRun r = start({"--listen", addr});
    EXPECT_EQ(finish(r, false), 2) << addr;
  }
}

}  // namespace
