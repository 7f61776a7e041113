/*
 * Finds and reads the certificate files of a folder. certificate_file_base_name recognises names
 * of the form prefix, base, then ".pem" or ".pem.<digits>"; read_certificate_file loads one file
 * within the size limit; describe turns a certificate's subject, serial and validity into an
 * issued_certificate. read_folder_certificates lists the folder, describes each recognised file,
 * and marks whether the CA issued it and whether its name matches its subject.
 * folder_holds_serial_of_ours scans the same names for one describable certificate of the CA with
 * a given serial. A folder that does not exist counts as empty, and OpenSSL's error queue is
 * cleared after each scan.
 */
#include "register/folder_certificates.h"

#include <cerrno>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "engine/request_rules.h"
#include "platform/cp1250.h"
#include "platform/platform.h"
#include "register/customer_files.h"
#include "register/register_steps.h"
#include "register/serial_hex.h"
#include "register/text_encoding.h"
#include "register/utc_time.h"

namespace {

constexpr wchar_t CERTIFICATE_SUFFIX[] = L".pem";

bool is_digits(const std::wstring& text, std::size_t from) {
  // False for an empty range, so a name ending in ".pem." with no digits is no backup name.
  if (from >= text.size()) {
    return false;
  }
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') {
      return false;
    }
  }
  return true;
}

// A subject entry as UTF-8, as the certificate holds it.
std::string subject_utf8(X509_NAME* name, int nid) {
  // Takes the first entry of that kind; a missing entry, or one that cannot be converted, gives an
  // empty text.
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) {
    return "";
  }
  unsigned char* utf8 = nullptr;
  const int len =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (len < 0) {
    return "";
  }
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
  // ASN1_STRING_to_UTF8 allocated the buffer, which is freed once it is copied.
  OPENSSL_free(utf8);
  return text;
}

// The organisation is company + ", ICO: " + IČO; the last separator counts, as a company name
// may hold the text itself.
void split_organisation(const std::string& organisation, issued_certificate* out_certificate) {
  // When the separator appears twice, the company keeps the first one and the IČO is what follows
  // the last. Without a separator the whole text is the company, and the IČO is left as it was.
  const std::size_t separator = organisation.rfind(COMPANY_ICO_SEPARATOR);
  if (separator == std::string::npos) {
    out_certificate->company = organisation;
    return;
  }
  out_certificate->company = organisation.substr(0, separator);
  out_certificate->ico = organisation.substr(separator + std::strlen(COMPANY_ICO_SEPARATOR));
}

// Texts are shown with control characters as '?', so that no list, CSV line, mail header or
// terminal can be broken or rewritten by a hostile certificate; the customer is told by the
// texts as the certificate holds them.
bool describe(const certificate_parts* certificate, issued_certificate* out_certificate) {
  const certificate_body* body = certificate->body;
  const std::string organisation = subject_utf8(body->subject, NID_organizationName);
  const std::string email = subject_utf8(body->subject, NID_pkcs9_emailAddress);
  split_organisation(shown_text(organisation), out_certificate);
  out_certificate->server = shown_text(subject_utf8(body->subject, NID_commonName));
  out_certificate->email = shown_text(email);
  out_certificate->customer = customer_of_subject(organisation, email);
  out_certificate->serial = serial_hex(body->serial);
  // Fails on an empty serial or on a validity time that cannot be converted; the text fields are
  // filled either way.
  return !out_certificate->serial.empty() &&
         seconds_of_asn1_time(body->validity->notBefore, &out_certificate->not_before) &&
         seconds_of_asn1_time(body->validity->notAfter, &out_certificate->not_after);
}

}  // namespace

bool certificate_file_base_name(const std::wstring& name, std::wstring* out_base_name) {
  // sizeof minus one leaves out the narrow prefix's terminating NUL; each prefix char is compared
  // with the wide name's char.
  const std::size_t prefix_len = sizeof OUTPUT_BASE_NAME_PREFIX - 1;
  for (std::size_t i = 0; i < prefix_len; ++i) {
    if (i >= name.size() || name[i] != static_cast<wchar_t>(OUTPUT_BASE_NAME_PREFIX[i])) {
      return false;
    }
  }
  const std::wstring suffix = CERTIFICATE_SUFFIX;
  // The last ".pem" counts, and one that starts inside the prefix is rejected. "TxlaneAcme1.pem"
  // and "TxlaneAcme1.pem.42" both give "TxlaneAcme1"; "TxlaneAcme1.pem.bak" gives false.
  const std::size_t at = name.rfind(suffix);
  if (at == std::wstring::npos || at < prefix_len) {
    return false;
  }
  const std::size_t after = at + suffix.size();
  const bool current = after == name.size();
  const bool backup = after < name.size() && name[after] == L'.' && is_digits(name, after + 1);
  if (!current && !backup) {
    return false;
  }
  *out_base_name = name.substr(0, at);
  return true;
}

certificate_parts* read_certificate_file(const wchar_t* path) {
  std::vector<unsigned char> buffer;
  return read_certificate_file(path, &buffer);
}

certificate_parts* read_certificate_file(const wchar_t* path, std::vector<unsigned char>* buffer) {
  // The buffer is resized to the file limit on each call; a caller that passes its own buffer
  // reuses one allocation across many files, as the folder scans below do.
  buffer->resize(CERTIFICATE_FILE_SIZE_LIMIT);
  std::size_t len = 0;
  if (!platform_read_regular_file(path, buffer->data(), buffer->size(), &len)) {
    return nullptr;
  }
  return read_certificate_parts(buffer->data(), len);
}

namespace {

// The certificate file names of `folder`; a folder that does not exist holds none.
bool list_certificate_files(const wchar_t* folder, std::vector<std::wstring>* out_names,
                            gen_error* error) {
  if (platform_list_folder(folder, out_names)) {
    return true;
  }
  // Only a missing folder counts as empty; any other listing error fails with errno's text.
  if (errno == ENOENT) {
    out_names->clear();
    return true;
  }
  register_failure(error, register_step::read_output_folder, std::strerror(errno));
  return false;
}

}  // namespace

bool read_folder_certificates(const wchar_t* folder, X509* ca_certificate,
                              std::vector<folder_certificate>* out_certificates,
                              std::vector<std::wstring>* out_unreadable, gen_error* error) {
  std::vector<std::wstring> names;
  if (!list_certificate_files(folder, &names, error)) {
    return false;
  }
  std::vector<unsigned char> buffer;
  for (const std::wstring& name : names) {
    folder_certificate entry;
    // Names that are no certificate files are skipped without a trace; recognised ones that cannot
    // be read or described go to out_unreadable.
    if (!customer_of_file(name, &entry.file_key)) {
      continue;
    }
    platform_path path;
    certificate_parts* certificate = platform_path_in_folder(path, folder, name.c_str())
                                         ? read_certificate_file(path, &buffer)
                                         : nullptr;
    entry.shown.file = name;
    if (certificate != nullptr && describe(certificate, &entry.shown)) {
      entry.ours = certificate_issued_by(certificate, ca_certificate);
      // Compares the file's base-name key with the key of the prefix joined with the shown company
      // and IČO, both in the form the platform compares names in.
      entry.named_for_subject =
          entry.file_key == platform_file_name_key(wide_from_utf8(
                                OUTPUT_BASE_NAME_PREFIX + entry.shown.company + entry.shown.ico));
      out_certificates->push_back(std::move(entry));
    } else {
      out_unreadable->push_back(name);
    }
    certificate_parts_free(certificate);
  }
  // Clears the entries that failed parses or signature checks left on OpenSSL's error queue, so
  // none remain after a successful return.
  ERR_clear_error();
  return true;
}

bool file_holds_serial_of_ours(const wchar_t* folder, const std::wstring& name,
                               X509* ca_certificate, const std::string& serial,
                               std::vector<unsigned char>* buffer) {
  std::wstring base_name;
  platform_path path;
  certificate_parts* certificate = certificate_file_base_name(name, &base_name) &&
                                           platform_path_in_folder(path, folder, name.c_str())
                                       ? read_certificate_file(path, buffer)
                                       : nullptr;
  // Only the certificate with the serial is worth a signature check; it counts as the list would
  // count it, readable and described in full.
  issued_certificate shown;
  // The serial comparison comes first; describe and the signature check run only on a match, and a
  // match that cannot be described counts as not held.
  const bool held = certificate != nullptr && serial_hex(certificate->body->serial) == serial &&
                    describe(certificate, &shown) &&
                    certificate_issued_by(certificate, ca_certificate);
  certificate_parts_free(certificate);
  ERR_clear_error();
  return held;
}

bool folder_holds_serial_of_ours(const wchar_t* folder, X509* ca_certificate,
                                 const std::string& serial, bool* out_held, gen_error* error) {
  std::vector<std::wstring> names;
  if (!list_certificate_files(folder, &names, error)) {
    return false;
  }
  *out_held = false;
  std::vector<unsigned char> buffer;
  // out_held is set only after the listing succeeded, and the scan stops at the first file that
  // holds the serial.
  for (std::size_t i = 0; i < names.size() && !*out_held; ++i) {
    *out_held = file_holds_serial_of_ours(folder, names[i], ca_certificate, serial, &buffer);
  }
  return true;
}
