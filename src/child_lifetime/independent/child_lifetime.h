// The child's life is its own: it runs on whenever and however the launcher
// ends.
#pragma once

#include <windows.h>

// Starts the child as CreateProcessW does.
static inline BOOL create_child(const wchar_t *application, wchar_t *command_line, BOOL inherit, DWORD flags,
                                const wchar_t *directory, STARTUPINFOW &si, PROCESS_INFORMATION &pi)
{
    return CreateProcessW(application, command_line, nullptr, nullptr, inherit, flags, nullptr, directory, &si, &pi);
}

// A console launcher that is closed, or whose user logs off or shuts down,
// ends at once, as any console program does.
static inline BOOL outlast_child_at_close()
{
    return FALSE;
}
