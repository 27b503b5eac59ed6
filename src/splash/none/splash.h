// No splash image: the launcher shows no window of its own while the app
// starts, and waits for the child as any program waits.
#pragma once

#include <windows.h>

static inline void prepare_splash() {}
static inline void schedule_splash(DWORD) {}

static inline DWORD wait_for_process(HANDLE process)
{
    return WaitForSingleObject(process, INFINITE);
}

static inline DWORD wait_for_objects(DWORD count, const HANDLE *objects)
{
    return WaitForMultipleObjects(count, objects, FALSE, INFINITE);
}
