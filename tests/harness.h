// Helpers shared by the launcher's end-to-end tests: throw-away package
// directories holding the launcher and a stand-in interpreter, starting and
// waiting for processes, and reading what the stand-in reports.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "files_and_text.h"

#include <map>
#include <string>

// The launcher's build-time settings, as given.
extern std::wstring interpreter;
extern std::wstring script;
extern std::wstring message;
extern std::wstring caption;
extern std::wstring subsystem;      // windows or console
extern std::wstring busy_cursor;
extern std::wstring error_report;   // brief or full
extern std::wstring startup_info;   // none or forward
extern std::wstring app_id;         // empty for none
extern std::wstring failure_message;
extern std::wstring child_lifetime; // independent or tied
extern std::wstring working_directory;   // package or inherit
extern std::wstring interpreter_options; // empty for none
extern std::wstring module;              // empty: the script runs
// Where the settings are, one file each, and one of them.
extern std::wstring settings_dir;
std::wstring read_setting(const wchar_t *name);
// A text the stand-in copies from the environment into its report.
extern const std::wstring echo;

extern std::wstring launcher_exe;
extern std::wstring launcher_name;
extern std::wstring python_exe;
// The run's own temporary directory; packages and reports go below it.
extern std::wstring root;
extern std::wstring mapped_drive;

std::wstring hex(UINT_PTR v);
// The system's text for `error`, without its closing line break; its inserts
// (%1) naming `file`.
std::wstring system_message(DWORD error, const std::wstring &file);
// Puts a file that is no program where the interpreter of the package in
// `dir` belongs; returns its path.
std::wstring make_no_program(const std::wstring &dir);
std::wstring unique_name(const std::wstring &base);

using Report = std::map<std::wstring, std::wstring>;

struct Package {
    std::wstring dir;
    std::wstring exe;
    std::wstring report;
};

Package make_package_at(const std::wstring &dir, bool with_python = true, bool with_script = true);
Package make_package(const std::wstring &name, bool with_python = true, bool with_script = true);
std::wstring expected_line(const std::wstring &dir, const std::wstring &tail);
// The child's working directory, for a package in `dir` whose launcher was
// started in `started_in`.
std::wstring expected_directory(const std::wstring &dir, const std::wstring &started_in);

// CreateProcessW, for the tests' own starts: tried once more when Wine fails
// it with an internal error (1359).
BOOL create_process(const std::wstring &exe, std::wstring &raw, const std::wstring &cwd, STARTUPINFOW &si,
                    BOOL inherit, DWORD flags, PROCESS_INFORMATION &pi);
PROCESS_INFORMATION start(const std::wstring &exe, std::wstring raw, const std::wstring &cwd,
                          STARTUPINFOW si = {}, BOOL inherit = FALSE, DWORD flags = 0);
extern const DWORD timed_out;
DWORD finish(PROCESS_INFORMATION &pi, DWORD ms = 30000);
DWORD run(const std::wstring &exe, const std::wstring &raw, STARTUPINFOW si = {}, BOOL inherit = FALSE);

// Waits for the stand-in of `p` to have written its report and returns it;
// empty when it has not within `ms`.
Report wait_for_report(const Package &p, DWORD ms = 30000);

// Starts the launcher of `p` with the stand-in in `role`, to end with `code`,
// and waits until the stand-in has created the file `ready` it is given.
// False, with the launcher still started, when it never does.
bool start_until_ready(const Package &p, const wchar_t *role, const wchar_t *code, PROCESS_INFORMATION &pi,
                       std::wstring &ready, DWORD flags = 0);

Report read_report(const Package &p);

// An inheritable handle to a marker file; the stand-in reports the file's
// path when the handle has reached it.
HANDLE make_marker();
bool shows_marker(Report &report);
// The stand-in of `p` started directly, with inheritance and `si`: its report
// shows what the child of the launcher should, or must not, see.
Report run_stand_in(const Package &p, STARTUPINFOW si);

// Runs the launcher of `p` on `raw` and returns its exit code in `code` and
// what it reported of a failed start: the text of its box, dismissed, or its
// line on standard error without the line break; empty when it reported
// nothing. Each variant's tests define it.
std::wstring run_reporting(const Package &p, const std::wstring &raw, DWORD &code);

// Clears what a test before may have left in the stand-in's environment.
class Launcher : public testing::Test {
protected:
    void SetUp() override;
};
