// Hands the "app starting" cursor to the child: Windows ends a process's start
// feedback at its first GetMessageW, so the busy cursor then shows only while
// the child itself starts.
#pragma once

#include <windows.h>

static inline void end_busy_cursor()
{
    // GetMessageW only after a successful post, so that it finds that message
    // and can never block; a message for a window of the launcher's that came
    // first (the app's WM_CLOSE to its splash) is handed on, not lost.
    MSG msg;
    if (!PostMessageW(nullptr, WM_NULL, 0, 0))
        return;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0 && (msg.hwnd || msg.message != WM_NULL))
        DispatchMessageW(&msg);
}
