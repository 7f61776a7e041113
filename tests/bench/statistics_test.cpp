#include "bench/statistics.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

struct summary_case {
  const char* name;
  std::vector<double> samples;
  summary expected;
};

static const summary_case SUMMARY_CASES[] = {
    // One sample is every statistic at once.
    {"single", {7.0}, {/*median=*/7.0, /*p10=*/7.0, /*p90=*/7.0, /*min=*/7.0, /*max=*/7.0}},
    // Unsorted input: the order statistics come from the sorted series.
    {"odd_unsorted", {5.0, 1.0, 3.0}, {/*median=*/3.0, /*p10=*/1.4, /*p90=*/4.6, 1.0, 5.0}},
    // An even count takes the median halfway between the two middle samples.
    {"even", {1.0, 2.0, 3.0, 10.0}, {/*median=*/2.5, /*p10=*/1.3, /*p90=*/7.9, 1.0, 10.0}},
    // Eleven evenly spaced samples put p10 and p90 exactly on samples.
    {"eleven",
     {100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0},
     {/*median=*/50.0, /*p10=*/10.0, /*p90=*/90.0, /*min=*/0.0, /*max=*/100.0}},
    // One outlier moves max, not the median.
    {"outlier", {1.0, 1.0, 1.0, 1.0, 500.0}, {/*median=*/1.0, 1.0, /*p90=*/300.4, 1.0, 500.0}},
};

TEST(Summarise, OrderStatistics) {
  for (const summary_case& row : SUMMARY_CASES) {
    SCOPED_TRACE(row.name);
    const summary actual = summarise(row.samples);
    EXPECT_DOUBLE_EQ(actual.median, row.expected.median);
    EXPECT_DOUBLE_EQ(actual.p10, row.expected.p10);
    EXPECT_DOUBLE_EQ(actual.p90, row.expected.p90);
    EXPECT_DOUBLE_EQ(actual.min, row.expected.min);
    EXPECT_DOUBLE_EQ(actual.max, row.expected.max);
  }
}

}  // namespace
