// The end-to-end tests' helpers and their main: see harness.h.
#include "harness.h"
#include "create_process.h"

#include <tlhelp32.h>

#include <cstring>

std::wstring interpreter;
std::wstring script;
std::wstring message;
std::wstring caption;
std::wstring subsystem;
std::wstring busy_cursor;
std::wstring error_report;
std::wstring startup_info;
std::wstring app_id;
std::wstring failure_message;
std::wstring child_lifetime;
std::wstring working_directory;
std::wstring interpreter_options;
std::wstring module;
const std::wstring echo = L"v\x00e4rde \x65e5\x672c %PATH% \xd83d\xde00";

std::wstring launcher_exe;
std::wstring launcher_name;
std::wstring python_exe;
std::wstring root;
std::wstring mapped_drive;
std::wstring settings_dir;

std::wstring read_setting(const wchar_t *name)
{
    std::string bytes;
    if (!read_file(settings_dir + L"\\" + name, bytes)) {
        fwprintf(stderr, L"cannot read setting %ls\n", name);
        ExitProcess(2);
    }
    std::wstring text(bytes.size(), L'\0');
    text.resize(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                    text.data(), static_cast<int>(text.size())));
    return text;
}

// Creates every directory on the way to `path` below `base`.
static void create_parents(const std::wstring &base, const std::wstring &path)
{
    for (size_t at = 0; (at = path.find(L'\\', at)) != std::wstring::npos; ++at)
        CreateDirectoryW((base + L"\\" + path.substr(0, at)).c_str(), nullptr);
}

// The system's text for `error`, its inserts (%1) naming `file`.
std::wstring system_message(DWORD error, const std::wstring &file)
{
    wchar_t text[4096];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 4096,
                             nullptr);
    std::wstring message(text, n);
    message.erase(message.find_last_not_of(L" \r\n") + 1);
    for (size_t at; (at = message.find(L"%1")) != std::wstring::npos;)
        message.replace(at, 2, file);
    return message;
}

std::wstring hex(UINT_PTR v)
{
    wchar_t text[32];
    swprintf(text, 32, L"%llx", static_cast<unsigned long long>(v));
    return text;
}

// A package directory: the launcher, and optionally the stand-in interpreter
// and an empty script. The report goes to the run's own temporary root.
Package make_package_at(const std::wstring &dir, bool with_python, bool with_script)
{
    static int serial;
    Package p;
    p.dir = dir;
    p.exe = p.dir + L"\\" + launcher_name;
    p.report = root + L"\\report " + std::to_wstring(++serial);
    EXPECT_TRUE(CreateDirectoryW(p.dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        << "package " << testing::PrintToString(p.dir);
    EXPECT_TRUE(CopyFileW(launcher_exe.c_str(), p.exe.c_str(), FALSE));
    if (with_python) {
        create_parents(p.dir, interpreter);
        EXPECT_TRUE(CopyFileW(python_exe.c_str(), (p.dir + L"\\" + interpreter).c_str(), FALSE));
    }
    if (with_script) {
        create_parents(p.dir, script);
        HANDLE f = CreateFileW((p.dir + L"\\" + script).c_str(), GENERIC_WRITE, 0,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
    }
    SetEnvironmentVariableW(L"KELVARETH_TEST_REPORT", p.report.c_str());
    return p;
}

std::wstring make_no_program(const std::wstring &dir)
{
    std::wstring python = dir + L"\\" + interpreter;
    create_parents(dir, interpreter);
    EXPECT_TRUE(write_file(python, "this is no program\r\n"));
    return python;
}

Package make_package(const std::wstring &name, bool with_python, bool with_script)
{
    return make_package_at(root + L"\\" + name, with_python, with_script);
}

std::wstring expected_line(const std::wstring &dir, const std::wstring &tail)
{
    std::wstring options = interpreter_options.empty() ? L"" : interpreter_options + L" ";
    std::wstring run = module.empty() ? L"\"" + dir + L"\\" + script + L"\"" : L"-m " + module;
    return L"\"" + dir + L"\\" + interpreter + L"\" " + options + run + L" " + tail;
}

std::wstring expected_directory(const std::wstring &dir, const std::wstring &started_in)
{
    return working_directory == L"inherit" ? started_in : dir;
}

static void note_on_stderr(const std::wstring &text)
{
    fwprintf(stderr, L"%ls\n", text.c_str());
}

BOOL create_process(const std::wstring &exe, std::wstring &raw, const std::wstring &cwd, STARTUPINFOW &si,
                    BOOL inherit, DWORD flags, PROCESS_INFORMATION &pi)
{
    return create_process_retrying(exe, raw, cwd, si, inherit, flags, pi, note_on_stderr);
}

PROCESS_INFORMATION start(const std::wstring &exe, std::wstring raw, const std::wstring &cwd,
                          STARTUPINFOW si, BOOL inherit, DWORD flags)
{
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(create_process(exe, raw, cwd, si, inherit, flags, pi)) << "error " << GetLastError();
    return pi;
}

extern const DWORD timed_out = 0xFFFFFFFF;

bool start_until_ready(const Package &p, const wchar_t *role, const wchar_t *code, PROCESS_INFORMATION &pi,
                       std::wstring &ready, DWORD flags)
{
    ready = root + L"\\" + unique_name(L"ready");
    SetEnvironmentVariableW(L"KELVARETH_TEST_ROLE", role);
    SetEnvironmentVariableW(L"KELVARETH_TEST_READY", ready.c_str());
    SetEnvironmentVariableW(L"KELVARETH_TEST_EXIT", code);
    pi = start(p.exe, L"\"" + p.exe + L"\"", root, {}, FALSE, flags);
    for (int i = 0; i < 300 && GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    return GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Report wait_for_report(const Package &p, DWORD ms)
{
    // The stand-in puts its report in place whole, by a rename. A read that
    // finds nothing, as one did once under Wine just as the report appeared,
    // is tried again, like a report not there yet.
    for (DWORD waited = 0;; waited += 50) {
        Report report = read_report(p);
        if (!report.empty() || waited >= ms)
            return report;
        Sleep(50);
    }
}

struct WindowsOf {
    DWORD pid;
    std::wstring text;
};

BOOL CALLBACK describe_window(HWND hwnd, LPARAM param)
{
    WindowsOf &of = *reinterpret_cast<WindowsOf *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != of.pid)
        return TRUE;
    wchar_t text[4096];
    GetWindowTextW(hwnd, text, 4096);
    of.text += L"\n  window \"" + std::wstring(text) + L"\"";
    // A message box's text is its static control 0xFFFF.
    if (HWND body = GetDlgItem(hwnd, 0xFFFF)) {
        GetWindowTextW(body, text, 4096);
        of.text += L": \"" + std::wstring(text) + L"\"";
    }
    return TRUE;
}

// When the process `pid` was created; 0 when that cannot be read.
ULONGLONG creation_time(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    FILETIME created = {}, exited, kernel, user;
    if (process) {
        GetProcessTimes(process, &created, &exited, &kernel, &user);
        CloseHandle(process);
    }
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// What a process that does not end shows: its windows' captions and texts,
// and its children, whether they still run. A process older than it whose
// parent had the same ID is not its child.
std::wstring describe_stuck(DWORD pid)
{
    ULONGLONG born = creation_time(pid);
    WindowsOf of = {pid, L""};
    EnumWindows(describe_window, reinterpret_cast<LPARAM>(&of));
    std::wstring text = of.text.empty() ? L"\n  no window" : of.text;
    bool any_child = false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != pid || entry.th32ProcessID == pid ||
            creation_time(entry.th32ProcessID) < born)
            continue;
        any_child = true;
        HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
        bool running = child && WaitForSingleObject(child, 0) == WAIT_TIMEOUT;
        if (child)
            CloseHandle(child);
        text += L"\n  child " + std::to_wstring(entry.th32ProcessID) + L" " + entry.szExeFile +
                (running ? L": still running" : L": ended");
    }
    if (snapshot != INVALID_HANDLE_VALUE)
        CloseHandle(snapshot);
    return any_child ? text : text + L"\n  no child process";
}

// Waits for a started process and returns its exit code; one that does not
// end in time is a failure, said with what it shows, and is terminated.
DWORD finish(PROCESS_INFORMATION &pi, DWORD ms)
{
    if (!pi.hProcess)
        return timed_out;
    DWORD code = timed_out;
    if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
    } else {
        ADD_FAILURE() << "process did not end within " << ms << " ms:"
                      << describe_stuck(pi.dwProcessId);
        TerminateProcess(pi.hProcess, timed_out);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

DWORD run(const std::wstring &exe, const std::wstring &raw, STARTUPINFOW si, BOOL inherit)
{
    PROCESS_INFORMATION pi = start(exe, raw, root, si, inherit);
    return finish(pi);
}

// The stand-in interpreter's report; empty when it never ran.
Report read_report(const Package &p)
{
    Report report;
    std::string bytes;
    if (!read_file(p.report, bytes))
        return report;
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    for (size_t at = 0; at < text.size();) {
        std::wstring record(text.data() + at);
        at += record.size() + 1;
        size_t eq = record.find(L'=');
        report[record.substr(0, eq)] = record.substr(eq + 1);
    }
    return report;
}

HANDLE make_marker()
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    std::wstring path = root + L"\\marker-handle.txt";
    HANDLE marker = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    SetEnvironmentVariableW(L"KELVARETH_TEST_HANDLE", hex(reinterpret_cast<UINT_PTR>(marker)).c_str());
    return marker;
}

bool shows_marker(Report &report)
{
    return report[L"handle"].find(L"marker-handle.txt") != std::wstring::npos;
}

Report run_stand_in(const Package &p, STARTUPINFOW si)
{
    std::wstring python = p.dir + L"\\" + interpreter;
    EXPECT_EQ(run(python, L"\"" + python + L"\"", si, TRUE), 0u);
    Report report = read_report(p);
    DeleteFileW(p.report.c_str());
    return report;
}

void Launcher::SetUp()
{
    SetEnvironmentVariableW(L"KELVARETH_TEST_ECHO", echo.c_str());
    SetEnvironmentVariableW(L"KELVARETH_TEST_EXIT", nullptr);
    SetEnvironmentVariableW(L"KELVARETH_TEST_HANDLE", nullptr);
    SetEnvironmentVariableW(L"KELVARETH_TEST_ROLE", nullptr);
    SetEnvironmentVariableW(L"KELVARETH_TEST_STDERR", nullptr);
    SetEnvironmentVariableW(L"KELVARETH_TEST_BREAKAWAY", nullptr);
    SetEnvironmentVariableW(L"KELVARETH_TEST_HEARTBEAT", nullptr);
}

std::wstring unique_name(const std::wstring &base)
{
    static int serial;
    return base + L" " + std::to_wstring(++serial);
}


// Usage, for both test programs:
//   TEST LAUNCHER_EXE FAKE_PYTHON_EXE SETTINGS_DIR [DRIVE] [gtest flags]
//
// SETTINGS_DIR holds the launcher's build-time settings, one UTF-8 file each:
// interpreter, script, message, caption, subsystem, busy_cursor, error_report,
// startup_info, app_id, failure_message, child_lifetime, working_directory,
// interpreter_options and module; and, for the version resource,
// version_info, product, description, company, copyright, version and name.
// DRIVE, such as "K:", is a drive letter mapped to an empty directory that the
// tests may fill. Without it the drive-root case is skipped.
int wmain(int argc, wchar_t **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4 && argc != 5) {
        fwprintf(stderr, L"usage: TEST LAUNCHER_EXE FAKE_PYTHON_EXE SETTINGS_DIR [DRIVE] [gtest flags]\n");
        return 2;
    }
    launcher_exe = full_path(argv[1]);
    python_exe = full_path(argv[2]);
    settings_dir = full_path(argv[3]);
    // Packages hold the launcher under the name it was built with, whatever
    // the file given is called (the test kit stores it under a plain one).
    launcher_name = read_setting(L"name") + L".exe";
    interpreter = read_setting(L"interpreter");
    script = read_setting(L"script");
    message = read_setting(L"message");
    caption = read_setting(L"caption");
    subsystem = read_setting(L"subsystem");
    busy_cursor = read_setting(L"busy_cursor");
    error_report = read_setting(L"error_report");
    startup_info = read_setting(L"startup_info");
    app_id = read_setting(L"app_id");
    failure_message = read_setting(L"failure_message");
    child_lifetime = read_setting(L"child_lifetime");
    working_directory = read_setting(L"working_directory");
    interpreter_options = read_setting(L"interpreter_options");
    module = read_setting(L"module");
    if (argc == 5)
        mapped_drive = argv[4];

    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    root = full_path(std::wstring(temp) + L"kelvareth-test-" + std::to_wstring(GetCurrentProcessId()));
    remove_tree(root);
    CreateDirectoryW(root.c_str(), nullptr);

    int status = RUN_ALL_TESTS();
    remove_tree(root);
    return status;
}

