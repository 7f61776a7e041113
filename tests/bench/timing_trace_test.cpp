#include "bench/timing_trace.h"

#include <chrono>
#include <cstddef>
#include <ctime>
#include <vector>

#include <gtest/gtest.h>

#include "diag/gen_error.h"
#include "diag/trace.h"
#include "engine/generator.h"
#include "platform/platform.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The benchmark books each stretch of an issuance to the trace point that opens it, so the
// points must come in this order: the file write once per output file, the flushes of the files
// inside it, the read-back check between the two files, the folder flush after the renames.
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

  clear_trace_log();
  ASSERT_EQ(
      generate_certificate_ex(&request, "server.example.cz", "ACME", "12345678", ".",
                              "Dlouha 5, Praha, 110 00", "it@acme.cz", message, details, out_path),
      1)
      << message;

  const trace_log& points = current_trace_log();
  ASSERT_TRUE(points.complete());
  std::vector<trace_point> order;
  for (std::size_t i = 0; i < points.size(); ++i) {
    order.push_back(points.events[i].point);
    if (i > 0) {
      EXPECT_LE(points.events[i - 1].at, points.events[i].at) << "event " << i;
    }
  }
  const std::vector<trace_point> expected{
      trace_point::start,       trace_point::ca_loading,   trace_point::key_generation,
      trace_point::certificate, trace_point::pkcs12,       trace_point::commit,
      trace_point::file_write,  trace_point::verification, trace_point::file_write,
      trace_point::renames,     trace_point::folder_flush, trace_point::finished,
  };
  EXPECT_EQ(order, expected);
}

// A failing run never reaches key generation, and a clear forgets the points of the run before.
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
  clear_trace_log();
  ASSERT_EQ(generate_certificate_ex(&request, "s", "c", "1", ".", "a", "e@x.cz", message, details,
                                    out_path),
            0);
  const trace_log& points = current_trace_log();
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points.events[0].point, trace_point::start);
  EXPECT_EQ(points.events[1].point, trace_point::ca_loading);
}

// More points than the log holds leave it marked incomplete rather than silently cut.
TEST(TimingTrace, OverflowMarksTheLogIncomplete) {
  clear_trace_log();
  for (std::size_t i = 0; i < TRACE_EVENT_CAPACITY; ++i) {
    trace("generate_certificate_ex - zapis souboru");
  }
  EXPECT_TRUE(current_trace_log().complete());
  trace("generate_certificate_ex - zapis souboru");
  EXPECT_FALSE(current_trace_log().complete());
  EXPECT_EQ(current_trace_log().size(), TRACE_EVENT_CAPACITY);
  clear_trace_log();
}

TEST(TimingTrace, BooksEachStretchToThePointThatOpensIt) {
  const steady_clock::time_point t0{};
  trace_log points;
  // Two file writes of 3 and 4 ms around a check of 2 ms, then 5 ms until the end.
  const trace_event events[] = {
      {trace_point::file_write, t0},
      {trace_point::verification, t0 + milliseconds(3)},
      {trace_point::file_write, t0 + milliseconds(5)},
      {trace_point::finished, t0 + milliseconds(9)},
  };
  for (const trace_event& event : events) {
    points.events[points.passed++] = event;
  }

  const point_times times = time_per_point(points, t0 + milliseconds(14));

  struct expected_time {
    const char* name;
    trace_point point;
    double ms;
  };
  static const expected_time EXPECTED[] = {
      // Both stretches after the point passed twice.
      {"file write", trace_point::file_write, 7.0},
      // A stretch between two points.
      {"verification", trace_point::verification, 2.0},
      // The last point runs to the end.
      {"finished", trace_point::finished, 5.0},
      // A point never passed books nothing.
      {"key generation", trace_point::key_generation, 0.0},
  };
  for (const expected_time& row : EXPECTED) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(times[static_cast<std::size_t>(row.point)], row.ms);
  }
}

}  // namespace
