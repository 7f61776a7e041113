// Native only: the validity window in a fixed time zone, which needs TZ and tzset.
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include "tests/support/fixed_clock.h"
#include "tests/support/issuance_fixture.h"
#include "tests/support/scoped_environment_posix.h"

namespace {

struct validity_row {
  const char* name;
  int64_t now;
  int64_t not_after;
  int not_after_type;
};

// Issuing moments at 12:00 Prague time; notAfter is 12:00 Prague time ten years on, in UTC.
static const validity_row kRows[] = {
    // 2028-02-29 12:00 CET -> 2038-03-01 12:00 CET: the missing day rolls over.
    {"leap day", /*now=*/1835434800, /*not_after=*/2151054000,
     /*not_after_type=*/V_ASN1_UTCTIME},
    // 2030-07-15 12:00 CEST -> 2040-07-15 12:00 CEST.
    {"summer to summer", 1910340000, 2225959200, V_ASN1_UTCTIME},
    // 2029-03-26 12:00 CEST (10:00 UTC) -> 2039-03-26 12:00 CET (11:00 UTC): summer time
    // starts later in 2039.
    {"summer to winter", 1869213600, 2184750000, V_ASN1_UTCTIME},
    // 2030-03-28 12:00 CET (11:00 UTC) -> 2040-03-28 12:00 CEST (10:00 UTC).
    {"winter to summer", 1900926000, 2216541600, V_ASN1_UTCTIME},
    // 2040-06-01 -> 2050-06-01: past 2049 the library writes GeneralizedTime.
    {"beyond 2049", 2222157600, 2537690400, V_ASN1_GENERALIZEDTIME},
};

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
class ValidityMultiIssuanceTest : public IssuanceTest {
 protected:
  scoped_time_zone zone_{"Europe/Prague"};
};

TEST_F(ValidityMultiIssuanceTest, NotAfterIsTheSameLocalClockTimeTenYearsOn) {
  for (const validity_row& row : kRows) {
    SCOPED_TRACE(row.name);
    const fixed_clock clock(row.now);
    install_ca(row.now - ONE_DAY, row.now + 30 * ONE_YEAR);
    ASSERT_EQ(issue(), 1) << message();
    const x509_ptr certificate = issued_certificate();
    ASSERT_TRUE(certificate);
    const ASN1_TIME* not_before = X509_get0_notBefore(certificate.get());
    const ASN1_TIME* not_after = X509_get0_notAfter(certificate.get());
    EXPECT_EQ(ASN1_TIME_cmp_time_t(not_before, static_cast<time_t>(row.now - 300)), 0);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(not_after, static_cast<time_t>(row.not_after)), 0);
    EXPECT_EQ(ASN1_STRING_type(not_before), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(not_after), row.not_after_type);
    std::filesystem::remove_all(output_folder());
  }
}

}  // namespace
