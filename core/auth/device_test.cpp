#include "platform/testing_files.h"
#include "core/auth/device.h"

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/netretry/testing_server.h"
#include "platform/machine.h"

namespace qm::auth {
namespace {

namespace fs = std::filesystem;

fs::path deviceDir(const std::string& name) { return platform::testing::freshDir("qm-device-", name); }

using platform::testing::readAll;

using platform::testing::modeOf;

std::string sha24(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return std::string(hex, 24);
}

TEST(DeviceInfo, FromHostNameOrInstallation) {
  const std::string sys = std::string("|") + platform::OSName() + "|" + platform::ArchName() + "|";
  DeviceInfo d = deviceInfoFor("", " Desk-PC\n");
  EXPECT_EQ(d.FP, sha24("qm-device-v1" + sys + "desk-pc"));
  EXPECT_EQ(d.Name, std::string("desk-pc (") + platform::OSName() + ")");
  EXPECT_EQ(deviceInfoFor("", "").Name, std::string("this computer (") + platform::OSName() + ")");

  const std::string id(32, 'a');
  EXPECT_EQ(deviceInfoFor(id, "Desk-PC").FP, sha24("qm-device-v2|" + id));

  nlohmann::json j = d;
  EXPECT_EQ(j, nlohmann::json({{"fp", d.FP}, {"name", d.Name}}));
}

TEST(InstallID, IsMadeOncePrivatelyAndReplacedWhenMalformed) {
  fs::path d = deviceDir("id") / "state";
  std::string id = installID(d.string());
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(readAll(d / "device.id"), id + "\n");
  EXPECT_EQ(modeOf(d), 0700u);
  EXPECT_EQ(modeOf(d / "device.id"), 0600u);
  EXPECT_EQ(installID(d.string()), id);

  for (std::string bad : {std::string(32, 'A'), std::string(31, 'a'), std::string(33, 'a'), std::string("")}) {
    std::ofstream(d / "device.id", std::ios::trunc) << bad;
    std::string fresh = installID(d.string());
    ASSERT_EQ(fresh.size(), 32u);
    EXPECT_NE(fresh, id);
    EXPECT_NE(fresh, bad);
    EXPECT_EQ(readAll(d / "device.id"), fresh + "\n");
  }
  std::ofstream(d / "device.id", std::ios::trunc) << "  " << id << " \r\n";  // white space is trimmed
  EXPECT_EQ(installID(d.string()), id);

  // A state directory that cannot be made gives no identifier.
  std::ofstream(d.parent_path() / "file") << "x";
  EXPECT_EQ(installID((d.parent_path() / "file" / "sub").string()), "");
  fs::remove_all(d.parent_path());
}

TEST(ThisDevice, CachesUntilTheFolderChangesAndFallsBackToTheHost) {
  fs::path base = deviceDir("this");
  SetDeviceDir((base / "a").string());
  std::vector<DeviceInfo> seen(8);
  {
    std::vector<std::jthread> ts;
    for (auto& s : seen) ts.emplace_back([&s] { s = ThisDevice(); });
  }
  const std::string id = readAll(base / "a" / "device.id").substr(0, 32);
  for (const auto& s : seen) EXPECT_EQ(s.FP, sha24("qm-device-v2|" + id)) << "one identifier, made once";

  fs::remove(base / "a" / "device.id");
  EXPECT_EQ(ThisDevice().FP, seen[0].FP) << "cached";
  EXPECT_FALSE(fs::exists(base / "a" / "device.id"));

  SetDeviceDir((base / "a").string());
  EXPECT_NE(ThisDevice().FP, seen[0].FP) << "worked out again from a new identifier";

  // An identifier that cannot be written: the host-name seed for this run.
  std::ofstream(base / "file") << "x";
  SetDeviceDir((base / "file").string());
  EXPECT_EQ(ThisDevice().FP, deviceInfoFor("", platform::HostName()).FP);
  fs::remove_all(base);
}

TEST(HardwareTag, HashesTheTrimmedLowerCaseIdentifier) {
  EXPECT_EQ(hardwareTagFor(" ABCDEF12\n"), sha24("qm-hardware-v1|abcdef12"));
  EXPECT_EQ(hardwareTagFor("abcdef1"), "");
  EXPECT_EQ(hardwareTagFor("  abcdef1 \n"), "");
  EXPECT_EQ(hardwareTagFor(""), "");
  EXPECT_EQ(HardwareTag(), hardwareTagFor(platform::MachineID()));
  EXPECT_EQ(HardwareTag(), HardwareTag());
}


TEST(Devices, ListsAndForgetsWithTheTokenAndAnEscapedID) {
  netretry::testing::loopbackServer ls;
  httplib::Server& srv = ls.srv;
  std::string auth, deleted;
  srv.Get("/api/sessions", [&](const httplib::Request& req, httplib::Response& res) {
    auth = req.get_header_value("Authorization");
    res.set_content(R"js({"sessions":[
      {"id":"s1","label":"Firefox","created_at":1700000000001,"expires_at":9007199254740993,
       "current":true,"remembered":true,"device":"desk-pc (linux)","two_factor_kept":true},
      {"id":"s2","label":"phone","current":"yes"},
      {"id":"s3"}]})js",
                    "application/json");
  });
  srv.Delete(R"(/api/sessions/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    deleted = req.target;
    res.status = 204;
  });
  ASSERT_GT(ls.start(), 0);

  Client c;
  c.BaseURL = ls.url();
  const Ctx ctx = Ctx::withTimeout(std::chrono::seconds(10));
  auto list = c.Devices(ctx, "tok-1");
  ASSERT_TRUE(list.has_value()) << list.error().text();
  EXPECT_EQ(auth, "Bearer tok-1");
  ASSERT_EQ(list->size(), 3u);
  const DeviceSession& a = (*list)[0];
  EXPECT_EQ(a.ID, "s1");
  EXPECT_EQ(a.Created, 1700000000001);
  EXPECT_EQ(a.Expires, 9007199254740993);  // exact, not through a double
  EXPECT_TRUE(a.Current && a.Remembered && a.TwoFactorKept);
  EXPECT_EQ(a.Name(), "desk-pc (linux)");
  EXPECT_EQ((*list)[1].Name(), "phone");
  EXPECT_FALSE((*list)[1].Current) << "a mistyped member keeps its zero value";
  EXPECT_EQ((*list)[2].Name(), "(unnamed device)");

  ASSERT_TRUE(c.ForgetDevice(ctx, "tok-1", "a/b c").has_value());
  EXPECT_EQ(deleted, "/api/sessions/a%2Fb%20c");
  EXPECT_FALSE(c.ForgetDevice(ctx, "tok-1", "..").has_value());
}

}  // namespace
}  // namespace qm::auth
