// The Users tab's records: the account search and list, and the account
// opened beside it. One usersTab per console scene (adminScene::users).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;

struct usersTab {
  // The search.
  std::string query;
  int offset = 0;
  int limit = 50;
  int total = 0;
  bool loading = false;
  std::string err;
  std::vector<nlohmann::json> rows;

  // The account opened beside the list (0: none).
  std::int64_t sel = 0;
};

}  // namespace qm::desk
