// Runs the test suites a manifest lists, one after another, and says how it
// went: which suite runs, n of N, every failure as it happens (each suite's
// own brief output), and at the end one line, "N passed, N failed, N
// skipped", counting test cases. Each suite writes a JUnit XML report to the
// results folder, beside a summary naming Windows and the machine. The same
// runner serves ctest in a build tree and the test kit on Windows itself.
//
//   suite_runner MANIFEST [--only NAME] [--results DIR] [--drive X:]
//                [--time-limit SECONDS] [--elevated] [--pause]
//                [--pause-if-double-clicked SCRIPT] [--no-pause]
//
// MANIFEST: one suite a line, its fields separated by tabs:
//   NAME  MACHINE  CONSOLE  PROGRAM  [ARG...]
// MACHINE is x64 or arm64: the machine of the launcher under test. An ARM64
// suite is skipped, saying why, on a machine other than ARM64, whose x64
// emulation runs the x64 suites as well. "x64,elevated" is a suite whose
// launcher asks to run elevated: Windows starts it only for a process that
// is elevated already, so it runs only with --elevated, from an
// administrator's console, and is skipped otherwise, saying why. CONSOLE is
// "own" for a suite that needs a console of its own (its tests send Ctrl+C to
// every process on their console, which must not reach the command prompt
// that started the runner), else "shared". In PROGRAM
// and ARGs, {kit} stands for the manifest's folder; an ARG {drive} for the
// drive letter mapped for the session, and is left out when there is none.
//
// --drive X: uses that drive, mapped already to an empty folder, instead of
// mapping one with DefineDosDeviceW (which Wine answers, but with a drive that
// does not work). --pause waits for a key at the end, for a window that a
// double-click opened; --pause-if-double-clicked SCRIPT does so only when the
// command line of the cmd.exe that runs SCRIPT, which SCRIPT puts in
// KELVARETH_KIT_COMMAND_LINE, is the one Explorer gives a double-clicked
// file; --no-pause overrides both. Either waits only when standard input is
// a console. Ctrl+Break, or closing the
// window, stops the run, cleaning up; Ctrl+C belongs to the suites, whose
// tests send it.
#include "create_process.h"
#include "files_and_text.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Suite {
    std::wstring name, machine, console, program;
    bool elevated = false;
    std::vector<std::wstring> args;
};

struct Counts {
    unsigned passed = 0, failed = 0, skipped = 0;
};

// What a stop in the middle must clean up.
HANDLE running_job;
std::wstring temp_root;
std::wstring mapped_drive, mapped_target;

// Writes UTF-8 bytes to standard output: as wide characters to a console.
void write_out(const std::string &bytes)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode, written;
    if (GetConsoleMode(out, &mode)) {
        std::wstring text = from_utf8(bytes);
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

void say(const std::wstring &text)
{
    write_out(utf8(text) + "\r\n");
}

// Passes on the whole lines that the pipe holds now, keeping a line's start
// in `pending`: never a read that could wait.
void relay(HANDLE pipe, std::string &pending)
{
    pending += drain(pipe);
    size_t end = pending.rfind('\n');
    if (end == std::string::npos)
        return;
    write_out(pending.substr(0, end + 1));
    pending.erase(0, end + 1);
}

// One argument as the C runtime's parser reads it back.
std::wstring quote(const std::wstring &arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

std::wstring replace_all(std::wstring text, const std::wstring &from, const std::wstring &to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::vector<Suite> read_manifest(const std::wstring &path, const std::wstring &kit)
{
    std::vector<Suite> suites;
    std::string bytes;
    if (!read_file(path, bytes))
        return suites;
    std::wstring text = from_utf8(bytes);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(L'\n', at);
        std::wstring line = text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        at = end == std::wstring::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        if (line.empty() || line[0] == L'#')
            continue;
        std::vector<std::wstring> fields;
        for (size_t from = 0;;) {
            size_t tab = line.find(L'\t', from);
            fields.push_back(replace_all(line.substr(from, tab == std::wstring::npos ? tab : tab - from), L"{kit}", kit));
            if (tab == std::wstring::npos)
                break;
            from = tab + 1;
        }
        if (fields.size() < 4)
            continue;
        Suite s;
        s.name = fields[0];
        s.machine = fields[1];
        size_t comma = s.machine.find(L',');
        s.elevated = comma != std::wstring::npos && s.machine.substr(comma + 1) == L"elevated";
        s.machine = s.machine.substr(0, comma);
        s.console = fields[2];
        s.program = full_path(fields[3]);
        s.args.assign(fields.begin() + 4, fields.end());
        suites.push_back(s);
    }
    return suites;
}

// The machine this Windows runs on: x64 or arm64 (whose x64 emulation runs
// this runner).
std::wstring native_machine()
{
    using IsWow64Process2_t = BOOL(WINAPI *)(HANDLE, USHORT *, USHORT *);
    auto is_wow64_process2 = reinterpret_cast<IsWow64Process2_t>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
    USHORT process = 0, native = 0;
    if (is_wow64_process2 && is_wow64_process2(GetCurrentProcess(), &process, &native))
        return native == IMAGE_FILE_MACHINE_ARM64 ? L"arm64" : native == IMAGE_FILE_MACHINE_AMD64 ? L"x64" : L"other";
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64   ? L"arm64"
           : info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? L"x64"
                                                                          : L"other";
}

std::wstring registry_text(const wchar_t *name)
{
    wchar_t value[256];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name, RRF_RT_REG_SZ,
                     nullptr, value, &size) != ERROR_SUCCESS)
        return L"";
    return value;
}

// "Windows 10 Pro 22H2, version 10.0 build 19045.3803"; under Wine, its own
// version too.
std::wstring windows_version()
{
    using RtlGetVersion_t = LONG(WINAPI *)(OSVERSIONINFOW *);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtl_get_version =
        reinterpret_cast<RtlGetVersion_t>(reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW v = {};
    v.dwOSVersionInfoSize = sizeof v;
    if (rtl_get_version)
        rtl_get_version(&v);
    DWORD ubr = 0, size = sizeof ubr;
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"UBR", RRF_RT_REG_DWORD,
                 nullptr, &ubr, &size);
    std::wstring text = registry_text(L"ProductName");
    std::wstring display = registry_text(L"DisplayVersion");
    if (!display.empty())
        text += L" " + display;
    text += L", version " + std::to_wstring(v.dwMajorVersion) + L"." + std::to_wstring(v.dwMinorVersion) +
            L" build " + std::to_wstring(v.dwBuildNumber) + (ubr ? L"." + std::to_wstring(ubr) : L"");
    using wine_get_version_t = const char *(CDECL *)();
    auto wine_get_version =
        reinterpret_cast<wine_get_version_t>(reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")));
    if (wine_get_version)
        text += L", under Wine " + from_utf8(wine_get_version());
    return text;
}

BOOL create_process(const std::wstring &program, const std::wstring &line, const std::wstring &cwd, DWORD flags,
                    STARTUPINFOW &si, BOOL inherit, PROCESS_INFORMATION &pi)
{
    return create_process_retrying(program, line, cwd, si, inherit, flags, pi, say);
}

std::wstring command_line(const Suite &s, const std::wstring &drive, const std::vector<std::wstring> &extra)
{
    std::wstring line = quote(s.program);
    for (const std::wstring &arg : s.args) {
        if (arg == L"{drive}" && drive.empty())
            continue;
        line += L" " + quote(arg == L"{drive}" ? drive : arg);
    }
    for (const std::wstring &arg : extra)
        line += L" " + quote(arg);
    return line;
}

// The suite's test cases, as --gtest_list_tests names them; its output goes
// to a file, read once the program has ended, never a pipe that a process
// left behind could hold open.
unsigned count_tests(const Suite &s, const std::wstring &drive, DWORD limit_ms)
{
    std::wstring listing = temp_root + L"\\listing.txt";
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE out = CreateFileW(listing.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi;
    BOOL started = create_process(s.program, command_line(s, drive, {L"--gtest_list_tests"}), temp_root, 0, si, TRUE, pi);
    CloseHandle(out);
    if (!started)
        return 0;
    if (WaitForSingleObject(pi.hProcess, limit_ms < 60000 ? limit_ms : 60000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string bytes;
    read_file(listing, bytes);
    DeleteFileW(listing.c_str());
    // A test case is a line that begins with two blanks under its suite's.
    unsigned count = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        if (bytes.compare(at, 2, "  ") == 0 && end > at + 2 && bytes[at + 2] != ' ')
            ++count;
        at = end + 1;
    }
    return count;
}

// The counts of a GoogleTest XML report: each <testcase> passed, failed (it
// holds a <failure>) or skipped (result="skipped").
bool read_report(const std::wstring &path, Counts &counts)
{
    std::string xml;
    if (!read_file(path, xml) || xml.find("</testsuites>") == std::string::npos)
        return false;
    for (size_t at = 0; (at = xml.find("<testcase ", at)) != std::string::npos;) {
        size_t head_end = xml.find('>', at);
        if (head_end == std::string::npos)
            break;
        std::string head = xml.substr(at, head_end - at);
        size_t end = head_end;
        if (xml[head_end - 1] != '/') // not <testcase .../>: its body runs to </testcase>
            end = xml.find("</testcase>", head_end);
        std::string body = end == std::string::npos ? "" : xml.substr(head_end, end - head_end);
        if (body.find("<failure") != std::string::npos)
            ++counts.failed;
        else if (head.find("result=\"skipped\"") != std::string::npos)
            ++counts.skipped;
        else
            ++counts.passed;
        at = head_end;
    }
    return true;
}

std::wstring counts_text(const Counts &c)
{
    return std::to_wstring(c.passed) + L" passed, " + std::to_wstring(c.failed) + L" failed, " +
           std::to_wstring(c.skipped) + L" skipped";
}

// A file name for the suite's report: letters, digits, '-' and '_' alone, so
// that the program's narrow-character file functions take it in any locale.
std::wstring report_name(const std::wstring &suite)
{
    std::wstring name;
    for (wchar_t c : suite)
        name += (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ? c : L'-';
    return name + L".xml";
}

// How a suite that did not report is counted: all its tests as failed, or
// one failure when it has none to count.
std::wstring as_failed(unsigned listed)
{
    return listed ? L": its tests (" + std::to_wstring(listed) + L") count as failed" : L": counted as one failure";
}

// Runs one suite in a job of its own, which ends whatever the suite left
// behind (a box, a process) when it is done or when it runs out of time.
Counts run_suite(const Suite &s, const std::wstring &drive, const std::wstring &results, DWORD limit_ms,
                 unsigned listed, std::wstring &note)
{
    Counts counts;
    std::wstring report = report_name(s.name);
    DeleteFileW((results + L"\\" + report).c_str());

    // A suite that needs a console of its own gets one, kept minimized, and
    // what it writes comes through a pipe, passed on line by line as it
    // comes; any other shares the runner's console.
    bool own_console = s.console == L"own";
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE output = nullptr, suite_output = nullptr;
    if (own_console && !CreatePipe(&output, &suite_output, &inheritable, 0)) {
        note = L"no pipe for its output: error " + std::to_wstring(GetLastError());
        counts.failed = listed ? listed : 1;
        return counts;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (own_console) {
        SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_SHOWMINNOACTIVE;
        si.hStdOutput = suite_output;
        si.hStdError = suite_output;
    }
    // Its processes may leave it only when they ask to (a test that must see
    // the launcher in no job of the runner's).
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (job)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    PROCESS_INFORMATION pi;
    // The report's path is relative to the results folder, the suite's
    // working directory: the folder's own path may hold any character.
    BOOL started = create_process(s.program,
                                  command_line(s, drive, {L"--gtest_brief=1", L"--gtest_output=xml:" + report}),
                                  results, CREATE_SUSPENDED | (own_console ? CREATE_NEW_CONSOLE : 0), si,
                                  own_console, pi);
    if (suite_output)
        CloseHandle(suite_output);
    if (!started) {
        note = L"could not be started: error " + std::to_wstring(GetLastError());
        counts.failed = listed ? listed : 1;
        if (output)
            CloseHandle(output);
        CloseHandle(job);
        return counts;
    }
    if (job && AssignProcessToJobObject(job, pi.hProcess))
        running_job = job;
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    std::string pending;
    bool ended = false;
    for (DWORD waited = 0; !ended && waited < limit_ms; waited += 100) {
        ended = WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0;
        if (output)
            relay(output, pending);
    }
    DWORD code = 1;
    if (ended)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    running_job = nullptr;
    if (job) {
        TerminateJobObject(job, 1);
        CloseHandle(job);
    }
    CloseHandle(pi.hProcess);
    if (output) {
        relay(output, pending);
        if (!pending.empty())
            write_out(pending + "\r\n");
        CloseHandle(output);
    }

    if (!ended) {
        note = L"stopped after its time limit of " + std::to_wstring(limit_ms / 1000) + L" s" + as_failed(listed);
        counts.failed = listed ? listed : 1;
        return counts;
    }
    if (!read_report(results + L"\\" + report, counts)) {
        note = L"ended with " + std::to_wstring(code) + L" and wrote no report" + as_failed(listed);
        counts.failed = listed ? listed : 1;
        return counts;
    }
    if (code != 0 && counts.failed == 0) {
        note = L"ended with " + std::to_wstring(code) + L" although no test failed: counted as one failure";
        counts.failed = 1;
    }
    return counts;
}

bool drive_works(const std::wstring &drive)
{
    std::wstring probe = drive + L"\\kelvareth-kit-probe.txt";
    HANDLE f = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(f);
    DeleteFileW(probe.c_str());
    return true;
}

// Maps a free drive letter to an empty folder for the session; empty, with
// the reason in `why`, when none can be.
std::wstring map_drive(std::wstring &why)
{
    mapped_target = temp_root + L"\\drive";
    CreateDirectoryW(mapped_target.c_str(), nullptr);
    DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
        if (used & (1u << (letter - L'A')))
            continue;
        std::wstring drive = std::wstring(1, letter) + L":";
        if (!DefineDosDeviceW(0, drive.c_str(), mapped_target.c_str())) {
            why = L"mapping " + drive + L" failed: error " + std::to_wstring(GetLastError());
            return L"";
        }
        if (!drive_works(drive)) {
            DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive.c_str(), mapped_target.c_str());
            why = L"the drive " + drive + L" was mapped but does not work (Wine: give --drive)";
            return L"";
        }
        mapped_drive = drive;
        return drive;
    }
    why = L"no drive letter is free";
    return L"";
}

void clean_up()
{
    if (running_job)
        TerminateJobObject(running_job, 1);
    if (!mapped_drive.empty())
        DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, mapped_drive.c_str(), mapped_target.c_str());
    mapped_drive.clear();
    if (!temp_root.empty())
        remove_tree(temp_root);
}

// Ctrl+C is the suites' own: their tests send it to the whole console.
BOOL WINAPI on_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT)
        return TRUE;
    say(L"stopped: cleaning up");
    clean_up();
    ExitProcess(3);
}

std::wstring environment(const wchar_t *name)
{
    wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(name, value, 32768);
    return n && n < 32768 ? std::wstring(value, n) : std::wstring();
}

// Explorer runs a double-clicked .cmd file as
//   C:\Windows\system32\cmd.exe /c ""<its full path>" "
// A script's or a remote shell's "cmd /c run-tests.cmd" is no double-click,
// nor any other line: no one may be there to press a key.
bool started_by_explorer(const std::wstring &line, const std::wstring &script)
{
    std::wstring tail = L" /c \"\"" + script + L"\" \"";
    return line.size() > tail.size() &&
           CompareStringOrdinal(line.c_str() + line.size() - tail.size(), static_cast<int>(tail.size()), tail.c_str(),
                                static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

void wait_for_key()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(in, &mode))
        return;
    say(L"Press any key to close this window.");
    FlushConsoleInputBuffer(in);
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0)
            return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    std::wstring manifest, only, results, drive;
    DWORD limit_s = 600; // at most a day
    bool pause = false, usage = false, elevated = false;
    for (int i = 1; i < argc && !usage; ++i) {
        std::wstring arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == L"--only" && has_value)
            only = argv[++i];
        else if (arg == L"--results" && has_value)
            results = full_path(argv[++i]);
        else if (arg == L"--drive" && has_value)
            drive = argv[++i];
        else if (arg == L"--time-limit" && has_value)
            usage = (limit_s = wcstoul(argv[++i], nullptr, 10)) == 0 || limit_s > 86400;
        else if (arg == L"--elevated")
            elevated = true;
        else if (arg == L"--pause")
            pause = true;
        else if (arg == L"--pause-if-double-clicked" && has_value)
            pause = started_by_explorer(environment(L"KELVARETH_KIT_COMMAND_LINE"), argv[++i]);
        else if (arg == L"--no-pause")
            pause = false;
        else if (manifest.empty() && arg.rfind(L"--", 0) != 0)
            manifest = full_path(arg);
        else
            usage = true;
    }
    if (usage || manifest.empty()) {
        fwprintf(stderr, L"usage: suite_runner MANIFEST [--only NAME] [--results DIR] [--drive X:] "
                         L"[--time-limit SECONDS (1 to 86400)] [--elevated] [--pause] [--pause-if-double-clicked SCRIPT] "
                         L"[--no-pause]\n");
        return 2;
    }
    std::wstring kit = manifest.substr(0, manifest.rfind(L'\\'));
    std::vector<Suite> suites = read_manifest(manifest, kit);
    if (!only.empty()) {
        std::vector<Suite> chosen;
        for (const Suite &s : suites)
            if (s.name == only)
                chosen.push_back(s);
        suites = chosen;
    }
    if (suites.empty()) {
        fwprintf(stderr, L"no suite to run in %ls\n", manifest.c_str());
        return 2;
    }
    if (results.empty())
        results = kit + L"\\results";
    CreateDirectoryW(results.c_str(), nullptr);
    DWORD limit_ms = limit_s * 1000;

    // The suites' temporary packages and files go below a folder of the
    // run's own, removed at the end, also when the run is stopped.
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    temp_root = full_path(std::wstring(temp) + L"kelvareth-kit-" + std::to_wstring(GetCurrentProcessId()));
    remove_tree(temp_root);
    CreateDirectoryW(temp_root.c_str(), nullptr);
    SetEnvironmentVariableW(L"TMP", temp_root.c_str());
    SetEnvironmentVariableW(L"TEMP", temp_root.c_str());
    SetConsoleCtrlHandler(on_console_event, TRUE);

    std::wstring machine = native_machine();
    std::wstring summary = L"Windows: " + windows_version() + L"\r\nMachine: " + machine + L"\r\n";
    say(summary.substr(0, summary.size() - 2));
    std::wstring why_no_drive;
    if (drive.empty())
        drive = map_drive(why_no_drive);
    summary += L"Drive for the drive-root case: " + (drive.empty() ? L"none, " + why_no_drive : drive) + L"\r\n\r\n";
    if (drive.empty())
        say(L"No drive for the drive-root case, which is skipped: " + why_no_drive);

    Counts total;
    for (size_t i = 0; i < suites.size(); ++i) {
        const Suite &s = suites[i];
        say(L"[" + std::to_wstring(i + 1) + L"/" + std::to_wstring(suites.size()) + L"] " + s.name);
        ULONGLONG began = GetTickCount64();
        unsigned listed = count_tests(s, drive, limit_ms);
        Counts counts;
        std::wstring note;
        if (s.machine == L"arm64" && machine != L"arm64") {
            counts.skipped = listed;
            note = L"skipped: the launcher is for " + s.machine + L", and this machine is " + machine;
        } else if (s.elevated && !elevated) {
            counts.skipped = listed;
            note = L"skipped: its launcher asks to run elevated; run it from an administrator's console with "
                   L"--elevated";
        } else {
            counts = run_suite(s, drive, results, limit_ms, listed, note);
        }
        wchar_t seconds[32];
        swprintf(seconds, 32, L" (%.1f s)", (GetTickCount64() - began) / 1000.0);
        std::wstring line = s.name + L": " + counts_text(counts) + (note.empty() ? L"" : L"; " + note) + seconds;
        say(L"    " + line);
        summary += line + L"\r\n";
        total.passed += counts.passed;
        total.failed += counts.failed;
        total.skipped += counts.skipped;
    }

    summary += L"\r\n" + counts_text(total) + L"\r\n";
    write_file(results + L"\\summary.txt", utf8(summary));

    clean_up();
    say(L"");
    say(L"Results: " + results);
    say(counts_text(total));
    if (pause)
        wait_for_key();
    return total.failed == 0 ? 0 : 1;
}
