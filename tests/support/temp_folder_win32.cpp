// GetTempPathW takes %TMP% first, then %TEMP%.
#include <cstdlib>

#include "tests/support/temp_folder.h"

scoped_temp_folder::scoped_temp_folder(const std::filesystem::path& folder)
    : saved_{{L"TMP", false, {}}, {L"TEMP", false, {}}} {
  // Both variables are saved before TMP is set, so the destructor can restore each one.
  for (saved_variable& variable : saved_) {
    const wchar_t* value = _wgetenv(variable.name);
    variable.was_set = value != nullptr;
    variable.value = value != nullptr ? value : L"";
  }
  // Only TMP changes, since GetTempPathW reads it before TEMP.
  _wputenv_s(L"TMP", folder.c_str());
}

scoped_temp_folder::~scoped_temp_folder() {
  for (const saved_variable& variable : saved_) {
    // An empty value removes the variable.
    _wputenv_s(variable.name, variable.was_set ? variable.value.c_str() : L"");
  }
}
