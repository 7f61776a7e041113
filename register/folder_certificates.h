// The certificates of the output folder: the .pem files that issuance writes, current ones and
// their backups, each read on its own and checked against the CA certificate.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "register/certificate_parts.h"
#include "register/register_types.h"

// A certificate file holds one certificate of about 2 KB; anything this large is not one.
constexpr long CERTIFICATE_FILE_SIZE_LIMIT = 65536;

struct folder_certificate {
  issued_certificate shown;
  std::wstring file_key;           // customer_of_file: shared by a base name's files
  bool named_for_subject = false;  // the base name is the one issuance gives the subject
  bool ours = false;               // names the CA as its issuer and carries the CA's signature
};

// For "Txlane<…>.pem" and its backups "Txlane<…>.pem.<digits>": true with the base name.
bool certificate_file_base_name(const std::wstring& name, std::wstring* out_base_name);

// Reads every certificate file in `folder`; a folder that does not exist holds none. A file that
// holds no readable certificate goes to `out_unreadable`. False with `error` filled when the
// folder cannot be listed.
bool read_folder_certificates(const wchar_t* folder, X509* ca_certificate,
                              std::vector<folder_certificate>* out_certificates,
                              std::vector<std::wstring>* out_unreadable, gen_error* error);

// Whether the certificate file `name` in `folder` holds a certificate that read_folder_certificates
// would read as ours with `serial` (as serial_hex writes it). `buffer` is the caller's, kept for
// a whole folder.
bool file_holds_serial_of_ours(const wchar_t* folder, const std::wstring& name,
                               X509* ca_certificate, const std::string& serial,
                               std::vector<unsigned char>* buffer);

// Whether `folder` holds a certificate that read_folder_certificates would read as ours with
// `serial` (as serial_hex writes it). False with `error` filled when the folder cannot be listed.
bool folder_holds_serial_of_ours(const wchar_t* folder, X509* ca_certificate,
                                 const std::string& serial, bool* out_held, gen_error* error);

// The first certificate of a PEM file (a regular file of at most CERTIFICATE_FILE_SIZE_LIMIT
// bytes), or null; the caller frees it with certificate_parts_free.
certificate_parts* read_certificate_file(const wchar_t* path);
// The same through `buffer`, kept by the caller for a whole folder.
certificate_parts* read_certificate_file(const wchar_t* path, std::vector<unsigned char>* buffer);
