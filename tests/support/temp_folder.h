// Points the platform's temporary folder somewhere of the test's own, so that reports written
// there by one test run never meet those of another run on the same machine.
#pragma once

#include <filesystem>

class scoped_temp_folder {
 public:
  // `folder` should end without a separator; the platform adds its own.
  explicit scoped_temp_folder(const std::filesystem::path& folder);
  ~scoped_temp_folder();
  scoped_temp_folder(const scoped_temp_folder&) = delete;
  scoped_temp_folder& operator=(const scoped_temp_folder&) = delete;

 private:
  // The value in the system's own string type, so that it comes back unchanged.
  struct saved_variable {
    const std::filesystem::path::value_type* name;
    bool was_set;
    std::filesystem::path value;
  };
  saved_variable saved_[2];
};
