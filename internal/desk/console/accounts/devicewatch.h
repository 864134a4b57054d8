// What the multi-account watch recorded for one account (its machine, device
// file, phone and address tags, the open cases and the evidence held), shown
// in the profile's "Device and network" pop-up, and the ban of its device.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::desk {

// The "Kind" column's words: "Machine", "Address", "Android ID", "Device
// file"; any other kind as sent.
std::string watchKindLabel(std::string_view kind);
// The "Tag" column: the kind, ":" and the tag's first 8 bytes.
std::string watchTagText(const nlohmann::json& record);
// Whether "Ban this device" is offered: a record of a device kind ("hw",
// "dev", "aid"), no banned record of any kind, and an account the watch
// does not leave out.
bool canBanDevice(const nlohmann::json& watch);

}  // namespace qm::desk
