// What only the console launcher does: it hands the child exactly its three
// standard handles and nothing else, outlives Ctrl+C and Ctrl+Break while the
// child decides, and reports a missing interpreter on standard error.
//
// Ctrl+C needs a console: run this program under a pseudo-terminal.
#include "harness.h"

#include <string>
#include <vector>

namespace {

// What one of the launcher's standard handles is.
enum class End { Pipe, File, Nul, Console, Missing, Invalid, SameAsOutput };

// One standard handle as the launcher gets it, and the test's side of it.
struct StdEnd {
    HANDLE launcher = nullptr; // passed to the launcher
    HANDLE ours = nullptr;     // the pipe's other end, if any
    std::wstring file;         // the file, if any
    bool console = false;
    COORD from = {}; // where the console's cursor stood
};

SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};

// `input`: what to put in front of the launcher's standard input.
StdEnd make_end(End kind, bool reading, const std::string &input, const std::wstring &name)
{
    StdEnd e;
    switch (kind) {
    case End::Pipe: {
        HANDLE read, write;
        EXPECT_TRUE(CreatePipe(&read, &write, &inheritable, 0));
        e.launcher = reading ? read : write;
        e.ours = reading ? write : read;
        SetHandleInformation(e.ours, HANDLE_FLAG_INHERIT, 0);
        if (reading) {
            DWORD written;
            WriteFile(e.ours, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
            CloseHandle(e.ours); // the child then reads to the end
            e.ours = nullptr;
        }
        break;
    }
    case End::File:
        e.file = root + L"\\" + unique_name(name);
        if (reading) {
            EXPECT_TRUE(write_file(e.file, input));
        }
        e.launcher = CreateFileW(e.file.c_str(), reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                 reading ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(e.launcher, INVALID_HANDLE_VALUE);
        break;
    case End::Nul:
        e.launcher = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(e.launcher, INVALID_HANDLE_VALUE);
        break;
    case End::Console: {
        e.launcher = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(e.launcher, INVALID_HANDLE_VALUE) << "no console";
        CONSOLE_SCREEN_BUFFER_INFO info;
        EXPECT_TRUE(GetConsoleScreenBufferInfo(e.launcher, &info));
        e.console = true;
        e.from = info.dwCursorPosition;
        break;
    }
    case End::Missing:
        break;
    case End::Invalid:
        e.launcher = INVALID_HANDLE_VALUE;
        break;
    case End::SameAsOutput:
        break; // filled in by the caller
    }
    return e;
}

// What an output end received; from a console, the text it shows from where
// the cursor stood, without the blanks that fill its last line.
std::string received(const StdEnd &e)
{
    if (e.console) {
        HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        std::wstring text(1024, L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), e.from, &got);
        CloseHandle(screen);
        text.resize(got);
        text.erase(text.find_last_not_of(L' ') + 1);
        return utf8(text);
    }
    if (e.ours)
        return drain(e.ours);
    std::string bytes;
    if (!e.file.empty())
        read_file(e.file, bytes);
    return bytes;
}

// Closes the launcher's side, so that a file can be read back.
void release(StdEnd &e)
{
    if (e.launcher && e.launcher != INVALID_HANDLE_VALUE)
        CloseHandle(e.launcher);
    e.launcher = nullptr;
}

void close_end(StdEnd &e)
{
    release(e);
    if (e.ours)
        CloseHandle(e.ours);
    e.ours = nullptr;
}

} // namespace

std::wstring run_reporting(const Package &p, const std::wstring &raw, DWORD &code)
{
    // A file, which takes a line of any length without a reader.
    StdEnd err = make_end(End::File, false, "", L"stderr");
    STARTUPINFOW si = {};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = err.launcher;
    PROCESS_INFORMATION pi = start(p.exe, raw, root, si, TRUE);
    release(err);
    code = finish(pi);
    std::string bytes = received(err);
    close_end(err);
    if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
        bytes.resize(bytes.size() - 2);
    return from_utf8(bytes);
}

namespace {

// ---- standard handles ----

struct HandleCase {
    const char *name;
    End in, out, err;
};

void PrintTo(const HandleCase &c, std::ostream *os) { *os << c.name; }

class StdHandles : public Launcher, public testing::WithParamInterface<HandleCase> {};

// The stand-in copies its input to its output and its error, each behind its
// own prefix: what arrives shows that each handle reached the right place.
// Started directly with the same handles, it shows what the child must see.
TEST_P(StdHandles, ReachTheChildAsIfStartedDirectly)
{
    const HandleCase &c = GetParam();
    Package p = make_package(unique_name(L"std handles"));
    SetEnvironmentVariableW(L"KELVARETH_TEST_ROLE", L"echo");
    const std::string input = "line one\r\nzw\xc3\xb6lf \xe6\x97\xa5\xe6\x9c\xac\r\n";
    std::string given = c.in == End::Pipe || c.in == End::File ? input : "";
    bool out_kept = c.out == End::Pipe || c.out == End::File;
    bool err_kept = c.err == End::Pipe || c.err == End::File;

    Report reports[2];
    for (int through_launcher = 0; through_launcher < 2; ++through_launcher) {
        StdEnd in = make_end(c.in, true, input, L"stdin");
        StdEnd out = make_end(c.out, false, "", L"stdout");
        StdEnd err = c.err == End::SameAsOutput ? out : make_end(c.err, false, "", L"stderr");

        STARTUPINFOW si = {};
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in.launcher;
        si.hStdOutput = out.launcher;
        si.hStdError = err.launcher;
        std::wstring exe = through_launcher ? p.exe : p.dir + L"\\" + interpreter;
        EXPECT_EQ(run(exe, L"\"" + exe + L"\" x", si, TRUE), 0u);
        release(in);
        release(out);
        if (c.err != End::SameAsOutput)
            release(err);

        reports[through_launcher] = read_report(p);
        DeleteFileW(p.report.c_str());
        ASSERT_FALSE(reports[through_launcher].empty()) << "the interpreter did not run";
        if (c.err == End::SameAsOutput) {
            EXPECT_EQ(received(out), "out:" + given + "err:" + given);
        } else if (out_kept) {
            EXPECT_EQ(received(out), "out:" + given);
        }
        if (err_kept) {
            EXPECT_EQ(received(err), "err:" + given);
        }
        close_end(in);
        close_end(out);
        if (c.err != End::SameAsOutput)
            close_end(err);
    }

    Report &direct = reports[0], &launched = reports[1];
    EXPECT_EQ(launched[L"cmdline"], expected_line(p.dir, L"x"));
    for (const wchar_t *key : {L"stdin", L"stdout", L"stderr", L"std_types"})
        EXPECT_EQ(launched[key], direct[key]) << testing::PrintToString(std::wstring(key));
    if (c.in == End::Nul) {
        EXPECT_EQ(launched[L"std_types"], L"2 2 2 ") << "NUL is a character device";
    }
}

const HandleCase handle_cases[] = {
    {"Pipes", End::Pipe, End::Pipe, End::Pipe},
    {"Files", End::File, End::File, End::File},
    {"NulDevice", End::Nul, End::Nul, End::Nul},
    {"ErrorToOutput", End::Pipe, End::Pipe, End::SameAsOutput},
    {"MissingAndInvalid", End::Missing, End::Invalid, End::Pipe},
    {"AllMissing", End::Missing, End::Missing, End::Missing},
};

INSTANTIATE_TEST_SUITE_P(Cases, StdHandles, testing::ValuesIn(handle_cases),
                         [](const testing::TestParamInfo<HandleCase> &info) { return std::string(info.param.name); });

TEST_F(Launcher, PassesOnlyItsStandardHandles)
{
    Package p = make_package(unique_name(L"marker"));

    HANDLE marker = make_marker();
    ASSERT_NE(marker, INVALID_HANDLE_VALUE);
    StdEnd out = make_end(End::Pipe, false, "", L"stdout");
    STARTUPINFOW si = {};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out.launcher;

    // Started directly, the stand-in sees the marker: the report can tell an
    // inherited handle when it is there.
    Report direct = run_stand_in(p, si);
    EXPECT_TRUE(shows_marker(direct)) << "detector cannot see the handle";

    EXPECT_EQ(run(p.exe, L"\"" + p.exe + L"\"", si, TRUE), 0u);
    CloseHandle(marker);

    Report r = read_report(p);
    ASSERT_FALSE(r.empty()) << "the interpreter did not run";
    EXPECT_FALSE(shows_marker(r)) << "handle inherited";
    EXPECT_EQ(r[L"stdout"], hex(reinterpret_cast<UINT_PTR>(out.launcher)));
    EXPECT_EQ(r[L"std_types"].substr(2, 2), L"3 ") << "standard output is not the pipe";
    close_end(out);
}

// ---- the console itself ----

struct ConsoleCase {
    const char *name;
    DWORD flags; // how the launcher, or the stand-in directly, is started
};

void PrintTo(const ConsoleCase &c, std::ostream *os) { *os << c.name; }

class OwnConsole : public Launcher, public testing::WithParamInterface<ConsoleCase> {};

// The child has a console, and a console window, exactly when the
// interpreter started directly in the same way has: a detached launcher
// must not give it a new console window.
TEST_P(OwnConsole, IsTheOneTheInterpreterStartedDirectlyGets)
{
    const ConsoleCase &c = GetParam();
    Package p = make_package(unique_name(L"console"));
    Report reports[2];
    for (int through_launcher = 0; through_launcher < 2; ++through_launcher) {
        std::wstring exe = through_launcher ? p.exe : p.dir + L"\\" + interpreter;
        std::wstring raw = L"\"" + exe + L"\"";
        STARTUPINFOW si = {};
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(create_process(exe, raw, root, si, FALSE, c.flags, pi)) << "error " << GetLastError();
        EXPECT_EQ(finish(pi), 0u);
        reports[through_launcher] = read_report(p);
        DeleteFileW(p.report.c_str());
        ASSERT_FALSE(reports[through_launcher].empty()) << "the interpreter did not run";
    }
    Report &direct = reports[0], &launched = reports[1];
    if (c.flags == DETACHED_PROCESS) {
        EXPECT_EQ(direct[L"console"], L"no") << "detector cannot tell a missing console";
    }
    EXPECT_EQ(launched[L"console"], direct[L"console"]);
    EXPECT_EQ(launched[L"console_window"], direct[L"console_window"]);
}

const ConsoleCase console_cases[] = {
    {"SharedConsole", 0},
    {"ConsoleWithoutWindow", CREATE_NO_WINDOW},
    {"Detached", DETACHED_PROCESS},
};

INSTANTIATE_TEST_SUITE_P(Starts, OwnConsole, testing::ValuesIn(console_cases),
                         [](const testing::TestParamInfo<ConsoleCase> &info) { return std::string(info.param.name); });

// ---- Ctrl+C and Ctrl+Break ----

BOOL WINAPI outlive_break(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Ctrl+Break is left untried: Wine 8 refuses to generate it (error 6), for any
// process group. The launcher answers it exactly as it answers Ctrl+C.
TEST_F(Launcher, CtrlCReachesTheChildAndTheLauncherRelaysItsExitCode)
{
    DWORD mode;
    ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) || GetConsoleWindow())
        << "no console: run this test under a pseudo-terminal";
    // The event goes to every process on the console, this one included.
    SetConsoleCtrlHandler(outlive_break, TRUE);

    Package p = make_package(unique_name(L"break"));
    PROCESS_INFORMATION pi;
    std::wstring ready;
    ASSERT_TRUE(start_until_ready(p, L"break", L"42", pi, ready)) << "the child never got ready";
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();

    EXPECT_EQ(finish(pi), 42u) << "the launcher did not relay the child's exit code";
    EXPECT_EQ(read_report(p)[L"break"], L"ctrl-c");
    SetConsoleCtrlHandler(outlive_break, FALSE);
}

// ---- the close of the console, and a killed launcher's caller ----

// Closing the console and shutting down: the console host sends the event to
// one process at a time, and may send it to the launcher first. The launcher
// ends at once and leaves the app, tied or not, to its own event. A log-off,
// which reaches only a console program run by a service, for any user's
// log-off, is the app's to answer: the launcher waits on and relays its code.
// Sent here as the system sends them, through the routine it runs in a new
// thread of the process; Wine cannot close a console with processes on it,
// nor log off.
TEST_F(Launcher, ClosingTheConsoleEndsTheLauncherAtOnceAndLeavesTheAppToItsOwnEvent)
{
    auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    ASSERT_NE(routine, nullptr) << "the system's console event routine was not found";
    for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_SHUTDOWN_EVENT, CTRL_LOGOFF_EVENT}) {
        SCOPED_TRACE(event);
        bool ends = event != CTRL_LOGOFF_EVENT;
        Package p = make_package(unique_name(L"closed"));
        PROCESS_INFORMATION pi;
        std::wstring ready;
        ASSERT_TRUE(start_until_ready(p, L"spawn-hold", L"5", pi, ready)) << "the app never got ready";
        Report r = read_report(p);
        HANDLE app = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(r[L"pid"]));
        ASSERT_NE(app, nullptr);
        HANDLE thread = CreateRemoteThread(pi.hProcess, nullptr, 0, routine, reinterpret_cast<void *>(
                                           static_cast<DWORD_PTR>(event)), 0, nullptr);
        EXPECT_NE(thread, nullptr) << "error " << GetLastError();
        if (thread)
            CloseHandle(thread);
        if (ends) {
            EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0) << "the launcher held on to the event";
        } else {
            EXPECT_EQ(WaitForSingleObject(pi.hProcess, 1000), static_cast<DWORD>(WAIT_TIMEOUT))
                << "the launcher ended at a log-off";
        }
        // The app is still there after the launcher, to answer its own event.
        EXPECT_EQ(WaitForSingleObject(app, 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "the app was ended";
        DeleteFileW(ready.c_str());
        EXPECT_EQ(WaitForSingleObject(app, 30000), WAIT_OBJECT_0);
        DWORD code = finish(pi);
        if (!ends) {
            EXPECT_EQ(code, 5u) << "the launcher did not relay the app's code after a log-off";
        }
        TerminateProcess(app, 0);
        CloseHandle(app);
        HANDLE grandchild = OpenProcess(PROCESS_TERMINATE, FALSE, std::stoul(r[L"grandchild"]));
        if (grandchild) {
            TerminateProcess(grandchild, 0);
            CloseHandle(grandchild);
        }
    }
}

// A caller that reads the console launcher's output waits for its end. When
// it kills a tied launcher, the end comes within two seconds, though the app
// started a child of its own that holds the app's standard error.
TEST_F(Launcher, ACallerThatKillsATiedLauncherGetsTheEndOfItsOutput)
{
    if (child_lifetime != L"tied")
        GTEST_SKIP() << "an independent app runs on, and its output with it";
    Package p = make_package(unique_name(L"killed caller"));
    HANDLE read_end, write_end;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    StdEnd in = make_end(End::Nul, true, "", L"stdin");
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.launcher;
    si.hStdOutput = write_end;
    si.hStdError = write_end;

    std::wstring ready = root + L"\\" + unique_name(L"ready");
    SetEnvironmentVariableW(L"KELVARETH_TEST_ROLE", L"spawn-holding-hold");
    SetEnvironmentVariableW(L"KELVARETH_TEST_READY", ready.c_str());
    BOOL in_job = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
    PROCESS_INFORMATION pi = start(p.exe, L"\"" + p.exe + L"\"", root, si, TRUE,
                                   in_job ? CREATE_BREAKAWAY_FROM_JOB : 0);
    CloseHandle(write_end);
    release(in);
    for (int i = 0; i < 300 && GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    ASSERT_NE(GetFileAttributesW(ready.c_str()), INVALID_FILE_ATTRIBUTES) << "the app never got ready";
    Report r = read_report(p);
    ASSERT_FALSE(r[L"grandchild"].empty()) << "the app's own child was not started";

    // Read on a thread of its own, so that the wait for the end is bounded.
    HANDLE reader = CreateThread(nullptr, 0, [](void *end) -> DWORD {
        char buffer[256];
        DWORD got;
        while (ReadFile(end, buffer, sizeof buffer, &got, nullptr) && got)
            ;
        return 0;
    }, read_end, 0, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(WaitForSingleObject(reader, 2000), WAIT_OBJECT_0) << "no end of the output 2 s after the kill";

    // Whatever still runs is ended, which ends the read too.
    for (const wchar_t *key : {L"pid", L"grandchild"}) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, std::stoul(r[key]));
        if (h) {
            TerminateProcess(h, 0);
            CloseHandle(h);
        }
    }
    WaitForSingleObject(reader, 30000);
    CloseHandle(reader);
    CloseHandle(read_end);
    DeleteFileW(ready.c_str());
    finish(pi);
}

// ---- a missing interpreter ----

class MissingInterpreter : public Launcher, public testing::WithParamInterface<End> {};

// One line on standard error, exit status 1, and no window: a message box
// would keep the launcher from ending until someone dismissed it.
TEST_P(MissingInterpreter, IsReportedOnStandardError)
{
    Package p = make_package(unique_name(L"no python"), false);
    StdEnd err = make_end(GetParam(), false, "", L"stderr");
    STARTUPINFOW si = {};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = err.launcher;

    EXPECT_EQ(run(p.exe, L"\"" + p.exe + L"\" a", si, TRUE), 1u);
    release(err);
    if (GetParam() == End::Console) {
        EXPECT_EQ(received(err), utf8(message)) << "a line break moves on and shows no character";
    } else if (GetParam() != End::Missing) {
        EXPECT_EQ(received(err), utf8(message) + "\r\n");
    }
    close_end(err);
}

INSTANTIATE_TEST_SUITE_P(To, MissingInterpreter, testing::Values(End::Pipe, End::File, End::Console, End::Missing),
                         [](const testing::TestParamInfo<End> &info) {
                             return std::string(info.param == End::Pipe      ? "Pipe"
                                                : info.param == End::File    ? "File"
                                                : info.param == End::Console ? "Console"
                                                                             : "Nothing");
                         });

// A file where the interpreter belongs that is no program: under Wine,
// CreateProcessW fails with error 193. With the full report the line names
// the file, the system's reason and its number, never the missing file.
TEST_F(Launcher, NamesTheCauseWhenTheInterpreterIsNoProgram)
{
    Package p = make_package(unique_name(L"no program"), false);
    std::wstring python = make_no_program(p.dir);
    StdEnd err = make_end(End::Pipe, false, "", L"stderr");
    STARTUPINFOW si = {};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = err.launcher;

    EXPECT_EQ(run(p.exe, L"\"" + p.exe + L"\" a", si, TRUE), 1u);
    release(err);
    if (error_report == L"full") {
        EXPECT_EQ(received(err), utf8(python + L" could not be started.\r\n" + system_message(193, python) +
                                      L" (error 193)\r\n"));
    } else {
        EXPECT_EQ(received(err), utf8(message) + "\r\n");
    }
    close_end(err);
}

} // namespace
