// Where the CRL lives and how the published one is read: the folder "CRL" under the output folder
// (no customer file, named "Txlane…", can reach it) holds textlane.crl (DER), textlane.crl.pem,
// the backups of earlier CRLs, "<name>.<time>", and a copy of each CRL kept from its publication
// on, "textlane-<time>.crl" (DER).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "platform/platform.h"
#include "register/register_types.h"

constexpr wchar_t CRL_FOLDER_NAME[] = L"CRL";
constexpr wchar_t CRL_FILE_NAME[] = L"textlane.crl";
constexpr wchar_t CRL_PEM_FILE_NAME[] = L"textlane.crl.pem";
constexpr wchar_t TEMPORARY_SUFFIX[] = L".tmp";
constexpr wchar_t CRL_COPY_PREFIX[] = L"textlane-";
constexpr wchar_t CRL_COPY_SUFFIX[] = L".crl";

// About 40 bytes an entry: room for several hundred thousand revocations.
constexpr long CRL_FILE_SIZE_LIMIT = 16777216;

struct crl_paths {
  platform_path folder = {};
  platform_path der = {};
  platform_path pem = {};
  platform_path der_temporary = {};
  platform_path pem_temporary = {};
};

// False when a path would be too long.
bool compose_crl_paths(const wchar_t* output_folder, crl_paths* out_paths);

// "<folder>/<name><time suffix>", or for a copy "<folder>/textlane-<time suffix>.crl", the suffix
// "<now>" for the first attempt and "<now>-<attempt>" after it. False when too long.
bool compose_time_stamped_path(wchar_t* out_path, const wchar_t* final_path, int64_t now,
                               int attempt);
bool compose_crl_copy_path(wchar_t* out_path, const wchar_t* crl_folder, int64_t now, int attempt);

// One published file as it was read, so that it can be kept as a backup and replaced only while
// it is still the same file.
struct published_file {
  bool present = false;
  unsigned char* contents = nullptr;
  std::size_t contents_len = 0;
  platform_file_identity identity;
};

// The published CRL: null `crl` when none is published yet or it does not verify.
struct published_crl {
  X509_CRL* crl = nullptr;
  published_file der;
  published_file pem;
  // Files at CRL names that the history read and passed over: not our own plain file, empty,
  // unreadable, or no CRL of the CA.
  std::vector<std::wstring> ignored;
};

void release_published_crl(published_crl* published);

// Reads and verifies the published CRL (the DER file; with `with_pem`, the PEM file's bytes as
// well). No CRL is fine on a folder that never had one; an unverifiable CRL or one without a CRL
// number (the last number is then unknown; the error names the newest CRL of ours in the folder
// to restore it from, or what is left to do), a missing one while a CRL of ours remains under
// another name, or anything but our own file at a CRL name is an error. So is a CRL put back from
// an earlier one: every other CRL form in the folder that verifies against the CA (PEM, backups,
// copies) and could be newer by its name must have a number no higher than the published one's
// and no entry it lacks; the error names the file to restore, in a form that textlane.crl takes.
// A file at a CRL name that is none of ours is passed over and named in `ignored`. On an error
// after the published CRL verified, `crl` holds it still.
bool read_published_crl(const crl_paths& paths, X509* ca_certificate, bool with_pem,
                        published_crl* out_published, gen_error* error);

// The CA's name as issuer and its signature.
bool crl_issued_by(X509_CRL* crl, X509* ca_certificate);

// The CRL's number, or null when it carries none; the caller frees it.
BIGNUM* crl_number(X509_CRL* crl);

// Number, times and entries for the overview; lapses are measured from `now`.
void describe_crl(X509_CRL* crl, int64_t now, crl_status* out_status);
