// The report of the self-update's test programs: result.json beside the
// executable, written whole, with exit code 1 when it holds an "error".
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

namespace qm::update::probe {

inline int report(const std::filesystem::path& dir, const nlohmann::json& result) {
  (void)platform::WriteFileAtomic((dir / "result.json").string(), result.dump(), 0644);
  return result.contains("error") ? 1 : 0;
}

}  // namespace qm::update::probe
