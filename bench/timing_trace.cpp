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
    {"generate_certificate_ex - finished", trace_point::finished},
};

trace_marks marks;

}  // namespace

void clear_trace_marks() { marks = trace_marks{}; }

const trace_marks& current_trace_marks() { return marks; }

void trace(const char* format, ...) {
  const auto now = std::chrono::steady_clock::now();
  for (const known_point& known : KNOWN_POINTS) {
    if (std::strcmp(format, known.format) == 0) {
      const auto index = static_cast<std::size_t>(known.point);
      marks.at[index] = now;
      marks.seen[index] = true;
      return;
    }
  }
}
