#include "engine/output_commit.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "diag/trace.h"
#include "platform/cp1250.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t BASE_NAME_SIZE = 512;

// Joins folder, separator, base name and suffix. False when it would not fit in a path buffer.
bool compose_output_path(wchar_t* out_path, const wchar_t* folder, const wchar_t* base_name,
                         const wchar_t* suffix) {
  const std::size_t folder_len = std::wcslen(folder);
  const std::size_t base_len = std::wcslen(base_name);
  const std::size_t suffix_len = std::wcslen(suffix);
  if (folder_len + 1 + base_len + suffix_len >= PLATFORM_PATH_SIZE) {
    return false;
  }
  std::wmemcpy(out_path, folder, folder_len);
  out_path[folder_len] = PLATFORM_PATH_SEPARATOR;
  std::wmemcpy(out_path + folder_len + 1, base_name, base_len);
  std::wmemcpy(out_path + folder_len + 1 + base_len, suffix, suffix_len + 1);
  return true;
}

// "<final path>.<commit time>", cut to the path buffer when longer: only backup names are cut.
void compose_backup_path(wchar_t* out_path, const wchar_t* final_path, int64_t commit_time) {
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

bool fail(issuance_run* run, const char* step, const char* detail) {
  set_gen_error(&run->error, step, detail);
  return false;
}

bool compose_output_paths(issuance_run* run, const wchar_t* output_dir,
                          const subject_values* values) {
  char base_name[BASE_NAME_SIZE];
  std::snprintf(base_name, sizeof base_name, "Txlane%s%s", values->company, values->ico);
  wchar_t wide_base_name[BASE_NAME_SIZE];
  if (platform_ansi_to_wide(base_name, wide_base_name, static_cast<int>(BASE_NAME_SIZE)) == 0) {
    return fail(run, CP1250("Název výstupního souboru"), "");
  }
  if (!compose_output_path(run->final_p12_path, output_dir, wide_base_name, L".p12") ||
      !compose_output_path(run->final_pem_path, output_dir, wide_base_name, L".pem") ||
      !compose_output_path(run->temporary_p12_path, output_dir, wide_base_name, L".p12.tmp") ||
      !compose_output_path(run->temporary_pem_path, output_dir, wide_base_name, L".pem.tmp")) {
    return fail(run, CP1250("Cesta k výstupnímu souboru je příliš dlouhá"), "");
  }
  // Only the last level: the Documents folder above it must already exist.
  if (platform_create_directory(output_dir) == directory_result::failed) {
    return fail(run, CP1250("Vytvoření výstupního adresáře"), "");
  }
  return true;
}

// Moves an earlier run's file out of the way; it is never replaced and never restored.
bool back_up_existing(issuance_run* run, const wchar_t* final_path, int64_t commit_time,
                      const char* step) {
  if (!platform_file_exists(final_path)) {
    return true;
  }
  wchar_t backup_path[PLATFORM_PATH_SIZE];
  compose_backup_path(backup_path, final_path, commit_time);
  if (platform_rename_no_replace(final_path, backup_path) != 0) {
    return fail(run, step, std::strerror(errno));
  }
  return true;
}

}  // namespace

int write_mem_bio_file(BIO* bio, const wchar_t* path, gen_error* error, const char* step) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  if (len <= 0 || data == nullptr) {
    set_gen_error(error, step, nullptr);
    return 0;
  }
  FILE* file = platform_open_file(path, "wb");
  if (file == nullptr) {
    set_gen_error(error, step, std::strerror(errno));
    return 0;
  }
  const char* write_failed = CP1250("chyba zápisu souboru");
  const auto size = static_cast<std::size_t>(len);
  if (platform_write_file(file, data, size) != size) {
    platform_close_file(file);
    platform_remove(path);
    set_gen_error(error, step, write_failed);
    return 0;
  }
  if (platform_close_file(file) != 0) {
    platform_remove(path);
    set_gen_error(error, step, write_failed);
    return 0;
  }
  return 1;
}

bool commit_output_files(issuance_run* run, const wchar_t* output_dir,
                         const subject_values* values, wchar_t* out_path) {
  if (!compose_output_paths(run, output_dir, values)) {
    return false;
  }

  trace("generate_certificate_ex - zapis");
  run->temporary_files_written = true;
  if (!write_mem_bio_file(run->p12_bio, run->temporary_p12_path, &run->error,
                          CP1250("Zápis souboru .p12")) ||
      !write_mem_bio_file(run->pem_bio, run->temporary_pem_path, &run->error,
                          CP1250("Zápis souboru .pem"))) {
    return false;
  }

  const int64_t commit_time = platform_time64();
  if (!back_up_existing(run, run->final_p12_path, commit_time,
                        CP1250("Přejmenování existujícího souboru .p12")) ||
      !back_up_existing(run, run->final_pem_path, commit_time,
                        CP1250("Přejmenování existujícího souboru .pem"))) {
    return false;
  }
  if (platform_rename_no_replace(run->temporary_p12_path, run->final_p12_path) != 0) {
    return fail(run, CP1250("Uložení souboru .p12"), std::strerror(errno));
  }
  if (platform_rename_no_replace(run->temporary_pem_path, run->final_pem_path) != 0) {
    fail(run, CP1250("Uložení souboru .pem"), std::strerror(errno));
    platform_remove(run->final_p12_path);
    return false;
  }

  run->temporary_files_written = false;
  std::wcsncpy(out_path, run->final_p12_path, PLATFORM_PATH_SIZE - 1);
  out_path[PLATFORM_PATH_SIZE - 1] = L'\0';
  return true;
}
