#include "bench/targets.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

struct floor_case {
  const char* name;
  std::vector<double> outside_key_generation;
  std::vector<double> floor;
  double factor;
  double expected_measured;
  double expected_reference;
  double expected_limit;
  bool expected_met;
};

static const floor_case FLOOR_CASES[] = {
    // Exactly at the limit still meets it.
    {"at_limit",
     {10.0},
     {8.0},
     1.25,
     /*measured=*/10.0,
     /*reference=*/8.0,
     /*limit=*/10.0,
     /*met=*/true},
    // A hundredth above the limit misses it.
    {"just_above",
     {10.01},
     {8.0},
     1.25,
     /*measured=*/10.01,
     /*reference=*/8.0,
     /*limit=*/10.0,
     /*met=*/false},
    // Medians, not means: one slow issuance (a busy disk) does not decide the target...
    {"outlier_outside",
     {9.0, 9.5, 10.0, 9.2, 400.0},
     {8.0, 8.0, 8.0},
     1.25,
     /*measured=*/9.5,
     /*reference=*/8.0,
     /*limit=*/10.0,
     /*met=*/true},
    // ...and one slow floor sample does not lift the limit.
    {"outlier_floor",
     {11.0},
     {8.0, 8.0, 300.0},
     1.25,
     /*measured=*/11.0,
     /*reference=*/8.0,
     /*limit=*/10.0,
     /*met=*/false},
    // An even count takes the floor's median halfway between its two middle samples.
    {"even_floor",
     {10.5},
     {7.0, 9.0, 8.0, 10.0},
     1.25,
     /*measured=*/10.5,
     /*reference=*/8.5,
     /*limit=*/10.625,
     /*met=*/true},
    // The factor scales the floor, it is not added to it.
    {"factor_scales",
     {20.0},
     {10.0},
     2.0,
     /*measured=*/20.0,
     /*reference=*/10.0,
     /*limit=*/20.0,
     /*met=*/true},
    // Unsorted series are sorted before the median is taken.
    {"unsorted",
     {12.0, 3.0, 11.0},
     {10.0, 1.0, 9.0},
     1.25,
     /*measured=*/11.0,
     /*reference=*/9.0,
     /*limit=*/11.25,
     /*met=*/true},
};

TEST(JudgeAgainstFloor, MediansAgainstTheScaledFloor) {
  for (const floor_case& row : FLOOR_CASES) {
    SCOPED_TRACE(row.name);
    const target_result result =
        judge_against_floor(row.outside_key_generation, row.floor, row.factor);
    EXPECT_DOUBLE_EQ(result.measured, row.expected_measured);
    EXPECT_DOUBLE_EQ(result.reference, row.expected_reference);
    EXPECT_DOUBLE_EQ(result.limit, row.expected_limit);
    EXPECT_EQ(result.met, row.expected_met);
  }
}

struct pipeline_case {
  const char* name;
  std::vector<double> issuance;
  std::vector<double> pipeline;
  double expected_reference;
  bool expected_met;
};

static const pipeline_case PIPELINE_CASES[] = {
    // Faster by the median meets the target.
    {"faster", {200.0, 250.0, 300.0}, {240.0, 260.0, 280.0}, /*reference=*/260.0, /*met=*/true},
    // A tie is not beating the pipeline.
    {"tie", {250.0}, {250.0}, /*reference=*/250.0, /*met=*/false},
    // Slower misses it.
    {"slower", {270.0}, {260.0}, /*reference=*/260.0, /*met=*/false},
    // A faster mean but a slower median misses it: the median decides.
    {"mean_faster_median_slower",
     {255.0, 256.0, 10.0},
     {250.0, 250.0, 250.0},
     /*reference=*/250.0,
     /*met=*/false},
};

TEST(JudgeAgainstPipeline, MedianIssuanceBelowMedianPipeline) {
  for (const pipeline_case& row : PIPELINE_CASES) {
    SCOPED_TRACE(row.name);
    const target_result result = judge_against_pipeline(row.issuance, row.pipeline);
    EXPECT_DOUBLE_EQ(result.reference, row.expected_reference);
    EXPECT_EQ(result.met, row.expected_met);
  }
}

}  // namespace
