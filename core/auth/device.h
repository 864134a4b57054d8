// The device identity: the installation identifier kept in "device.id", the
// identity {fingerprint, name} sent with sign-ins and every request, and the
// machine tag sent as "X-QM-Hw".
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qm::auth {

// The file of the installation identifier inside the state directory.
inline constexpr const char* deviceFileName = "device.id";

struct DeviceInfo {
  std::string FP;    // 24 lower-case hexadecimal characters
  std::string Name;  // for people: "desk-pc (linux)"
};

void to_json(nlohmann::json& j, const DeviceInfo& d);
void from_json(const nlohmann::json& j, DeviceInfo& d);

// One signed-in session of the account as the server lists it
// (Client::Devices). Decoded leniently: a missing or mistyped member keeps
// its zero value.
struct DeviceSession {
  std::string ID;  // used to end it
  std::string Label;
  int64_t Created = 0;  // Unix milliseconds
  int64_t Expires = 0;  // Unix milliseconds
  bool Current = false;  // the session making the request
  bool Remembered = false;
  std::string Device;  // the device name sent at sign-in
  bool TwoFactorKept = false;  // the remembered device skips the authenticator code

  // Device, else Label, else "(unnamed device)".
  std::string Name() const;
};

void from_json(const nlohmann::json& j, DeviceSession& d);

// Points the device identity at dir and forgets any identity worked out
// before, so that the next request works it out again. Never fails.
void SetDeviceDir(const std::string& dir);

// This installation's identity, worked out once (reading or making
// "device.id" in the state directory when SetDeviceDir was called) and cheap
// afterwards. Never fails: without an identifier it falls back to one made
// from the host name for this run.
DeviceInfo ThisDevice();

// The machine tag: 24 hexadecimal characters of a hash of the operating
// system's machine identifier, worked out once per run; empty when the
// identifier is missing or shorter than 8 characters.
std::string HardwareTag();

// The identity for an installation identifier (empty: none) and a host
// name, as ThisDevice works it out.
DeviceInfo deviceInfoFor(const std::string& installID, const std::string& host);

// The machine tag of a machine identifier, as HardwareTag works it out.
std::string hardwareTagFor(const std::string& machineID);

// The installation identifier of the state directory StateDir(dir): read
// from "device.id" when it holds 32 lower-case hexadecimal characters, else
// made anew and written there; empty when it can be neither read nor made.
std::string installID(const std::string& dir);

}  // namespace qm::auth
