#include "engine/output_commit.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include <openssl/crypto.h>

#include "diag/trace.h"
#include "engine/pkcs12_package.h"
#include "engine/request_rules.h"
#include "platform/cp1250.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t BASE_NAME_SIZE = 512;

// Room for a path in the ANSI code page, even where a character takes two bytes.
constexpr std::size_t PATH_ANSI_SIZE = 2 * PLATFORM_PATH_SIZE;
constexpr std::size_t LEFT_BEHIND_LINE_SIZE = PATH_ANSI_SIZE + 256;

const char* write_p12_step() { return CP1250("Zápis souboru .p12"); }
const char* write_pem_step() { return CP1250("Zápis souboru .pem"); }
const char* save_p12_step() { return CP1250("Uložení souboru .p12"); }
const char* save_pem_step() { return CP1250("Uložení souboru .pem"); }
const char* back_up_p12_step() { return CP1250("Přejmenování existujícího souboru .p12"); }
const char* back_up_pem_step() { return CP1250("Přejmenování existujícího souboru .pem"); }

// "<final path>.<commit time>", cut to the path buffer when longer: only backup names are cut.
void compose_backup_path_cut_to_fit(wchar_t* out_path, const wchar_t* final_path,
                                    int64_t commit_time) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%" PRId64, commit_time);
  std::size_t len = std::wcslen(final_path);
  if (len > PLATFORM_PATH_SIZE - 1) {
    len = PLATFORM_PATH_SIZE - 1;
  }
  std::wmemcpy(out_path, final_path, len);
  for (const char* c = suffix; *c != '\0' && len < PLATFORM_PATH_SIZE - 1; ++c) {
    out_path[len++] = static_cast<wchar_t>(*c);
  }
  out_path[len] = L'\0';
}

bool compose_output_paths(issuance_run* run, const wchar_t* output_dir,
                          const subject_values* values) {
  char base_name[BASE_NAME_SIZE];
  std::snprintf(base_name, sizeof base_name, "%s%s%s", OUTPUT_BASE_NAME_PREFIX, values->company,
                values->ico);
  wchar_t wide_base_name[BASE_NAME_SIZE];
  if (platform_ansi_to_wide(base_name, wide_base_name, static_cast<int>(BASE_NAME_SIZE)) == 0) {
    return fail_stage(run, CP1250("Název výstupního souboru"), GEN_ERROR_NO_DETAIL);
  }
  if (!platform_path_in_folder(run->p12_file.final_path, output_dir, wide_base_name, L".p12") ||
      !platform_path_in_folder(run->pem_file.final_path, output_dir, wide_base_name, L".pem") ||
      !platform_path_in_folder(run->p12_file.temporary_path, output_dir, wide_base_name,
                               L".p12.tmp") ||
      !platform_path_in_folder(run->pem_file.temporary_path, output_dir, wide_base_name,
                               L".pem.tmp")) {
    return fail_stage(run, CP1250("Cesta k výstupnímu souboru je příliš dlouhá"),
                      GEN_ERROR_NO_DETAIL);
  }
  // Only the last level: the Documents folder above it must already exist.
  if (platform_create_directory(output_dir) == directory_result::failed) {
    return fail_stage(run, CP1250("Vytvoření výstupního adresáře"), GEN_ERROR_NO_DETAIL);
  }
  return true;
}

// A second instance committing the same customer into the same folder would otherwise take
// turns with us between temporary names, backups and renames.
bool lock_output_folder(issuance_run* run, const wchar_t* output_dir) {
  std::string detail;
  return run->commit.lock(output_dir, &detail) || fail_stage(run, write_p12_step(), detail.c_str());
}

// With 8.3 names on (the default on C:), "Txlane~1.p12" reaches the file whose short name it is,
// another customer's: such a name is refused before anything is written or moved.
bool refuse_other_files_short_names(issuance_run* run) {
  for (const output_file* file : {&run->p12_file, &run->pem_file}) {
    if (platform_is_other_files_short_name(file->final_path)) {
      return fail_stage(run, CP1250("Název výstupního souboru"),
                        CP1250("název je krátkým názvem jiného souboru ve složce"));
    }
  }
  return true;
}

bool write_temporary_file(issuance_run* run, BIO* bio, output_file* file, const char* step) {
  file->staged = run->commit.stage(file->temporary_path, bio, step, &run->error);
  return file->staged != nullptr;
}

// Reads our temporary .p12 back through its hold, whatever its length has become (up to a limit),
// so that the check sees what a reader of the file will see. Null when that cannot be done.
unsigned char* read_back(const output_file* file, std::size_t written_len, std::size_t* out_len) {
  // Only another writer makes the file longer than written. Up to this much more, the check sees
  // the file as a reader will; beyond it the read-back fails, so a file that someone keeps
  // appending to is not read without end.
  constexpr std::size_t GROWTH_LIMIT = 65536;
  const std::size_t capacity = written_len + GROWTH_LIMIT;
  auto* contents = static_cast<unsigned char*>(OPENSSL_malloc(capacity));
  std::size_t len = 0;
  if (contents == nullptr || !file->staged->read(contents, capacity, &len) || len >= capacity) {
    OPENSSL_clear_free(contents, capacity);
    return nullptr;
  }
  *out_len = len;
  return contents;
}

// No success is reported for a file that the password shown cannot open.
bool verify_written_package(issuance_run* run) {
  trace("generate_certificate_ex - kontrola");
  char* data = nullptr;
  const long written_len = BIO_get_mem_data(run->p12_bio, &data);
  std::size_t len = 0;
  unsigned char* contents = read_back(&run->p12_file, static_cast<std::size_t>(written_len), &len);
  if (contents == nullptr) {
    return fail_stage(run, write_p12_step(), CP1250("zapsaný soubor nelze přečíst zpět"));
  }
  const package_check check = check_written_package(contents, len, p12_password, run->certificate,
                                                    run->key_pair, run->ca_certificate);
  OPENSSL_clear_free(contents, len);
  switch (check) {
    case package_check::as_issued:
      return true;
    case package_check::does_not_open:
      return fail_stage(run, write_p12_step(), CP1250("zapsaný soubor nelze otevřít heslem"));
    case package_check::other_contents:
      return fail_stage(run, write_p12_step(),
                        CP1250("zapsaný soubor neobsahuje vydaný klíč a certifikáty"));
  }
  return fail_stage(run, write_p12_step(), GEN_ERROR_NO_DETAIL);
}

// An earlier run's file under a final name is moved aside, never replaced and never restored.
bool move_earlier_files_aside(issuance_run* run, int64_t commit_time) {
  platform_path p12_backup;
  platform_path pem_backup;
  compose_backup_path_cut_to_fit(p12_backup, run->p12_file.final_path, commit_time);
  compose_backup_path_cut_to_fit(pem_backup, run->pem_file.final_path, commit_time);
  return run->commit.move_aside({{run->p12_file.final_path, p12_backup, back_up_p12_step()},
                                 {run->pem_file.final_path, pem_backup, back_up_pem_step()}},
                                &run->error);
}

// The name only moves when it still bears the file that was written and verified.
bool move_to_final_name(issuance_run* run, output_file* file, const char* step) {
  if (!file->staged->still_ours()) {
    return fail_stage(run, step, CP1250("dočasný soubor byl mezitím nahrazen"));
  }
  if (file->staged->rename(file->final_path) != 0) {
    return fail_stage(run, step, std::strerror(errno));
  }
  return true;
}

// A file of ours that stays under its final name after a failure is named in the details: the
// operator is told that nothing was saved, and must learn which file to delete.
void note_left_behind(issuance_run* run, const wchar_t* path, int error) {
  char ansi_path[PATH_ANSI_SIZE];
  if (platform_wide_to_ansi(path, ansi_path, static_cast<int>(sizeof ansi_path)) == 0) {
    ansi_path[0] = '\0';
  }
  char line[LEFT_BEHIND_LINE_SIZE];
  std::snprintf(line, sizeof line, "%s%s (%s)\r\n",
                CP1250("Uložený soubor se nepodařilo odstranit, smažte jej: "), ansi_path,
                std::strerror(error));
  gen_error_append(&run->error, line, std::strlen(line));
}

// Takes back a final name of ours after a later step failed: the earlier files stay under their
// backup names, and what someone else put under the name stays too.
void withdraw_final(issuance_run* run, output_file* file) {
  if (file->staged->withdraw() != 0) {
    note_left_behind(run, file->final_path, errno);
  }
}

bool fail_after_commit(issuance_run* run, const char* detail) {
  fail_stage(run, save_pem_step(), detail);
  withdraw_final(run, &run->p12_file);
  withdraw_final(run, &run->pem_file);
  return false;
}

}  // namespace

bool commit_output_files(issuance_run* run, const wchar_t* output_dir, const subject_values* values,
                         wchar_t* out_path) {
  if (!compose_output_paths(run, output_dir, values)) {
    return false;
  }

  trace("generate_certificate_ex - zapis");
  if (!lock_output_folder(run, output_dir) || !refuse_other_files_short_names(run)) {
    return false;
  }
  remove_leftover(run->p12_file.temporary_path);
  remove_leftover(run->pem_file.temporary_path);
  if (!write_temporary_file(run, run->p12_bio, &run->p12_file, write_p12_step()) ||
      !verify_written_package(run) ||
      !write_temporary_file(run, run->pem_bio, &run->pem_file, write_pem_step())) {
    return false;
  }

  trace("generate_certificate_ex - prejmenovani");
  if (!move_earlier_files_aside(run, platform_time64()) ||
      !move_to_final_name(run, &run->p12_file, save_p12_step())) {
    return false;
  }
  if (!move_to_final_name(run, &run->pem_file, save_pem_step())) {
    withdraw_final(run, &run->p12_file);
    return false;
  }
  // The renames reach the disk before success is reported.
  trace("generate_certificate_ex - synchronizace slozky");
  if (platform_flush_folder(output_dir) != 0) {
    return fail_after_commit(run, std::strerror(errno));
  }

  run->commit.keep_all();
  std::wcsncpy(out_path, run->p12_file.final_path, PLATFORM_PATH_SIZE - 1);
  out_path[PLATFORM_PATH_SIZE - 1] = L'\0';
  return true;
}

void release_output_files(issuance_run* run) { run->commit.release(); }
