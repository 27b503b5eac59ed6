// Creating the child with what CreateProcessW takes through an attribute
// list: the standard handles of its start-up record as the only handles it
// inherits (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so that whatever else the
// launcher holds inheritable stays its own; and the job it is to run in from
// its first instruction (PROC_THREAD_ATTRIBUTE_JOB_LIST).
#pragma once

#include <windows.h>

// Puts the distinct valid ones of `si`'s standard handles into `handles`,
// each once (a list that names a handle twice may be refused), and makes
// them inheritable. Returns how many. A missing or invalid one is left out,
// and only its value is passed on.
static DWORD list_std_handles(const STARTUPINFOW &si, HANDLE (&handles)[3])
{
    const HANDLE std_handles[] = {si.hStdInput, si.hStdOutput, si.hStdError};
    DWORD count = 0;
    for (HANDLE h : std_handles) {
        if (h == nullptr || h == INVALID_HANDLE_VALUE)
            continue;
        bool listed = false;
        for (DWORD i = 0; i < count; ++i)
            listed = listed || handles[i] == h;
        if (!listed && SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            handles[count++] = h;
    }
    return count;
}

// Creates a process as CreateProcessW does. With STARTF_USESTDHANDLES in
// `record`, it inherits those handles and no other. Should their list fail,
// it must not inherit whatever the launcher holds inheritable: it is then
// started without STARTF_USESTDHANDLES and inherits nothing (a console child
// then gets the console's handles, or the launcher's standard-handle values
// copied, which mean nothing in it). With a `job`, it runs in that job from
// its first instruction; should the job not be listed, it is not started.
static BOOL start_process(const wchar_t *application, wchar_t *command_line, DWORD flags, const wchar_t *directory,
                          const STARTUPINFOW &record, HANDLE job, PROCESS_INFORMATION &pi)
{
    STARTUPINFOEXW si = {};
    si.StartupInfo = record;
    // Static: the attribute list points into them until the process has been
    // created. Room for a list of two attributes, whose size the platform
    // does not fix.
    static HANDLE handles[3];
    alignas(void *) static unsigned char attributes[256];

    DWORD count = (record.dwFlags & STARTF_USESTDHANDLES) ? list_std_handles(record, handles) : 0;
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes);
    SIZE_T size = sizeof attributes;
    DWORD wanted = (count ? 1 : 0) + (job ? 1 : 0);
    if (wanted == 0 || !InitializeProcThreadAttributeList(list, wanted, 0, &size))
        list = nullptr;
    if (job && !(list && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job,
                                                   nullptr, nullptr))) {
        DWORD error = GetLastError();
        if (list)
            DeleteProcThreadAttributeList(list);
        SetLastError(error);
        return FALSE;
    }
    if (count && !(list && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                                     count * sizeof(HANDLE), nullptr, nullptr))) {
        count = 0;
        si.StartupInfo.dwFlags &= ~STARTF_USESTDHANDLES;
        if (list && !job) {
            DeleteProcThreadAttributeList(list);
            list = nullptr;
        }
    }
    si.lpAttributeList = list;
    si.StartupInfo.cb = list ? sizeof si : sizeof si.StartupInfo;
    if (list)
        flags |= EXTENDED_STARTUPINFO_PRESENT;

    BOOL started = CreateProcessW(application, command_line, nullptr, nullptr, count > 0, flags, nullptr, directory,
                                  &si.StartupInfo, &pi);
    if (list) {
        DWORD error = GetLastError();
        DeleteProcThreadAttributeList(list);
        SetLastError(error);
    }
    return started;
}
