#include "internal/desk/console/items/install.h"

#include "internal/desk/console/items/emoji.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleItems() {
  installEmojiTab();
}

}  // namespace qm::desk
