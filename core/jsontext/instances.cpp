// The one instantiation of what instances.h declares.
#include "core/jsontext/instances.h"

// These lines must match the header's extern declarations: one left out here can leave its
// functions undefined at link time.
template class nlohmann::basic_json<>;
template class nlohmann::detail::serializer<nlohmann::json>;
template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;
template class std::vector<nlohmann::json>;
template class std::map<std::string, nlohmann::json, std::less<>>;
