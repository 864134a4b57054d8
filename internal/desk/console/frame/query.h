// The console's request queries: form values (each name with its list of
// texts) written as one query text with the names in ascending order, every
// name and value escaped by the login-server client's path helper.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qm::desk {

using formValues = std::map<std::string, std::vector<std::string>>;

// "?" and name=value pairs joined by "&", names ascending (a name with
// several values repeats, in their order); "" for none.
//   "/api/admin/logs" + formQuery({{"limit", {"50"}}, {"kind", {"chat.*"}}})
//   -> "/api/admin/logs?kind=chat.%2A&limit=50"
std::string formQuery(const formValues& v);

}  // namespace qm::desk
