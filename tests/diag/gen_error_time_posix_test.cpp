// Native only: the time line in a fixed time zone, which needs TZ and tzset.
#include <string>

#include <gtest/gtest.h>

#include "diag/gen_error.h"
#include "platform/cp1250.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/scoped_environment_posix.h"

namespace {

TEST(GenErrorTime, FieldsAreZeroPaddedInLocalTime) {
  const scoped_time_zone zone("Europe/Prague");
  // 2025-03-07 08:05:03 UTC, 09:05:03 in Prague.
  const fixed_clock clock(1741334703);
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error record{message, details};
  set_gen_error(&record, "Krok", "");
  const std::string text = details;
  EXPECT_EQ(text.substr(0, text.find("Krok")),
            std::string(CP1250("Čas: 2025-03-07 09:05:03")) + "\r\n");
}

}  // namespace
