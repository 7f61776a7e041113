// The benchmark's targets, judged on the medians of one run's interleaved series.
#pragma once

#include <vector>

// Everything an issuance does outside key generation may cost this much more than the same work
// done bare: room for the engine's checks, lock, temporary names and renames.
constexpr double OUTSIDE_KEY_GENERATION_FLOOR_FACTOR = 1.25;

struct target_result {
  double measured;   // median of the series judged
  double reference;  // median of the series it is judged against
  double limit;
  bool met;
};

// Met when the median of `outside_key_generation` is at most `factor` times the median of
// `floor`. Neither series may be empty.
target_result judge_against_floor(const std::vector<double>& outside_key_generation,
                                  const std::vector<double>& floor, double factor);

// Met when the median of `issuance` is below the median of `pipeline`. Neither series may be
// empty.
target_result judge_against_pipeline(const std::vector<double>& issuance,
                                     const std::vector<double>& pipeline);
