#include "engine/output_commit.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "diag/trace.h"
#include "engine/pkcs12_package.h"
#include "engine/request_rules.h"
#include "platform/cp1250.h"
#include "platform/owned_file.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t BASE_NAME_SIZE = 512;

// Long enough for a second instance to finish its commit, short enough that an operator who
// started two runs at once is not left waiting.
constexpr unsigned OUTPUT_LOCK_WAIT_MS = 5000;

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

// What stands at the lock file's name instead of a lock file of ours, as the operator sees it.
const char* lock_file_fault_text(folder_lock_fault fault) {
  switch (fault) {
    case folder_lock_fault::has_contents:
      return CP1250("není prázdný");
    case folder_lock_fault::read_only:
      return CP1250("je jen pro čtení");
    case folder_lock_fault::link:
      return CP1250("je to odkaz nebo zástupce souboru z cloudu");
    case folder_lock_fault::folder:
      return CP1250("je to složka");
    case folder_lock_fault::not_a_file:
      return CP1250("není to obyčejný soubor");
    case folder_lock_fault::second_name:
      return CP1250("je to další název jiného souboru");
    case folder_lock_fault::none:
      break;
  }
  return "";
}

}  // namespace

platform_folder_lock* take_output_folder_lock(const wchar_t* folder, std::string* out_detail) {
  folder_lock_fault fault = folder_lock_fault::none;
  platform_folder_lock* lock = platform_lock_folder(folder, OUTPUT_LOCK_WAIT_MS, &fault);
  if (lock != nullptr) {
    return lock;
  }
  const int error = errno;
  if (fault == folder_lock_fault::none) {
    *out_detail = error == EWOULDBLOCK
                      ? CP1250("výstupní složku právě používá jiná instance programu")
                      : std::strerror(error);
    return nullptr;
  }
  // Refusing forever is an outage: the operator learns which file to take away, and when.
  platform_path lock_path;
  char ansi_path[PATH_ANSI_SIZE];
  if (!platform_path_in_folder(lock_path, folder, PLATFORM_FOLDER_LOCK_FILE_NAME) ||
      platform_wide_to_ansi(lock_path, ansi_path, static_cast<int>(sizeof ansi_path)) == 0) {
    platform_wide_to_ansi(PLATFORM_FOLDER_LOCK_FILE_NAME, ansi_path,
                          static_cast<int>(sizeof ansi_path));
  }
  *out_detail = std::string(ansi_path) + CP1250(" není zámkem tohoto programu (") +
                lock_file_fault_text(fault) +
                CP1250("); pokud neběží jiná instance programu, smažte jej");
  return nullptr;
}

namespace {

// A second instance committing the same customer into the same folder would otherwise take
// turns with us between temporary names, backups and renames.
bool lock_output_folder(issuance_run* run, const wchar_t* output_dir) {
  std::string detail;
  run->output_lock = take_output_folder_lock(output_dir, &detail);
  return run->output_lock != nullptr || fail_stage(run, write_p12_step(), detail.c_str());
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

// A crashed run's temporary file, or anything planted under its name, gives way; a folder under
// that name stays and makes the exclusive create fail.
void remove_leftover(const output_file* file) { platform_remove(file->temporary_path); }

bool write_temporary_file(issuance_run* run, BIO* bio, output_file* file, const char* step) {
  if (write_mem_bio_file(bio, file->temporary_path, &run->error, step, &file->identity,
                         &file->held) != 1) {
    return false;
  }
  file->temporary_is_ours = true;
  return true;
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
  if (contents == nullptr || !platform_read_held_file(file->held, contents, capacity, &len) ||
      len >= capacity) {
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

// An earlier run's file under a final name is held before any is moved: one that another
// process keeps open stops the commit while everything is still in place.
bool hold_earlier_file(issuance_run* run, const wchar_t* final_path, const char* step,
                       platform_held_file** out_held) {
  if (!platform_file_exists(final_path)) {
    return true;
  }
  *out_held = platform_hold_name(final_path);
  if (*out_held == nullptr) {
    return fail_stage(run, step, std::strerror(errno));
  }
  return true;
}

// Moves a held earlier file out of the way; it is never replaced and never restored.
bool move_to_backup_name(issuance_run* run, platform_held_file* earlier, const wchar_t* final_path,
                         int64_t commit_time, const char* step) {
  if (earlier == nullptr) {
    return true;
  }
  platform_path backup_path;
  compose_backup_path_cut_to_fit(backup_path, final_path, commit_time);
  if (platform_rename_held_file(earlier, backup_path) != 0) {
    return fail_stage(run, step, std::strerror(errno));
  }
  return true;
}

bool move_earlier_files_aside(issuance_run* run, int64_t commit_time) {
  platform_held_file* earlier_p12 = nullptr;
  platform_held_file* earlier_pem = nullptr;
  const bool moved =
      hold_earlier_file(run, run->p12_file.final_path, back_up_p12_step(), &earlier_p12) &&
      hold_earlier_file(run, run->pem_file.final_path, back_up_pem_step(), &earlier_pem) &&
      move_to_backup_name(run, earlier_p12, run->p12_file.final_path, commit_time,
                          back_up_p12_step()) &&
      move_to_backup_name(run, earlier_pem, run->pem_file.final_path, commit_time,
                          back_up_pem_step());
  platform_release_file(earlier_pem);
  platform_release_file(earlier_p12);
  return moved;
}

bool still_ours(const wchar_t* path, const output_file* file) {
  platform_file_identity identity;
  return platform_identity_of_path(path, &identity) && platform_same_file(identity, file->identity);
}

// The name only moves when it still bears the file that was written and verified.
bool move_to_final_name(issuance_run* run, output_file* file, const char* step) {
  if (!still_ours(file->temporary_path, file)) {
    return fail_stage(run, step, CP1250("dočasný soubor byl mezitím nahrazen"));
  }
  if (platform_rename_held_file(file->held, file->final_path) != 0) {
    return fail_stage(run, step, std::strerror(errno));
  }
  file->temporary_is_ours = false;
  file->final_is_ours = true;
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
  if (file->final_is_ours && still_ours(file->final_path, file) &&
      platform_remove_held_file(file->held) != 0) {
    note_left_behind(run, file->final_path, errno);
  }
  file->final_is_ours = false;
}

bool fail_after_commit(issuance_run* run, const char* detail) {
  fail_stage(run, save_pem_step(), detail);
  withdraw_final(run, &run->p12_file);
  withdraw_final(run, &run->pem_file);
  return false;
}

}  // namespace

int write_mem_bio_file(BIO* bio, const wchar_t* path, gen_error* error, const char* step,
                       platform_file_identity* out_identity, platform_held_file** out_held) {
  trace("generate_certificate_ex - zapis souboru");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  if (len <= 0 || data == nullptr) {
    set_gen_error(error, step, GEN_ERROR_OPENSSL_REASON);
    return 0;
  }
  owned_file file(platform_create_new_file(path));
  if (!file) {
    set_gen_error(error, step, std::strerror(errno));
    return 0;
  }
  const auto size = static_cast<std::size_t>(len);
  const bool written = platform_write_file(file.get(), data, size) == size &&
                       platform_flush_file(file.get()) == 0 &&
                       platform_identity_of_file(file.get(), out_identity);
  platform_held_file* held = written ? platform_hold_open_file(file.get(), path) : nullptr;
  const bool closed = file.close() == 0;
  if (held == nullptr || !closed) {
    platform_release_file(held);
    platform_remove(path);
    set_gen_error(error, step, CP1250("chyba zápisu souboru"));
    return 0;
  }
  *out_held = held;
  return 1;
}

bool commit_replacing_file(BIO* bio, const wchar_t* temporary_path, const wchar_t* final_path,
                           const wchar_t* folder, const replacing_commit_steps& steps,
                           replacing_outcome* out_outcome, gen_error* error) {
  *out_outcome = replacing_outcome{};
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // A crashed run's temporary file gives way (a link as a link); a folder stays and fails the
  // exclusive create.
  platform_remove(temporary_path);
  platform_file_identity identity;
  platform_held_file* held = nullptr;
  if (write_mem_bio_file(bio, temporary_path, error, steps.write, &identity, &held) != 1) {
    return false;
  }
  // One byte more than written, so that a file that grew is seen to differ.
  const auto written_len = static_cast<std::size_t>(len);
  std::vector<unsigned char> read_back(written_len + 1);
  std::size_t read_len = 0;
  bool replaced = false;
  if (!platform_read_held_file(held, read_back.data(), read_back.size(), &read_len) ||
      read_len != written_len || std::memcmp(read_back.data(), data, written_len) != 0) {
    set_gen_error(error, steps.write, CP1250("zapsaný soubor se liší od zapsaných dat"));
  } else if (platform_rename_held_file_replacing_wiped(held, final_path, &out_outcome->earlier) !=
             0) {
    set_gen_error(error, steps.save, std::strerror(errno));
  } else {
    replaced = true;
  }
  if (!replaced) {
    platform_remove_held_file(held);
  }
  platform_release_file(held);
  out_outcome->replaced = replaced;
  // The rename reaches the disk before success is reported.
  if (replaced && platform_flush_folder(folder) != 0) {
    set_gen_error(error, steps.save, std::strerror(errno));
    return false;
  }
  return replaced;
}

bool commit_output_files(issuance_run* run, const wchar_t* output_dir, const subject_values* values,
                         wchar_t* out_path) {
  if (!compose_output_paths(run, output_dir, values)) {
    return false;
  }

  trace("generate_certificate_ex - zapis");
  if (!lock_output_folder(run, output_dir) || !refuse_other_files_short_names(run)) {
    return false;
  }
  run->temporary_files_written = true;
  remove_leftover(&run->p12_file);
  remove_leftover(&run->pem_file);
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

  run->temporary_files_written = false;
  std::wcsncpy(out_path, run->p12_file.final_path, PLATFORM_PATH_SIZE - 1);
  out_path[PLATFORM_PATH_SIZE - 1] = L'\0';
  return true;
}

void release_output_files(issuance_run* run) {
  for (output_file* file : {&run->p12_file, &run->pem_file}) {
    if (run->temporary_files_written && file->temporary_is_ours &&
        still_ours(file->temporary_path, file)) {
      platform_remove_held_file(file->held);
    }
    file->temporary_is_ours = false;
    platform_release_file(file->held);
    file->held = nullptr;
  }
  platform_unlock_folder(run->output_lock);
  run->output_lock = nullptr;
}
