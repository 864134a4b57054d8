// A helper of the settings tests: saves the settings in a tight loop and
// reports each finished save as a 64-bit count on standard output, until it
// is killed. Usage: qm_settings_saver <state dir> <first count>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/desk/shell/settings.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[1];
  for (int64_t i = std::strtoll(argv[2], nullptr, 10);; ++i) {
    qm::desk::prefs p = qm::desk::loadPrefs(dir);
    p.WinW = static_cast<int>(i);
    p.Audio["music"] = static_cast<int>(i % 101);
    // Bulk, so that a kill often lands in the middle of a write.
    for (int k = 0; k < 300; ++k) p.EventsRead["w1|ada|" + std::to_string(k)] = true;
    p.save(dir);
    if (::write(1, &i, sizeof i) != sizeof i) return 1;
  }
}
