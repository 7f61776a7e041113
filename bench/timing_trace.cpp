/*
 * Timestamps an issuance's trace points in one file-wide log. trace keeps only calls whose format
 * exactly matches a known point and ignores all others. clear_trace_log resets the log between
 * issuances, current_trace_log reads it back, and time_per_point turns it into milliseconds per
 * point.
 */
#include "bench/timing_trace.h"

#include <cstring>

#include "diag/trace.h"

namespace {

struct known_point {
  const char* format;
  trace_point point;
};

// Matched against the format, not the formatted text, so that no time goes into formatting.
constexpr known_point KNOWN_POINTS[] = {
    {"generate_certificate_ex - start", trace_point::start},
    {"generate_certificate_ex - CA", trace_point::ca_loading},
    {"generate_certificate_ex - RSA %d", trace_point::key_generation},
    {"generate_certificate_ex - certifikat", trace_point::certificate},
    {"generate_certificate_ex - PKCS#12 %s", trace_point::pkcs12},
    {"generate_certificate_ex - zapis", trace_point::commit},
    {"generate_certificate_ex - zapis souboru", trace_point::file_write},
    {"generate_certificate_ex - kontrola", trace_point::verification},
    {"generate_certificate_ex - prejmenovani", trace_point::renames},
    {"generate_certificate_ex - synchronizace slozky", trace_point::folder_flush},
    {"generate_certificate_ex - finished", trace_point::finished},
};

trace_log recorded;

}  // namespace

void clear_trace_log() { recorded = trace_log{}; }

const trace_log& current_trace_log() { return recorded; }

point_times time_per_point(const trace_log& points, std::chrono::steady_clock::time_point end) {
  point_times times{};
  const std::size_t size = points.size();
  for (std::size_t i = 0; i < size; ++i) {
    const trace_event& event = points.events[i];
    // The last point's stretch runs to end: with start at 0 ms, ca_loading at 3 ms and end at 10
    // ms, start gets 3 ms and ca_loading gets 7 ms.
    const auto next = i + 1 < size ? points.events[i + 1].at : end;
    // A point passed more than once, such as the file write for each output file, adds up in its
    // one slot.
    times[static_cast<std::size_t>(event.point)] +=
        std::chrono::duration<double, std::milli>(next - event.at).count();
  }
  return times;
}

void trace(const char* format, ...) {
  const auto now = std::chrono::steady_clock::now();
  for (const known_point& known : KNOWN_POINTS) {
    if (std::strcmp(format, known.format) == 0) {
      // Beyond the capacity the event is dropped but still counted, so complete() turns false.
      if (recorded.passed < TRACE_EVENT_CAPACITY) {
        recorded.events[recorded.passed] = trace_event{known.point, now};
      }
      ++recorded.passed;
      return;
    }
  }
}
