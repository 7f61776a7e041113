/*
 * Converts between seconds since 1970 and UTC calendar dates with integer arithmetic only, and
 * formats them as ISO timestamps, e-mail header dates and day-month-year dates.
 * seconds_of_asn1_time goes from OpenSSL's broken-down time to seconds through days_from_civil.
 * Each formatter splits its seconds through civil_from_seconds; czech_date asks for local time
 * first and falls back to UTC.
 */
#include "register/utc_time.h"

#include <cstdio>
#include <ctime>

#include "platform/platform.h"
#include "register/register.h"

namespace {

struct civil_time {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
  int hour;
  int minute;
  int second;
  int weekday;  // 0 = Sunday
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t year, int month, int day) {
  // Counts the year from March, so a leap day falls at the year's end: January 2000 is taken as
  // year 1999.
  year -= month <= 2 ? 1 : 0;
  // Floor division, so year -1 lands in era -1, not era 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // Day of the year counted from March 1: March 1 gives 0, February 29 gives 337 + 28 = 365.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01 the terms give 4 * 146097 + 135080 = 719468, so subtracting 719468 makes that
  // date day 0.
  return era * 146097 + day_of_era - 719468;
}

civil_time civil_from_seconds(int64_t seconds) {
  // Floors toward minus infinity: -1 second gives day -1 and rest 86399, that is 1969-12-31
  // 23:59:59.
  int64_t days = seconds / SECONDS_PER_DAY;
  int64_t rest = seconds % SECONDS_PER_DAY;
  if (rest < 0) {
    rest += SECONDS_PER_DAY;
    --days;
  }
  civil_time out{};
  out.hour = static_cast<int>(rest / 3600);
  out.minute = static_cast<int>(rest / 60 % 60);
  out.second = static_cast<int>(rest % 60);
  // days % 7 lies in -6..6, so adding 11 keeps the sum positive before the second modulo; day 0
  // gives 4.
  out.weekday = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Month index 0 is March and 11 is February, because the year here starts in March.
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  out.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  out.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February belong to the next calendar year than the March-based year they were
  // counted in.
  out.year = year_of_era + era * 400 + (out.month <= 2 ? 1 : 0);
  return out;
}

constexpr std::size_t TIME_TEXT_SIZE = 64;

}  // namespace

// On false, *out_seconds is left unchanged.
bool seconds_of_asn1_time(const ASN1_TIME* time, int64_t* out_seconds) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
    return false;
  }
  *out_seconds =
      days_from_civil(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) * SECONDS_PER_DAY +
      parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
  return true;
}

std::string utc_timestamp(int64_t seconds) {
  const civil_time time = civil_from_seconds(seconds);
  char text[TIME_TEXT_SIZE];
  // snprintf cuts the text short rather than overrun the 64 bytes.
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                static_cast<long long>(time.year), time.month, time.day, time.hour, time.minute,
                time.second);
  return text;
}

std::string mail_date(int64_t seconds) {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const civil_time time = civil_from_seconds(seconds);
  char text[TIME_TEXT_SIZE];
  // weekday 0..6 and month 1..12 index the two tables directly.
  std::snprintf(text, sizeof text, "%s, %d %s %04lld %02d:%02d:%02d +0000", kWeekdays[time.weekday],
                time.day, kMonths[time.month - 1], static_cast<long long>(time.year), time.hour,
                time.minute, time.second);
  return text;
}

// Issuance counts validity in local time, so the operator reads the dates in it too.
std::string czech_date(int64_t seconds) {
  std::tm local{};
  char text[TIME_TEXT_SIZE];
  if (platform_localtime64(seconds, &local)) {
    std::snprintf(text, sizeof text, "%d. %d. %d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900);
    return text;
  }
  // When local conversion fails, the UTC date is shown instead.
  const civil_time time = civil_from_seconds(seconds);
  std::snprintf(text, sizeof text, "%d. %d. %lld", time.day, time.month,
                static_cast<long long>(time.year));
  return text;
}
