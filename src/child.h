// What the windowed and the console launcher share: the child's paths and
// command line, composed from the launcher's own path and its command-line
// tail, and the wait for the child. Each launcher includes this once, in the
// file of its main procedure.
#pragma once

#include <windows.h>
#include <wchar.h>

// The start-up flag that says hStdOutput holds the monitor to start on, as a
// start from the taskbar sets it; mingw-w64 does not name it.
#ifndef STARTF_HASSHELLDATA
#define STARTF_HASSHELLDATA 0x00000400
#endif

#include "launcher_settings.h"
#include "child_lifetime.h"
#include "splash.h"

// When the settings the launcher reads at start are not sound (a stub whose
// settings resource is damaged).
#define DAMAGED_SETTINGS "The settings stored in this launcher are damaged. Extract the whole package again."

// Static so that the 64 KiB each takes no stack and no room in the file.
static wchar_t dir[32768];
static wchar_t python[32768];
static wchar_t line[32768];

// Fills `dir` with the package directory, `python` with the interpreter's
// path and `line` with
//   "<python>" [<options> ]"<dir>\<script>" <tail>
// or, for a module,
//   "<python>" [<options> ]-m <module> <tail>
// False when the launcher's own path cannot be read or a text would not fit:
// there is then nothing to start (report_refused_line tells the user of a
// line that does not fit, when the build reports failures).
static bool compose_child(const wchar_t *tail)
{
    DWORD n = GetModuleFileNameW(nullptr, dir, 32768);
    if (n == 0 || n >= 32768)
        return false;

    wchar_t *slash = wcsrchr(dir, L'\\');
    if (slash)
        *slash = L'\0';

    // A cut interpreter path or argument list must never be started, nor a
    // line longer than CreateProcessW takes: 32767 characters with the
    // terminator.
    if (compose_python(python, 32768, dir) < 0)
        return false;
    if (compose_line(line, 32767, python, dir, tail ? tail : L"") < 0)
        return false;

    // A bare drive such as "D:" names that drive's current directory, not its
    // root: a package in a drive's root runs in "D:\". The paths above keep
    // "D:" as their directory.
    if (slash && slash > dir && slash[-1] == L':') {
        slash[0] = L'\\';
        slash[1] = L'\0';
    }
    return true;
}

// The child's working directory: the package directory, or none of its own,
// so that it runs where the launcher was started, as a program started
// directly would (a command-line tool works on the caller's files).
static inline const wchar_t *child_directory()
{
    return INHERITS_DIRECTORY ? nullptr : dir;
}

// Waits for the started child as long as it runs and returns its exit code,
// 0 when that cannot be read. What the child started lives on. Closes both of
// the child's handles.
static DWORD wait_for_child(PROCESS_INFORMATION &pi)
{
    CloseHandle(pi.hThread);
    wait_for_process(pi.hProcess);
    untie_child();
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return code;
}
