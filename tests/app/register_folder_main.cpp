// Prepares what QuillonRegister.exe finds when it starts beside this program: a test CA in this
// program's folder and the output folder under Documents holding client certificates at chosen
// dates (current, superseded, expired, expiring, revoked, foreign) and, by the variant, a CRL.
//   register_folder.exe VARIANT EXPECTED_FILE
// VARIANT: states (a fresh CRL revoking one of them), renewal (the same, and beside the expiring
// certificate a .p12 protected with 3DES), no_crl, crl_lapsing (lapses in ten days), crl_lapsed
// (twenty days ago), foreign_crl (a CRL whose signature does not verify), crl_ahead (published
// with the clock a year ahead, so that it starts then).
// EXPECTED_FILE receives what was made, for the GUI driver: one line per certificate
//   certificate <file> <serial> <company> <IČO> <e-mail> <server> <from> <to> <state> <to, seconds>
// and, when a CRL is published, "crl <number> <this update> <next update> <revoked count>", the
// dates in Czech, and "unreadable <file>" for a certificate file that holds no certificate;
// tab-separated, UTF-8.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include "platform/platform.h"
#include "register/register.h"
#include "tests/support/register_folder.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;

struct prepared_certificate {
  client_certificate_order order;
  const char* state;  // as certificate_state_name names it
};

client_certificate_order make_order(const char* company, const char* ico, const char* serial,
                                    int64_t not_before, int64_t not_after, int64_t backup_time = 0,
                                    client_signer signer = client_signer::register_ca) {
  client_certificate_order order;
  order.subject.company = company;
  order.subject.ico = ico;
  order.subject.server = std::string(company).substr(0, std::strcspn(company, " ")) + ".example";
  for (char& letter : order.subject.server) {
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  }
  order.subject.email = "it@" + order.subject.server;
  order.serial_hex = serial;
  order.not_before = not_before;
  order.not_after = not_after;
  order.backup_time = backup_time;
  order.signer = signer;
  return order;
}

// The folder's certificates; the revoked one is revoked only where a CRL is published.
std::vector<prepared_certificate> certificates(int64_t now, bool revoking) {
  return {
      {make_order("Pekarna Usti", "12345678", "5A3F9C2E71B04D8896E1C7A2B5D3F60E19A8C4B2",
                  now - YEAR, now + 9 * YEAR),
       "valid"},
      {make_order("Kvetiny Brno", "23456789", "2C81E4F09B7A3D5216F8E0C94A7B3D2E5F6A1B08",
                  now - 2 * YEAR, now + 30 * DAY),
       "expiring"},
      {make_order("Autoservis Kolin", "34567890", "61D0A7C3E92F4B58A1C6E3D7F0B2948A3C5E7D19",
                  now - 2 * YEAR, now + 8 * YEAR, /*backup_time=*/now - 30 * DAY),
       "superseded"},
      {make_order("Autoservis Kolin", "34567890", "7E25B9D4A06C3F81E7B2D5A9C4F0163B8E2D4A57",
                  now - 30 * DAY, now + 10 * YEAR - 30 * DAY),
       "valid"},
      {make_order("Tiskarna Plzen", "45678901", "3B9E6F1A8D2C7E40B5F9A3C6D1E8724F0A6B9C3D",
                  now - 3 * YEAR, now - DAY),
       "expired"},
      {make_order("Stavby Olomouc", "56789012", "48F2C7A1E5B93D06C8A4F1E7B3D2956A0C8E4F21",
                  now - YEAR, now + 9 * YEAR),
       revoking ? "revoked" : "valid"},
      {make_order("Cizi Firma", "67890123", "1F7A3E9C5B2D8046A1E9C3F7B5D20864E3A1C9F5", now - YEAR,
                  now + 9 * YEAR, 0, client_signer::foreign_ca_other_name),
       "foreign"},
  };
}

const char* const REVOKED_SERIAL = "48F2C7A1E5B93D06C8A4F1E7B3D2956A0C8E4F21";

// A customer's file that a failed copy left empty of any certificate.
const char* const UNREADABLE_FILE = "TxlanePoskozeny99999999.pem";

int64_t seconds_of(const ASN1_TIME* time) {
  ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
  int days = 0;
  int seconds = 0;
  ASN1_TIME_diff(&days, &seconds, epoch, time);
  ASN1_TIME_free(epoch);
  return static_cast<int64_t>(days) * DAY + seconds;
}

// The CRL line as native OpenSSL reads the published file.
std::string crl_line(const fs::path& crl_path) {
  const x509_crl_ptr crl = read_der_crl(crl_path);
  if (crl == nullptr) {
    throw std::runtime_error("no CRL was published");
  }
  auto* number =
      static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl.get(), NID_crl_number, nullptr, nullptr));
  BIGNUM* number_value = ASN1_INTEGER_to_BN(number, nullptr);
  char* decimal = BN_bn2dec(number_value);
  const std::string line = std::string("crl\t") + decimal + "\t" +
                           czech_date(seconds_of(X509_CRL_get0_lastUpdate(crl.get()))) + "\t" +
                           czech_date(seconds_of(X509_CRL_get0_nextUpdate(crl.get()))) + "\t" +
                           std::to_string(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl.get())));
  OPENSSL_free(decimal);
  BN_free(number_value);
  ASN1_INTEGER_free(number);
  return line;
}

// Flips a bit of the DER CRL's signature and writes the PEM form of the damaged CRL beside it.
void damage_crl(const register_folder& folder) {
  std::string der = read_file(folder.crl_der());
  der.back() = static_cast<char>(der.back() ^ 0x01);
  write_file(folder.crl_der(), der);
  const x509_crl_ptr crl = read_der_crl(folder.crl_der());
  BIO* pem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(pem, crl.get());
  char* data = nullptr;
  const long data_len = BIO_get_mem_data(pem, &data);
  write_file(folder.crl_pem(), std::string(data, static_cast<std::size_t>(data_len)));
  BIO_free(pem);
}

// The customer's .p12 beside its .pem as issuance writes it in the 3DES format: the certificate's
// safe encrypted with 3DES, which a renewal reads without the password. No key: nobody opens it.
void write_3des_p12(const register_folder& folder, const client_certificate_order& order) {
  const x509_ptr certificate = folder.make_certificate(order);
  char password[] = "renewal";
  PKCS12* p12 = PKCS12_create(password, nullptr, nullptr, certificate.get(), nullptr, 0,
                              NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048, 2048, 0);
  unsigned char* der = nullptr;
  const int der_len = p12 != nullptr ? i2d_PKCS12(p12, &der) : -1;
  PKCS12_free(p12);
  if (der_len <= 0) {
    throw std::runtime_error("no .p12 was made");
  }
  std::string pem_name = register_folder::file_name(order.subject, order.backup_time);
  const std::string p12_name = pem_name.replace(pem_name.rfind(".pem"), 4, ".p12");
  write_file(folder.output_folder() / p12_name,
             std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(der_len)));
  OPENSSL_free(der);
}

int prepare(const std::string& variant, const fs::path& expected_path) {
  const auto now = static_cast<int64_t>(std::time(nullptr));
  const bool revoking = variant != "no_crl";
  int64_t revoked_at = now - DAY;
  if (variant == "crl_lapsing") {
    revoked_at = now - (REGISTER_CRL_DAYS - 10) * DAY;
  } else if (variant == "crl_lapsed") {
    revoked_at = now - (REGISTER_CRL_DAYS + 20) * DAY;
  } else if (variant == "crl_ahead") {
    revoked_at = now + YEAR;
  } else if (variant != "states" && variant != "renewal" && variant != "no_crl" &&
             variant != "foreign_crl") {
    std::fprintf(stderr, "unknown variant %s\n", variant.c_str());
    return 2;
  }

  register_folder folder(now);
  const std::vector<prepared_certificate> made = certificates(now, revoking);
  for (const prepared_certificate& certificate : made) {
    folder.add_certificate(certificate.order);
  }
  write_file(folder.output_folder() / UNREADABLE_FILE, "not a certificate\n");
  if (variant == "renewal") {
    for (const prepared_certificate& certificate : made) {
      if (std::strcmp(certificate.state, "expiring") == 0) {
        write_3des_p12(folder, certificate.order);
      }
    }
  }
  std::string crl;
  if (revoking) {
    char message[GEN_ERROR_MESSAGE_SIZE] = "";
    char details[GEN_ERROR_DETAILS_SIZE] = "";
    gen_error error{message, details};
    written_files published;
    if (revoke_certificate(folder.location(), REVOKED_SERIAL, revocation_reason::superseded,
                           /*confirmed_unknown=*/false, REGISTER_CRL_DAYS, revoked_at, &published,
                           &error) != revocation_result::revoked) {
      std::fprintf(stderr, "revocation failed: %s\n%s\n", message, details);
      return 1;
    }
    crl = crl_line(folder.crl_der()) + "\n";
    if (variant == "foreign_crl") {
      damage_crl(folder);
    }
  }

  // Where QuillonRegister.exe will look, as it finds the folders itself.
  std::wstring output_wide;
  std::wstring ca_wide;
  if (!default_register_location(&output_wide, &ca_wide)) {
    std::fputs("the program's locations cannot be resolved\n", stderr);
    return 1;
  }
  const fs::path ca_folder(ca_wide);
  const fs::path output_folder(output_wide);
  fs::remove_all(output_folder);
  fs::copy(folder.output_folder(), output_folder, fs::copy_options::recursive);
  fs::copy_file(folder.ca_folder() / "cacert.dll", ca_folder / "cacert.dll",
                fs::copy_options::overwrite_existing);
  // A copy would take the folder's access list: the key and its passphrase stay the operator's.
  for (const char* name : {"cakey.dll", "cakey.pass"}) {
    write_private_file(ca_folder / name, read_file(folder.ca_folder() / name));
  }

  std::ofstream expected(expected_path, std::ios::binary | std::ios::trunc);
  for (const prepared_certificate& certificate : made) {
    const client_certificate_order& order = certificate.order;
    expected << "certificate\t" << register_folder::file_name(order.subject, order.backup_time)
             << "\t" << order.serial_hex << "\t" << order.subject.company << "\t"
             << order.subject.ico << "\t" << order.subject.email << "\t" << order.subject.server
             << "\t" << czech_date(order.not_before) << "\t" << czech_date(order.not_after) << "\t"
             << certificate.state << "\t" << order.not_after << "\n";
  }
  expected << crl << "unreadable\t" << UNREADABLE_FILE << "\n";
  return expected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: register_folder VARIANT EXPECTED_FILE\n", stderr);
    return 2;
  }
  try {
    return prepare(argv[1], fs::path(argv[2]));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "register_folder: %s\n", failure.what());
    return 1;
  }
}
