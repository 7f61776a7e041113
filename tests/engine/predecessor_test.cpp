// A renewal's start: the form values read back from a certificate that issuance committed, the
// .p12's protection seen without its password, and the files refused (missing, no certificate,
// another CA's, a subject issuance never writes).
#include "engine/predecessor.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/issuance_fixture.h"
#include "tests/support/register_folder.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC

TEST(PredecessorAddressTest, TheAddressSplitsBackFromTheRight) {
  struct address_row {
    const char* name;
    const char* address;
    bool split;
    const char* street;
    const char* city;
    const char* postal_code;
  };
  static const address_row rows[] = {
      // As the form composes it.
      {"plain", "Dlouha 5, Praha, 110 00", true, "Dlouha 5", "Praha", "110 00"},
      // A street that holds the separator itself.
      {"comma in the street", "Dlouha 5, byt 3, Praha, 110 00", true, "Dlouha 5, byt 3", "Praha",
       "110 00"},
      // Empty parts stay empty.
      {"empty city", "Dlouha 5, , 110 00", true, "Dlouha 5", "", "110 00"},
      // One separator: not what the form composed.
      {"one separator", "Dlouha 5, 110 00", false, "", "", ""},
      // None.
      {"no separator", "Praha", false, "", "", ""},
  };
  for (const address_row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string street;
    std::string city;
    std::string postal_code;
    ASSERT_EQ(split_address(row.address, &street, &city, &postal_code), row.split);
    if (row.split) {
      EXPECT_EQ(street, row.street);
      EXPECT_EQ(city, row.city);
      EXPECT_EQ(postal_code, row.postal_code);
    }
  }
}

class PredecessorMultiIssuanceTest : public IssuanceTest {};

TEST_F(PredecessorMultiIssuanceTest, IssuedValuesAndTheFormatComeBack) {
  struct format_row {
    const char* name;
    int32_t format;
  };
  static const format_row rows[] = {
      {"AES-256", P12_FORMAT_AES256},
      {"3DES", P12_FORMAT_3DES},
  };
  request_values values;
  values.company = "Pekarna U Vola";
  values.ico = "87654321";
  values.department = "IT, sklad";
  values.address = "Dlouha 5, byt 3, Usti nad Labem, 400 01";
  values.email = "it@pekarna.example";
  values.server = "pekarna.example";
  for (const format_row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(issue(values, row.format), 1) << message();
    const fs::path pem = output_folder() / "TxlanePekarna U Vola87654321.pem";
    predecessor_values read;
    ASSERT_EQ(read_predecessor(pem.wstring().c_str(), ca_cert_path_.c_str(), &read),
              predecessor_problem::none);
    EXPECT_EQ(read.company, values.company);
    EXPECT_EQ(read.ico, values.ico);
    EXPECT_EQ(read.department, values.department);
    EXPECT_EQ(read.street, "Dlouha 5, byt 3");
    EXPECT_EQ(read.city, "Usti nad Labem");
    EXPECT_EQ(read.postal_code, "400 01");
    EXPECT_EQ(read.email, values.email);
    EXPECT_EQ(read.server, values.server);
    EXPECT_TRUE(read.p12_format_seen);
    EXPECT_EQ(read.p12_format, row.format);
  }
  // Without its .p12 the format is the default, and said to be unseen.
  const fs::path pem = output_folder() / "TxlanePekarna U Vola87654321.pem";
  fs::remove(output_folder() / "TxlanePekarna U Vola87654321.p12");
  predecessor_values read;
  ASSERT_EQ(read_predecessor(pem.wstring().c_str(), ca_cert_path_.c_str(), &read),
            predecessor_problem::none);
  EXPECT_FALSE(read.p12_format_seen);
  EXPECT_EQ(read.p12_format, P12_FORMAT_AES256);
}

TEST(PredecessorRefusalTest, WhatIsNotOneOfOurCertificatesAsIssuedGivesNothing) {
  register_folder folder(NOW);
  int written = 0;
  // Under a plain name of its own: the subject may hold what no file name should.
  const auto certificate_file = [&folder, &written](const std::string& company,
                                                    const std::string& address,
                                                    client_signer signer) {
    client_certificate_order order;
    order.subject.company = company;
    order.subject.address = address;
    order.not_before = NOW - 86400;
    order.not_after = NOW + 86400;
    order.signer = signer;
    const fs::path path = folder.scratch() / ("predecessor" + std::to_string(++written) + ".pem");
    write_file(path, pem_certificate(folder.make_certificate(order).get()));
    return path;
  };
  const fs::path ours =
      certificate_file("ACME", "Dlouha 5, Praha, 110 00", client_signer::register_ca);
  const fs::path not_a_certificate = folder.output_folder() / "TxlaneBroken1.pem";
  write_file(not_a_certificate, "not a certificate\n");
  const fs::path ca_cert = folder.ca_folder() / "cacert.dll";

  struct refusal_row {
    const char* name;
    fs::path pem;
    fs::path ca_cert;
    predecessor_problem problem;
  };
  const refusal_row rows[] = {
      // The customer's own, as the fixture issues it.
      {"ours", ours, ca_cert, predecessor_problem::none},
      {"missing file", folder.output_folder() / "TxlaneNobody1.pem", ca_cert,
       predecessor_problem::unreadable},
      {"no certificate in it", not_a_certificate, ca_cert, predecessor_problem::unreadable},
      // A folder is no file.
      {"a folder", folder.output_folder(), ca_cert, predecessor_problem::unreadable},
      {"no CA certificate", ours, folder.ca_folder() / "missing.dll",
       predecessor_problem::ca_unreadable},
      // The same CA name over another key: only the signature tells.
      {"foreign, same CA name",
       certificate_file("Cizi", "Dlouha 5, Praha, 110 00", client_signer::foreign_ca_same_name),
       ca_cert, predecessor_problem::foreign},
      {"foreign CA",
       certificate_file("Jina", "Dlouha 5, Praha, 110 00", client_signer::foreign_ca_other_name),
       ca_cert, predecessor_problem::foreign},
      // Signed by our CA, but with values the form never writes.
      {"control character",
       certificate_file("Zla\x01"
                        "Firma",
                        "Dlouha 5, Praha, 110 00", client_signer::register_ca),
       ca_cert, predecessor_problem::unusable},
      {"letters beyond ASCII",
       certificate_file("Pek\xC3\xA1rna", "Dlouha 5, Praha, 110 00", client_signer::register_ca),
       ca_cert, predecessor_problem::unusable},
      {"address of one part", certificate_file("Adresa", "Praha", client_signer::register_ca),
       ca_cert, predecessor_problem::unusable},
      {"PSČ longer than its field",
       certificate_file("Psc", "Dlouha 5, Praha, 110 00 00", client_signer::register_ca), ca_cert,
       predecessor_problem::unusable},
  };
  for (const refusal_row& row : rows) {
    SCOPED_TRACE(row.name);
    predecessor_values read;
    read.company = "untouched";
    EXPECT_EQ(read_predecessor(row.pem.wstring().c_str(), row.ca_cert.wstring().c_str(), &read),
              row.problem);
    EXPECT_EQ(read.company, row.problem == predecessor_problem::none ? "ACME" : "untouched");
  }
}

}  // namespace
