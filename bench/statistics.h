// Order statistics of a series of timings.
#pragma once

#include <vector>

struct summary {
  double median;
  double p10;
  double p90;
  double min;
  double max;
};

// Percentiles interpolate linearly between the two nearest samples. `samples` must not be empty.
summary summarise(std::vector<double> samples);
