// The reports of the self-update's test programs: a JSON file beside the
// executable, written whole; the exit code is 1 when it holds an "error".
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

namespace qm::update::probe {

inline int report(const std::filesystem::path& dir, const nlohmann::json& result, const char* name = "result.json") {
  (void)platform::WriteFileAtomic((dir / name).string(), result.dump(), 0644);
  return result.contains("error") ? 1 : 0;
}

}  // namespace qm::update::probe
