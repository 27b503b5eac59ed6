// The launcher's job: it ends its processes when its last handle closes.
// What the app starts stays in it, unless started with
// CREATE_BREAKAWAY_FROM_JOB, so that a killed launcher ends the app and
// everything it started that still runs, bar what asked to live on.
#pragma once

#include <windows.h>

// Null when it cannot be made.
static HANDLE make_job()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    // Static, so that it is zeroed without a call to memset, which the
    // launcher does not import.
    static JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return job;
    CloseHandle(job);
    return nullptr;
}
