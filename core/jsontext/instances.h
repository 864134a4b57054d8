// The JSON value type and the class templates every use of it needs are
// instantiated once, in instances.cpp, instead of in every file that reads or
// writes JSON: each compiled file would otherwise make its own copy of a few
// hundred of their functions (a fifth of a room's object code), which the
// linker then throws away. A file that does not see these declarations still
// compiles and links as before; it only makes its own copies again.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;
extern template class std::vector<nlohmann::json>;
extern template class std::map<std::string, nlohmann::json, std::less<>>;
