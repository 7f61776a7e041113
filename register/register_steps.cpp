/*
 * Maps each register step to its Czech title, converted to Windows-1250 while compiling, and
 * records a failure as that title plus a detail in a gen_error. register_step_text searches the
 * table linearly by step. register_failure uses it and always returns false, so callers can write
 * `return register_failure(...)`.
 */
#include "register/register_steps.h"

#include "platform/cp1250.h"

namespace {

// One row of the table: a step and its title.
struct step_text {
  register_step step;
  const char* text;
};

// The lookup compares the step, so the rows' order does not matter; a step added to the enum
// without a row gets an empty title and no compile error.
const step_text kStepTexts[] = {
    {register_step::load_ca_certificate, CP1250("Načtení certifikátu certifikační autority")},
    {register_step::read_output_folder, CP1250("Čtení výstupní složky")},
    {register_step::read_certificate_to_revoke, CP1250("Načtení certifikátu ke zrušení")},
    {register_step::revoke, CP1250("Zrušení certifikátu")},
    {register_step::revoke_superseded, CP1250("Zrušení nahrazených certifikátů")},
    {register_step::check_crl_days,
     CP1250("Neplatná doba platnosti seznamu zrušených certifikátů")},
    {register_step::read_crl, CP1250("Načtení seznamu zrušených certifikátů")},
    {register_step::build_crl, CP1250("Vytvoření seznamu zrušených certifikátů")},
    {register_step::sign_crl, CP1250("Podpis seznamu zrušených certifikátů")},
    {register_step::write_crl, CP1250("Zápis seznamu zrušených certifikátů")},
    {register_step::check_crl, CP1250("Kontrola zapsaného seznamu zrušených certifikátů")},
    {register_step::back_up_crl, CP1250("Záloha předchozího seznamu zrušených certifikátů")},
    {register_step::save_crl, CP1250("Uložení seznamu zrušených certifikátů")},
    {register_step::write_notices, CP1250("Zápis upozornění na konec platnosti")},
};

}  // namespace

const char* register_step_text(register_step step) {
  for (const step_text& entry : kStepTexts) {
    if (entry.step == step) {
      return entry.text;
    }
  }
  // Reached only for a step without a row.
  return "";
}

bool register_failure(gen_error* error, register_step step, const char* detail) {
  set_gen_error(error, register_step_text(step), detail);
  return false;
}
