#include "bench/timing_trace.h"

#include <cstddef>
#include <ctime>

#include <gtest/gtest.h>

#include "diag/gen_error.h"
#include "diag/trace.h"
#include "engine/generator.h"
#include "platform/platform.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

// The benchmark splits an issuance at these marks, so each must be taken once and in order.
TEST(TimingTrace, MarksEveryStageOfAnIssuanceInOrder) {
  scratch_folder folder;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  install_ca_files(folder.path(), make_test_ca(now - 86400, now + 5 * 365 * 86400));
  const std::wstring ca_cert = (folder.path() / "cacert.dll").wstring();
  const std::wstring ca_key = (folder.path() / "cakey.dll").wstring();
  const std::wstring output = (folder.path() / "Norvik Textlane").wstring();
  const generator_params request{ca_cert.c_str(), ca_key.c_str(), nullptr, output.c_str(),
                                 P12_FORMAT_AES256};
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  wchar_t out_path[PLATFORM_PATH_SIZE];

  clear_trace_marks();
  ASSERT_EQ(
      generate_certificate_ex(&request, "server.example.cz", "ACME", "12345678", ".",
                              "Dlouha 5, Praha, 110 00", "it@acme.cz", message, details, out_path),
      1)
      << message;

  const trace_marks& marks = current_trace_marks();
  for (std::size_t point = 0; point < TRACE_POINT_COUNT; ++point) {
    SCOPED_TRACE(point);
    EXPECT_TRUE(marks.seen[point]);
    if (point > 0) {
      EXPECT_LE(marks.at[point - 1], marks.at[point]);
    }
  }
}

// A failing run never reaches key generation, and a clear forgets the marks of the run before.
TEST(TimingTrace, FailedRunStopsBeforeKeyGeneration) {
  scratch_folder folder;
  const std::wstring missing = (folder.path() / "missing.dll").wstring();
  const std::wstring output = (folder.path() / "out").wstring();
  const generator_params request{missing.c_str(), missing.c_str(), nullptr, output.c_str(),
                                 P12_FORMAT_AES256};
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  wchar_t out_path[PLATFORM_PATH_SIZE];

  trace("generate_certificate_ex - finished");
  clear_trace_marks();
  ASSERT_EQ(generate_certificate_ex(&request, "s", "c", "1", ".", "a", "e@x.cz", message, details,
                                    out_path),
            0);
  const trace_marks& marks = current_trace_marks();
  EXPECT_TRUE(marks.seen[static_cast<std::size_t>(trace_point::start)]);
  EXPECT_TRUE(marks.seen[static_cast<std::size_t>(trace_point::ca_loading)]);
  EXPECT_FALSE(marks.seen[static_cast<std::size_t>(trace_point::key_generation)]);
  EXPECT_FALSE(marks.seen[static_cast<std::size_t>(trace_point::finished)]);
}

}  // namespace
