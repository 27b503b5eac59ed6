// Hands the "app starting" cursor to the child: Windows ends a process's start
// feedback at its first GetMessageW, so the busy cursor then shows only while
// the child itself starts.
#pragma once

#include <windows.h>

static inline void end_busy_cursor()
{
    // GetMessageW only after a successful post, so that it finds that message
    // and can never block. It takes that message alone: any other, such as
    // the app's WM_CLOSE for the splash, stays for the splash's wait.
    MSG msg;
    if (PostMessageW(nullptr, WM_APP, 0, 0))
        GetMessageW(&msg, reinterpret_cast<HWND>(-1), WM_APP, WM_APP);
}
