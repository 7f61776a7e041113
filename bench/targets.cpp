/*
 * Reduces each series to its median, then checks the judged median against either a multiple of
 * the reference median or the reference median itself.
 */
#include "bench/targets.h"

#include "bench/statistics.h"

target_result judge_against_floor(const std::vector<double>& outside_key_generation,
                                  const std::vector<double>& floor, double factor) {
  const double measured = summarise(outside_key_generation).median;
  const double reference = summarise(floor).median;
  // For example, factor 1.25 on a 40 ms reference median allows up to 50 ms.
  const double limit = factor * reference;
  return {measured, reference, limit, measured <= limit};
}

target_result judge_against_pipeline(const std::vector<double>& issuance,
                                     const std::vector<double>& pipeline) {
  const double measured = summarise(issuance).median;
  const double reference = summarise(pipeline).median;
  // Here the limit is the reference itself, and equal medians miss the target.
  return {measured, reference, reference, measured < reference};
}
