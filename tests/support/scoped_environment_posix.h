// Native only: environment variables and the time zone set for one scope, restored after it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

// Sets `name` to `value` (null unsets it) and puts the old state back at the end of the scope.
class scoped_variable {
 public:
  scoped_variable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    was_set_ = old != nullptr;
    old_ = was_set_ ? old : "";
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  scoped_variable(const char* name, const std::string& value)
      : scoped_variable(name, value.c_str()) {}
  ~scoped_variable() {
    if (was_set_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  scoped_variable(const scoped_variable&) = delete;
  scoped_variable& operator=(const scoped_variable&) = delete;

 private:
  const char* name_;
  bool was_set_;
  std::string old_;
};

// Runs a test in a fixed time zone through TZ.
class scoped_time_zone {
 public:
  explicit scoped_time_zone(const char* zone)
      : variable_(std::make_unique<scoped_variable>("TZ", zone)) {
    tzset();
  }
  ~scoped_time_zone() {
    variable_.reset();  // TZ back first, then let the C library read it again
    tzset();
  }
  scoped_time_zone(const scoped_time_zone&) = delete;
  scoped_time_zone& operator=(const scoped_time_zone&) = delete;

 private:
  std::unique_ptr<scoped_variable> variable_;
};
