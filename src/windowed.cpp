// The windowed launcher: no console, and one error box when the interpreter
// cannot be started.
#include "child.h"
#include "error_box.h"
#include "startup_info.h"
#include "app_id.h"
#include "windowed_report.h"
#include "busy_cursor.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int)
{
    if (!read_settings()) {
        show_error(L"" DAMAGED_SETTINGS);
        return 1;
    }
    if (!compose_child(lpCmdLine)) {
        report_refused_line();
        return 1;
    }

    // The child gets no handles, and of the start-up record only what the
    // build forwards and the app's ID.
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    forward_startup_info(si);
    set_app_id(si);
    // The child's environment names the thread that will show the splash;
    // its window is made once the child runs.
    prepare_splash();
    PROCESS_INFORMATION pi;
    if (!start_child(python, line, child_directory(), si, pi)) {
        show_error(start_failure_text(MESSAGE));
        return 1;
    }

    schedule_splash(pi.dwProcessId);
    end_busy_cursor();
    return static_cast<int>(finish_child(pi));
}
