// The rich-text pictures' download, which the kit's headers name as its
// hook's default, for the targets that do not build the pictures' sources:
// none of them downloads, so any call is a finding.
#include <cstdlib>
#include <expected>
#include <stop_token>
#include <string>

#include "internal/desk/kit/rich.h"

namespace qm::desk {
std::expected<std::string, std::string> fetchPicture(const picSource&, const std::string&, std::stop_token) { std::abort(); }
}  // namespace qm::desk
