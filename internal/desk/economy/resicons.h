// Resource pictures for the text layer: the inline marker U+E000 "res:" word
// U+E001 shows the picture that the asset loader's source gives for the word.
#pragma once

#include <optional>
#include <string_view>

#include "internal/desk/kit/emoji.h"

namespace qm::desk {

// The picture of the inline marker "res:" + res, as a one-frame picture;
// none without an installed source or when the source has none.
std::optional<emojiPic> resPic(std::string_view res);

}  // namespace qm::desk
