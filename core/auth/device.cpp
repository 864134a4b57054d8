#include "core/auth/device.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <vector>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/jsonread.h"
#include "core/auth/path.h"
#include "core/auth/statedir.h"
#include "platform/machine.h"
#include "platform/seal.h"

namespace qm::auth {
namespace {

// The device-identity lock guards the folder and, with it, the cached identity.
std::mutex deviceMu;
std::string deviceDir;
bool deviceSet = false;
std::optional<DeviceInfo> deviceInfo;
std::string deviceModel;  // a device model name; nothing on the desktop sets it

constexpr size_t idHexLen = 32;
constexpr size_t tagLen = 24;
constexpr size_t minMachineID = 8;

std::string hex(const unsigned char* p, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string sha256Hex(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return hex(d, sizeof d);
}

std::string trimLower(std::string s) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), blank));
  s.erase(std::find_if_not(s.rbegin(), s.rend(), blank).base(), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool isHex(std::string_view s) {
  return s.size() == idHexLen &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void to_json(nlohmann::json& j, const DeviceInfo& d) { j = nlohmann::json{{"fp", d.FP}, {"name", d.Name}}; }

void from_json(const nlohmann::json& j, DeviceInfo& d) {
  d = DeviceInfo{};
  if (!j.is_object()) return;
  if (auto it = j.find("fp"); it != j.end() && it->is_string()) d.FP = it->get<std::string>();
  if (auto it = j.find("name"); it != j.end() && it->is_string()) d.Name = it->get<std::string>();
}

std::string installID(const std::string& dir) {
  const std::string state = StateDir(dir);
  const std::string path = (std::filesystem::path(state) / deviceFileName).string();
  {
    std::ifstream in(path, std::ios::binary);
    char buf[64];
    in.read(buf, sizeof buf);
    std::string_view got(buf, static_cast<size_t>(in.gcount()));
    while (!got.empty() && std::isspace(static_cast<unsigned char>(got.front()))) got.remove_prefix(1);
    while (!got.empty() && std::isspace(static_cast<unsigned char>(got.back()))) got.remove_suffix(1);
    if (isHex(got)) return std::string(got);
  }
  unsigned char raw[idHexLen / 2];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  std::string id = hex(raw, sizeof raw);
  if (!platform::MakePrivateDir(state) || !platform::WritePrivateFile(path, id + "\n")) return {};
  return id;
}

DeviceInfo deviceInfoFor(const std::string& id, const std::string& host) {
  const std::string h = trimLower(host);
  const std::string os = platform::OSName();
  std::string seed = id.empty() ? "qm-device-v1|" + os + "|" + platform::ArchName() + "|" + h : "qm-device-v2|" + id;
  DeviceInfo d;
  d.FP = sha256Hex(seed).substr(0, tagLen);
  std::string name = !deviceModel.empty() ? deviceModel : !h.empty() ? h : std::string("this computer");
  d.Name = name + " (" + os + ")";
  return d;
}

void SetDeviceDir(const std::string& dir) {
  std::lock_guard lock(deviceMu);
  deviceDir = dir;
  deviceSet = true;
  deviceInfo.reset();
}

DeviceInfo ThisDevice() {
  // Held for the whole computation, so that concurrent first calls read or
  // make "device.id" once.
  std::lock_guard lock(deviceMu);
  if (deviceInfo) return *deviceInfo;
  std::string id = deviceSet ? installID(deviceDir) : std::string();
  deviceInfo = deviceInfoFor(id, platform::HostName());
  return *deviceInfo;
}

std::string hardwareTagFor(const std::string& machineID) {
  std::string id = trimLower(machineID);
  if (id.size() < minMachineID) return {};
  return sha256Hex("qm-hardware-v1|" + id).substr(0, tagLen);
}

std::string HardwareTag() {
  static std::once_flag once;
  static std::string tag;
  std::call_once(once, [] { tag = hardwareTagFor(platform::MachineID()); });
  return tag;
}


std::string DeviceSession::Name() const {
  if (!Device.empty()) return Device;
  if (!Label.empty()) return Label;
  return "(unnamed device)";
}

void from_json(const nlohmann::json& j, DeviceSession& d) {
  d = DeviceSession{};
  if (!j.is_object()) return;
  // Times are read as integers only, so they stay exact.
  using wire::get;
  get(j, "id", d.ID);
  get(j, "label", d.Label);
  get(j, "created_at", d.Created);
  get(j, "expires_at", d.Expires);
  get(j, "current", d.Current);
  get(j, "remembered", d.Remembered);
  get(j, "device", d.Device);
  get(j, "two_factor_kept", d.TwoFactorKept);
}

std::expected<std::vector<DeviceSession>, Error> Client::Devices(const Ctx& ctx, std::string_view token) const {
  nlohmann::json reply;
  if (auto r = do_(ctx, "GET", "/api/sessions", nullptr, token, &reply); !r) return std::unexpected(r.error());
  std::vector<DeviceSession> out;
  if (auto it = reply.find("sessions"); reply.is_object() && it != reply.end() && it->is_array()) {
    out.reserve(it->size());
    for (const auto& e : *it) {
      DeviceSession d;
      from_json(e, d);
      out.push_back(std::move(d));
    }
  }
  return out;
}

std::expected<void, Error> Client::ForgetDevice(const Ctx& ctx, std::string_view token, std::string_view id) const {
  auto seg = pathSeg(id);
  if (!seg) return std::unexpected(seg.error());
  return do_(ctx, "DELETE", "/api/sessions/" + *seg, nullptr, token, nullptr);
}

}  // namespace qm::auth
