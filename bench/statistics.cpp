/*
 * Sorts a copy of the timings once, then reads the median, the 10th and 90th percentiles and both
 * extremes from it.
 */
#include "bench/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// With 5 samples and fraction 0.9, position is 3.6, so the result is sorted[3] plus 0.6 of the
// step to sorted[4].
double percentile(const std::vector<double>& sorted, double fraction) {
  const double position = fraction * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  const auto above = static_cast<std::size_t>(std::ceil(position));
  const double weight = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * weight;
}

}  // namespace

summary summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {percentile(samples, 0.5), percentile(samples, 0.1), percentile(samples, 0.9),
          samples.front(), samples.back()};
}
