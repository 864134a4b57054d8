// Tests that load language tables start from the embedded ones.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/embed.h"
#include "internal/lang/lang.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& lang();
}

namespace qm::lang {

// Loads the embedded tables with extra ones beside them; "" or what failed.
inline std::string loadEmbeddedTablesForTest(std::vector<std::pair<std::string, std::string>> extra = {}) {
  const auto& fs = qm::embed::lang();
  for (const auto& name : fs.list("")) {
    const auto data = fs.open(name);
    if (!data) return "lang: the embedded table " + name + " cannot be read";
    extra.emplace_back(name.substr(0, name.size() - 5),
                       std::string(reinterpret_cast<const char*>(data->data()), data->size()));
  }
  return loadTablesForTest(extra);
}

}  // namespace qm::lang
