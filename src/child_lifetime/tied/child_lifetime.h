// The child's life is tied to the launcher's: whatever ends the launcher (Task
// Manager, a scheduler's time limit, a caller's kill on a time-out) ends the
// child, and what it started, with it, so that no app runs on orphaned,
// holding its caller's pipes. When the app ends by itself, what it started
// lives on.
#pragma once

#include <windows.h>

// Through the include path, so that a test build can give a job that
// refuses the child.
#include <launcher_job.h>

#include "start_process.h"

// The launcher's job, once the child runs in it. Its one handle is the
// launcher's alone and not inheritable: it stays open as long as the launcher
// runs and closes however the launcher ends.
static HANDLE job;

// Starts the child as start_process does, tied to the launcher: inside the
// job from its first instruction (Windows 10 1607 and later), else created
// suspended, placed in the job and resumed. Should the job not be made, or
// the child not be placed in it (a caller's job may forbid it), the child
// runs independent. A child that cannot be resumed is ended, and the start
// fails with the reason: the launcher never waits on a child that never ran.
static BOOL create_child(const wchar_t *application, wchar_t *command_line, DWORD flags, const wchar_t *directory,
                         const STARTUPINFOW &si, PROCESS_INFORMATION &pi)
{
    // At log-off and shutdown the system ends processes from the highest
    // level down: the launcher, at the last level for applications, is ended
    // after the app, which gets its own end-session messages or console event
    // first.
    SetProcessShutdownParameters(0x100, 0);
    // Known before the child runs in it, so that a console closed at any
    // moment from now on finds it.
    HANDLE made = job = make_job();
    if (made && start_process(application, command_line, flags, directory, si, made, pi))
        return TRUE;
    job = nullptr;
    if (!start_process(application, command_line, flags | CREATE_SUSPENDED, directory, si, nullptr, pi)) {
        DWORD error = GetLastError();
        if (made)
            CloseHandle(made);
        SetLastError(error);
        return FALSE;
    }
    if (made && AssignProcessToJobObject(made, pi.hProcess))
        job = made;
    else if (made)
        CloseHandle(made);
    if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
        DWORD error = GetLastError();
        TerminateProcess(pi.hProcess, error);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Lifts kill-on-close, so that the launcher's end no longer ends the app or
// what it started: once the app has ended by itself, and when the console is
// closed or the system shuts down. The console host sends those events to
// one process at a time, in an order of its own, perhaps the launcher first:
// the app must be neither ended by the job when the launcher ends, nor kept
// waiting for its own event while the launcher holds it.
static void untie_child()
{
    if (!job)
        return;
    static JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}
