// The child's life is tied to the launcher's: whatever ends the launcher (Task
// Manager, a scheduler's time limit, a caller's kill on a time-out) ends the
// child with it, so that no app runs on orphaned, holding its caller's pipes.
// The app's own children are not tied: they live on.
#pragma once

#include <windows.h>

// Set once the child runs, when it runs tied.
static bool child_tied;

// Places the started, still suspended, child in a job of the launcher's own
// that ends its processes when its last handle closes. That handle is the
// launcher's alone and is not inheritable: it stays open as long as the
// launcher runs and closes however the launcher ends. Processes the child
// starts leave the job. Should the job not be made, or the child not be
// placed in it (a caller's job may forbid it), the child runs independent:
// returns whether it is tied.
static bool tie_to_launcher(HANDLE process)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return false;
    // Static, so that it is zeroed without a call to memset, which the
    // launcher does not import.
    static JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
        AssignProcessToJobObject(job, process))
        return true;
    CloseHandle(job);
    return false;
}

// Starts the child as CreateProcessW does, tied to the launcher. A child that
// cannot be resumed is ended, and the start fails with the reason: the
// launcher never waits on a child that never ran.
static BOOL create_child(const wchar_t *application, wchar_t *command_line, BOOL inherit, DWORD flags,
                         const wchar_t *directory, STARTUPINFOW &si, PROCESS_INFORMATION &pi)
{
    // At log-off and shutdown the system ends processes from the highest
    // level down: the launcher, at the last level for applications, is ended
    // after the app, which gets its own end-session messages or console event
    // first and is not cut short by the job.
    SetProcessShutdownParameters(0x100, 0);
    if (!CreateProcessW(application, command_line, nullptr, nullptr, inherit, flags | CREATE_SUSPENDED, nullptr,
                        directory, &si, &pi))
        return FALSE;
    bool tied = tie_to_launcher(pi.hProcess);
    if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
        DWORD error = GetLastError();
        TerminateProcess(pi.hProcess, error);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        SetLastError(error);
        return FALSE;
    }
    child_tied = tied;
    return TRUE;
}

// A console launcher that is closed, or whose user logs off or shuts down,
// does not end while the child runs: ending it would end the child through
// the job before the child has used the time the system grants it. The
// handler holds on, and the launcher ends as ever when the child has ended,
// with its exit code; the system ends it at the close of that time anyway.
static inline BOOL outlast_child_at_close()
{
    if (!child_tied)
        return FALSE;
    Sleep(INFINITE);
    return TRUE;
}
