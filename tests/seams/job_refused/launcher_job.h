// For a test build alone: a "job" that no process can be placed in (an
// event), as an older Windows or a caller's job may refuse the launcher's, so
// that the way a tied launcher runs an app it cannot tie is tried.
#pragma once

#include <windows.h>

static HANDLE make_job()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
