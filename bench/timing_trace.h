// The benchmark's own trace: a steady-clock timestamp at each trace point of the engine, so that
// key generation can be told apart from the rest of an issuance inside the process.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

enum class trace_point : std::size_t {
  start,
  ca_loading,
  key_generation,
  certificate,
  pkcs12,
  commit,
  finished,
};
constexpr std::size_t TRACE_POINT_COUNT = 7;

struct trace_marks {
  std::array<std::chrono::steady_clock::time_point, TRACE_POINT_COUNT> at{};
  std::array<bool, TRACE_POINT_COUNT> seen{};

  std::chrono::steady_clock::time_point operator[](trace_point point) const {
    return at[static_cast<std::size_t>(point)];
  }
};

// Forgets the marks of the previous issuance.
void clear_trace_marks();

// The marks taken since the last clear.
const trace_marks& current_trace_marks();
