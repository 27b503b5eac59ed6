// The child's life is its own: it runs on whenever and however the launcher
// ends.
#pragma once

#include <windows.h>

#include "start_process.h"

// Starts the child as start_process does.
static inline BOOL create_child(const wchar_t *application, wchar_t *command_line, DWORD flags,
                                const wchar_t *directory, const STARTUPINFOW &si, PROCESS_INFORMATION &pi)
{
    return start_process(application, command_line, flags, directory, si, nullptr, pi);
}

// Nothing ties the child to the launcher, so there is nothing to let go.
static inline void untie_child() {}
