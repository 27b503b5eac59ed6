// Whatever kept the interpreter from starting, the report is the launcher's
// message.
#pragma once

#include "console_error.h"

// A command line too long to start is refused in silence.
static inline void report_refused_line() {}

static inline void report_start_failure()
{
    report_missing_interpreter();
}
