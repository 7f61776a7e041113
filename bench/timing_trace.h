// The benchmark's own trace: a steady-clock timestamp at each trace point of the engine, so that
// key generation, the flushes and the read-back check can be told apart from the rest of an
// issuance inside the process.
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
  file_write,
  verification,
  renames,
  folder_flush,
  finished,
};
constexpr std::size_t TRACE_POINT_COUNT = 11;

struct trace_event {
  trace_point point;
  std::chrono::steady_clock::time_point at;
};

// An issuance passes a dozen points (the file write once per output file); room to spare.
constexpr std::size_t TRACE_EVENT_CAPACITY = 32;

// The points passed, in order. `passed` keeps counting beyond the capacity, so that a log that
// lost events can be told from a full one.
struct trace_log {
  std::array<trace_event, TRACE_EVENT_CAPACITY> events{};
  std::size_t passed = 0;

  std::size_t size() const { return passed < TRACE_EVENT_CAPACITY ? passed : TRACE_EVENT_CAPACITY; }
  bool complete() const { return passed <= TRACE_EVENT_CAPACITY; }
};

using point_times = std::array<double, TRACE_POINT_COUNT>;

// Forgets the points of the previous issuance.
void clear_trace_log();

// The points passed since the last clear.
const trace_log& current_trace_log();

// Milliseconds from each point to the next one, the last one to `end`, summed per point: the
// stretch after a point is booked to that point.
point_times time_per_point(const trace_log& points, std::chrono::steady_clock::time_point end);
