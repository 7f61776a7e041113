#include "diag/trace.h"

// There is no log: the messages are discarded on purpose.
void trace(const char* /*format*/, ...) {}
