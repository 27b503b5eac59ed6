// The console launcher: the child shares the console and gets exactly the
// launcher's three standard handles; a failure is reported on standard error,
// never in a window.
#include "child.h"
#include "startup_info.h"
#include "app_id.h"
#include "console_report.h"

// Ctrl+C and Ctrl+Break are the child's to handle: the launcher outlives them
// and relays whatever exit code the child ends with. A handler of its own,
// unlike SetConsoleCtrlHandler(nullptr, TRUE), is not inherited by the child.
// So is a log-off, which reaches only a console program run by a service or
// a scheduled task, for any user's log-off: not the launcher's end.
// Closing the console and shutting down end the launcher at once, as any
// console program, and leave the child to its own event.
static BOOL WINAPI outlive_break(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_LOGOFF_EVENT)
        return TRUE;
    untie_child();
    return FALSE;
}

// Makes `si` hand the launcher's standard handles to the child, whatever they
// are, as the only handles it inherits. A hot key or a monitor travels in the
// same fields: with either, the child inherits no handle, and the system
// gives it the console's standard handles, or copies the launcher's handle
// values, as for any console program started without STARTF_USESTDHANDLES.
static void hand_over_std_handles(STARTUPINFOW &si)
{
    if (si.dwFlags & (STARTF_USEHOTKEY | STARTF_HASSHELLDATA))
        return;
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
}

int console_main(const wchar_t *tail)
{
    if (!read_settings()) {
        report_damaged_settings();
        return 1;
    }
    if (!compose_child(tail)) {
        report_refused_line();
        return 1;
    }

    SetConsoleCtrlHandler(outlive_break, TRUE);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    forward_startup_info(si);
    set_app_id(si);
    hand_over_std_handles(si);
    // A launcher started without a console (detached) starts the child
    // without one too: the system would give a console program of its own a
    // new console window. A console without a window is shared as any other.
    DWORD on_console;
    DWORD flags = GetConsoleProcessList(&on_console, 1) ? 0 : DETACHED_PROCESS;
    PROCESS_INFORMATION pi;
    if (!create_child(python, line, flags, child_directory(), si, pi)) {
        report_start_failure();
        return 1;
    }
    return static_cast<int>(wait_for_child(pi));
}
