// The launcher's one kind of window: an error box.
#pragma once

#include <windows.h>

#include "launcher_settings.h"

// Shows `text` in an error box, where someone can see it. A launcher run on a
// window station that is not visible (under a service, or in a scheduled
// task run whether the user is logged on or not) shows none: no one could
// close it, and the launcher would never end.
static void show_error(const wchar_t *text)
{
    USEROBJECTFLAGS station;
    DWORD size;
    if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &station, sizeof station, &size) &&
        !(station.dwFlags & WSF_VISIBLE))
        return;
    MessageBoxW(nullptr, text, CAPTION, MB_ICONERROR);
}
