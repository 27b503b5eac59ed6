// One timed run of a program, shared by the benchmarks.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "create_process.h"

// The performance counter when a start was asked for and when its end was
// seen.
struct TimedRun {
    LONGLONG begin, end;
};

static bool start_retried;

static void note_retry(const std::wstring &text)
{
    fwprintf(stderr, L"%ls\n", text.c_str());
    start_retried = true;
}

// Runs `exe` in `cwd`, as a double-click would, until it ends. A start Wine
// refused once is run again whole, so that no pause is timed; a program that
// has not ended after a minute (a launcher showing a box no one closes) ends
// the benchmark, which never waits without a bound.
static TimedRun run_timed(const std::wstring &exe, const std::wstring &cwd)
{
    for (;;) {
        start_retried = false;
        STARTUPINFOW si = {};
        PROCESS_INFORMATION pi;
        LARGE_INTEGER begin, end;
        QueryPerformanceCounter(&begin);
        if (!create_process_retrying(exe, L"\"" + exe + L"\"", cwd, si, FALSE, 0, pi, note_retry)) {
            fwprintf(stderr, L"cannot start %ls: error %lu\n", exe.c_str(), GetLastError());
            ExitProcess(2);
        }
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
            fwprintf(stderr, L"%ls did not end within a minute\n", exe.c_str());
            TerminateProcess(pi.hProcess, 2);
            ExitProcess(2);
        }
        QueryPerformanceCounter(&end);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (!start_retried)
            return {begin.QuadPart, end.QuadPart};
    }
}
