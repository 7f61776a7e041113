// Hook called at fixed points of the application, the engine and the error record. The shipped
// program links a trace that does nothing; a benchmark links one that takes timestamps.
#pragma once

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
