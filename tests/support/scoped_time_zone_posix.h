// Native only: runs a test in a fixed time zone through TZ, restoring the previous one after.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class scoped_time_zone {
 public:
  explicit scoped_time_zone(const char* zone) {
    const char* previous = std::getenv("TZ");
    had_previous_ = previous != nullptr;
    previous_ = had_previous_ ? previous : "";
    setenv("TZ", zone, 1);
    tzset();
  }
  ~scoped_time_zone() {
    if (had_previous_) {
      setenv("TZ", previous_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  scoped_time_zone(const scoped_time_zone&) = delete;
  scoped_time_zone& operator=(const scoped_time_zone&) = delete;

 private:
  bool had_previous_;
  std::string previous_;
};
