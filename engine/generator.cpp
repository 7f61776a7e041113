/*
 * Issues one certificate by running its stages in a fixed order on one issuance_run, each stage
 * recording its own failure through fail_stage and returning false, which stops the chain.
 * generate_certificate_ex points the run's error at the caller's buffers and runs the stages. It
 * then always passes through finish_run, which releases the commit set first and then every
 * OpenSSL object the stages may have created. resolve_generator_params separately fills a default
 * request from the executable's folder and the Documents folder. p12_password is shared state:
 * emptied at each start, kept after success and wiped after failure.
 */
#include "engine/generator.h"

#include <cstring>
#include <cwchar>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "diag/trace.h"
#include "engine/ca_file_names.h"
#include "engine/ca_loading.h"
#include "engine/certificate.h"
#include "engine/issuance_run.h"
#include "engine/output_commit.h"
#include "engine/pkcs12_package.h"
#include "engine/request_rules.h"
#include "platform/cp1250.h"
#include "platform/platform.h"

namespace {

// The last level of the output folder, joined under Documents by resolve_generator_params.
constexpr wchar_t OUTPUT_FOLDER_NAME[] = L"Norvik Textlane";

// No character that Windows forbids in a file name, and no control character.
bool is_plain_file_name_part(const char* text) {
  // Both searches must come back null; one offending character anywhere in the text refuses it.
  return find_file_name_forbidden(text) == nullptr && find_control_character(text) == nullptr;
}

bool start_library(issuance_run* run) {
  // Loads error strings so that recorded OpenSSL reasons read as text, and skips loading the
  // OpenSSL configuration file.
  if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG,
                          nullptr) != 1) {
    return fail_stage(run, "Inicializace OpenSSL", GEN_ERROR_OPENSSL_REASON);
  }
  // Empties this thread's error queue, so entries left by earlier work do not stand before this
  // run's.
  ERR_clear_error();
  return true;
}

bool check_arguments(issuance_run* run, const generator_params* request,
                     const subject_values* values) {
  // The six data strings in argument order; every one is checked for null, then for non-ASCII
  // characters.
  const char* const data[] = {values->server,     values->company, values->ico,
                              values->department, values->address, values->email};
  const char* bad_parameters = CP1250("Chybné parametry generátoru");
  // One null anywhere, in the request or the data, gives the same generic failure.
  bool complete = request != nullptr && request->ca_cert_path != nullptr &&
                  request->ca_key_path != nullptr && request->output_dir != nullptr;
  for (const char* text : data) {
    complete = complete && text != nullptr;
  }
  if (!complete) {
    return fail_stage(run, bad_parameters, GEN_ERROR_OPENSSL_REASON);
  }
  // Any format other than the two constants is refused before a key is generated.
  if (request->p12_format != P12_FORMAT_AES256 && request->p12_format != P12_FORMAT_3DES) {
    return fail_stage(run, CP1250("Neplatný formát PKCS#12"), GEN_ERROR_NO_DETAIL);
  }
  for (const char* text : data) {
    if (find_non_ascii(text) != nullptr) {
      return fail_stage(
          run, CP1250("Údaje obsahují nepodporovaný znak (povoleny jsou jen znaky bez diakritiky)"),
          GEN_ERROR_NO_DETAIL);
    }
  }
  // Checked here, before a key is generated, so that no caller can steer the output path or
  // have a name refused by the file system only at the write.
  if (!is_plain_file_name_part(values->company) || !is_plain_file_name_part(values->ico)) {
    return fail_stage(run, bad_parameters, GEN_ERROR_OPENSSL_REASON);
  }
  // Null selects the deployment setting, read when the CA key is opened.
  run->passphrase = request->ca_key_passphrase;
  // Nothing was allocated here, so success only means that the later stages may start.
  return true;
}

bool run_stages(issuance_run* run, const generator_params* request, const subject_values* values,
                wchar_t* out_path) {
  // The && chain runs the stages in order and stops at the first false, whose failure is already
  // recorded; cleanup is left to finish_run.
  return start_library(run) && check_arguments(run, request, values) &&
         load_certificate_authority(run, request) && generate_key_pair(run) &&
         build_certificate(run, values) && package_pkcs12(run, request->p12_format) &&
         commit_output_files(run, request->output_dir, values, out_path);
}

}  // namespace

int resolve_generator_params(generator_params* out_params, wchar_t* ca_cert_path,
                             wchar_t* ca_key_path, wchar_t* output_dir) {
  *out_params = generator_params{};
  platform_path folder;
  if (!platform_executable_path(folder, PLATFORM_PATH_SIZE)) {
    return 0;
  }
  wchar_t* last_separator = std::wcsrchr(folder, PLATFORM_PATH_SEPARATOR);
  if (last_separator == nullptr) {
    return 0;
  }
  // Cuts after the last separator and keeps it, e.g. "C:\app\gen.exe" becomes "C:\app\"; a path
  // with no separator gives 0.
  last_separator[1] = L'\0';
  if (!platform_build_path(ca_cert_path, {folder, CA_CERT_FILE_NAME}) ||
      !platform_build_path(ca_key_path, {folder, CA_KEY_FILE_NAME})) {
    return 0;
  }
  platform_path documents;
  if (!platform_documents_folder(documents, PLATFORM_PATH_SIZE) ||
      !platform_path_in_folder(output_dir, documents, OUTPUT_FOLDER_NAME)) {
    return 0;
  }
  out_params->ca_cert_path = ca_cert_path;
  out_params->ca_key_path = ca_key_path;
  out_params->ca_key_passphrase = nullptr;
  out_params->output_dir = output_dir;
  // AES-256 packaging is the default format.
  out_params->p12_format = P12_FORMAT_AES256;
  return 1;
}

int generate_certificate_ex(const generator_params* request, const char* server,
                            const char* company, const char* ico, const char* department,
                            const char* address, const char* email, char* message, char* details,
                            wchar_t* out_path) {
  // Emptied before any stage runs, so a failure never leaves an earlier run's path or password
  // behind.
  message[0] = '\0';
  details[0] = '\0';
  out_path[0] = L'\0';
  p12_password[0] = '\0';
  issuance_run run;
  // The run's error writes straight into the caller's message and details buffers.
  run.error = gen_error{message, details};
  trace("generate_certificate_ex - start");

  const subject_values values{server, company, ico, department, address, email};
  if (run_stages(&run, request, &values, out_path)) {
    // Set only when every stage passed; finish_run returns this value.
    run.result = 1;
    trace("generate_certificate_ex - finished");
  }
  return finish_run(&run);
}

int finish_run(issuance_run* run) {
  // Runs first: the uncommitted temporary files and the folder's lock go before the objects are
  // freed.
  release_output_files(run);
  // After success the password stays for the caller to read; only a failed run wipes it.
  if (run->result == 0) {
    OPENSSL_cleanse(p12_password, sizeof p12_password);
  }

  BIO_free(run->p12_bio);
  BIO_free(run->pem_bio);
  PKCS12_free(run->p12);
  sk_X509_free(run->ca_chain);  // the stack alone: the CA certificate is freed below
  BN_free(run->serial);
  X509_free(run->certificate);
  EVP_PKEY_free(run->key_pair);
  release_ca_material(run);  // its objects, then the CA files and the passphrase, wiped

  // Leaves the error queue empty for the next call on this thread.
  ERR_clear_error();
  return run->result;
}
