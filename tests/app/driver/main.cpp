// Drives the real Quillon.exe and QuillonRegister.exe the way a user would and checks what the
// user would see. A Windows console program, run under the same Wine session as the program:
//   gui_driver.exe SCENARIO PROGRAM_EXE RESULTS_FILE
// Every scenario starts its own process of the program. Lines "p12 <path> <password> <format>"
// and "crl <path> <CA certificate> <serial> <reason>" in RESULTS_FILE hand the issued and
// published files to the host side, which reads them with native openssl.
// The exit code is 0 when every check passed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/app/driver/checks.h"
#include "tests/app/driver/scenarios.h"
#include "tests/app/driver/texts.h"

namespace {

struct scenario {
  const char* name;
  void (*run)(const std::wstring& exe);
};

const scenario SCENARIOS[] = {
    {"resources", scenario_resources},
    {"initial_state", scenario_initial_state},
    {"limits", scenario_limits},
    {"push_mode", scenario_push_mode},
    {"refused_then_enter", scenario_refused_then_enter},
    {"escape", scenario_escape},
    {"konec", scenario_konec},
    {"success_aes", scenario_success_aes},
    {"success_3des", scenario_success_3des},
    {"failure", scenario_failure},
    {"ca_missing", scenario_failure},
    {"locations_unknown", scenario_locations_unknown},
    {"window_icon", scenario_window_icon},
    {"minimized", scenario_minimized},
    {"type_ahead", scenario_type_ahead},
    {"subject_fields", scenario_subject_fields},
    {"subject_push_mode", scenario_subject_push_mode},
    {"refused_character", scenario_refused_character},
    {"demo", scenario_demo},
    {"register_resources", scenario_register_resources},
    {"register_states", scenario_register_states},
    {"register_revoke", scenario_register_revoke},
    {"register_revoke_declined", scenario_register_revoke_declined},
    {"register_refusals", scenario_register_refusals},
    {"register_unknown_serial", scenario_register_unknown_serial},
    {"register_publish_crl", scenario_register_publish_crl},
    {"register_crl_lapsing", scenario_register_crl_lapsing},
    {"register_crl_lapsed", scenario_register_crl_lapsed},
    {"register_crl_recover", scenario_register_crl_recover},
    {"register_notices", scenario_register_notices},
    {"register_failure", scenario_register_failure},
    {"register_layout", scenario_register_layout},
    {"register_superseded", scenario_register_superseded},
    {"register_reissue", scenario_register_reissue},
    {"renewal_refused", scenario_renewal_refused},
    {"register_demo", scenario_register_demo},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: gui_driver SCENARIO PROGRAM_EXE RESULTS_FILE\n", stderr);
    return 2;
  }
  if (GetACP() != 1250) {
    std::fprintf(stderr, "the ANSI code page is %u, not 1250: run with LANG=cs_CZ.UTF-8\n",
                 GetACP());
    return 2;
  }
  results = std::fopen(argv[3], "a");
  results_path = widen(argv[3]);
  for (const scenario& entry : SCENARIOS) {
    if (std::strcmp(entry.name, argv[1]) == 0) {
      entry.run(widen(argv[2]));
      if (results != nullptr) {
        std::fclose(results);
      }
      std::printf("%s: %s\n", entry.name, failure_count() == 0 ? "passed" : "FAILED");
      return failure_count() == 0 ? 0 : 1;
    }
  }
  std::fprintf(stderr, "unknown scenario %s\n", argv[1]);
  return 2;
}
