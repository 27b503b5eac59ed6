// The test programs' own starts, shared by the end-to-end tests and the suite
// runner.
#pragma once

#include <windows.h>

#include <string>

// CreateProcessW, tried once more after a short pause when Wine, now and
// then, fails a start with an internal error of its own (1359), saying so
// through `note`. Only for the tests' own starts, never the launcher's.
inline BOOL create_process_retrying(const std::wstring &exe, std::wstring line, const std::wstring &cwd,
                                    STARTUPINFOW &si, BOOL inherit, DWORD flags, PROCESS_INFORMATION &pi,
                                    void (*note)(const std::wstring &))
{
    si.cb = sizeof si;
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, inherit, flags, nullptr, cwd.c_str(), &si, &pi))
            return TRUE;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt > 0)
            return FALSE;
        note(L"note: starting " + exe + L" failed with error 1359 (ERROR_INTERNAL_ERROR); trying once more");
        Sleep(500);
    }
}
