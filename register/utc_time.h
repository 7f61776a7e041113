// Calendar arithmetic in UTC, the same on every system (no time-zone calls, no timegm); only the
// Czech dates shown to the operator (czech_date) are local.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/asn1.h>

constexpr int64_t SECONDS_PER_DAY = 86400;

// Seconds since 1970 of a certificate or CRL time. False for a time OpenSSL cannot read.
bool seconds_of_asn1_time(const ASN1_TIME* time, int64_t* out_seconds);

// "2026-12-14T09:30:00Z".
std::string utc_timestamp(int64_t seconds);

// "Mon, 14 Dec 2026 09:30:00 +0000", the date of an e-mail header.
std::string mail_date(int64_t seconds);
