// The process's time zone set for the life of one object and put back after
// (the console's local dates and days depend on it).
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace qm::desk::testing {

struct localZone {
  explicit localZone(const char* tz = "<+01>-1") {  // one hour east of UTC
    const char* was = std::getenv("TZ");
    had = was != nullptr;
    saved = was ? was : "";
    set(tz);
  }
  ~localZone() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  localZone(const localZone&) = delete;
  localZone& operator=(const localZone&) = delete;
  void set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  bool had = false;
  std::string saved;
};

}  // namespace qm::desk::testing
