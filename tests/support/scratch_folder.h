// A fresh folder per test under the system's temporary folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <set>
#include <string>

class scratch_folder {
 public:
  scratch_folder();
  ~scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::wstring wide() const { return path_.wstring(); }

 private:
  std::filesystem::path path_;
};

// Names of the entries directly inside `folder`.
std::set<std::string> folder_entries(const std::filesystem::path& folder);
