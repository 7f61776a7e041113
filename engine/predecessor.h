// A customer's earlier certificate as the start of a renewal: the values issuance built its
// subject from, read back from the predecessor's .pem, and the protection of its .p12 where the
// file shows it without its password. Only a certificate that our CA signed is read, and only
// values that the dialog's fields could have taken as typed: 7-bit printable ASCII (issuance
// transliterates everything else), within the fields' limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/customer_record.h"
#include "engine/generator.h"

// Why a predecessor gave no values.
enum class predecessor_problem {
  none,
  unreadable,     // no regular file of a certificate's size holding a PEM certificate
  ca_unreadable,  // the CA certificate beside the program cannot be read, so nothing can be trusted
  foreign,        // not issued by our CA: issuer or signature differ
  unusable        // ours, but its subject is not one that issuance writes from the form
};

// The customer in ASCII texts as the dialog's fields take them, and the protection of the .p12.
struct predecessor_values : customer_record {
  int32_t p12_format = P12_FORMAT_AES256;  // unless the .p12 shows 3DES
  bool p12_format_seen = false;            // the .p12 beside it showed its protection
};

// The longest texts the dialog's fields take, as typed (MAX_TEXT_CHARS and MAX_PSC_CHARS in
// app/quillon_dlg.cpp): a longer value was never typed into the form.
constexpr std::size_t PREDECESSOR_TEXT_LIMIT = 256;
constexpr std::size_t PREDECESSOR_POSTAL_CODE_LIMIT = 6;

// Reads the certificate at `pem_path` (a customer's .pem or its backup) against the CA certificate
// at `ca_cert_path`, and the .p12 of the same name beside it ("….pem" -> "….p12", a backup
// "….pem.<time>" -> "….p12.<time>"). `out_values` is filled only on `none`.
predecessor_problem read_predecessor(const wchar_t* pem_path, const wchar_t* ca_cert_path,
                                     predecessor_values* out_values);

// The address "street, city, PSČ" that the form composed, split back from the right (a street
// may hold ", " itself); false when it has fewer than two separators.
bool split_address(const std::string& address, std::string* out_street, std::string* out_city,
                   std::string* out_postal_code);
