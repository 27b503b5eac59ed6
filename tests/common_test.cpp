// The launcher's behaviour that the windowed and the console variant share:
// the child's command line, working directory, image and environment, its
// exit status, a package in a drive's root and a command line that does not
// fit. Linked into both variants' test programs.
#include "harness.h"

#include <string>
#include <vector>

namespace {

struct LineCase {
    const char *name;
    std::wstring dir;  // package directory name
    std::wstring raw;  // the launcher's raw command line; {exe} stands for its path
    std::wstring tail; // what must follow the script path; {exe} as above
};

std::wstring expand(std::wstring text, const std::wstring &exe)
{
    for (size_t at; (at = text.find(L"{exe}")) != std::wstring::npos;)
        text.replace(at, 5, exe);
    return text;
}

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class ChildLine : public Launcher, public testing::WithParamInterface<LineCase> {};

TEST_P(ChildLine, IsComposedToTheCharacter)
{
    const LineCase &c = GetParam();
    Package p = make_package(unique_name(c.dir));

    EXPECT_EQ(run(p.exe, expand(c.raw, p.exe)), 0u);

    Report r = read_report(p);
    ASSERT_FALSE(r.empty()) << "the interpreter did not run";
    EXPECT_EQ(r[L"cmdline"], expected_line(p.dir, expand(c.tail, p.exe)));
    EXPECT_EQ(r[L"image"], p.dir + L"\\" + interpreter);
    // Started from another directory: the child runs in the package
    // directory, or in that one.
    EXPECT_EQ(r[L"cwd"], expected_directory(p.dir, root)) << "launched from " << testing::PrintToString(root);
    EXPECT_EQ(r[L"echo"], echo);
}

const LineCase line_cases[] = {
    {"NoArguments", L"plain", L"\"{exe}\"", L""},
    {"QuotedArgument", L"plain", L"\"{exe}\" --x \"a b\"", L"--x \"a b\""},
    {"BlanksInDirectory", L"with  blanks in it", L"\"{exe}\" --x \"a b\"", L"--x \"a b\""},
    {"PercentSigns", L"100% %PATH% %ls %n", L"\"{exe}\" %ls %s %d %n %% %PATH%", L"%ls %s %d %n %% %PATH%"},
    {"NonLatinDirectory", L"\x00dcn\x00efc\x00f8" L"d\x00e9 \x041f\x0430\x043a\x0435\x0442 \x65e5\x672c \xd834\xdd1e",
     L"\"{exe}\" \x041f\x0440\x0438\x0432\x0435\x0442 \x4e16\x754c", L"\x041f\x0440\x0438\x0432\x0435\x0442 \x4e16\x754c"},
    {"QuotesAndBackslashes", L"plain", L"\"{exe}\"\t\t-- C:\\dir\\ \\\"q\\\" \"\\\\server\\share\\\\\" \"",
     L"-- C:\\dir\\ \\\"q\\\" \"\\\\server\\share\\\\\" \""},
    {"SurrogatesAndControlCodes", L"plain", L"\"{exe}\" \xd83d\xde00 \xd834\xdd1e \xdc00 a\tb\x01" L"c  ",
     L"\xd83d\xde00 \xd834\xdd1e \xdc00 a\tb\x01" L"c  "},
    {"LeadingBlankMakesNameThePartOfTail", L"plain", L" \"{exe}\" x", L"\"{exe}\" x"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChildLine, testing::ValuesIn(line_cases),
                         [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });
// ---- exit status ----

class ExitCode : public Launcher, public testing::WithParamInterface<DWORD> {};

TEST_P(ExitCode, IsRelayedUnchanged)
{
    Package p = make_package(unique_name(L"exit"));
    SetEnvironmentVariableW(L"KELVARETH_TEST_EXIT", std::to_wstring(GetParam()).c_str());
    EXPECT_EQ(run(p.exe, L"\"" + p.exe + L"\" x"), GetParam());
    EXPECT_FALSE(read_report(p).empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCode, testing::Values(0u, 3u, 0xE0000001u));

TEST_F(Launcher, StartsTheInterpreterWithoutTheScript)
{
    Package p = make_package(unique_name(L"no script"), true, false);
    SetEnvironmentVariableW(L"KELVARETH_TEST_EXIT", L"2");
    EXPECT_EQ(run(p.exe, L"\"" + p.exe + L"\" a"), 2u);
    EXPECT_EQ(read_report(p)[L"cmdline"], expected_line(p.dir, L"a"));
}

// Also when tied: once the app has ended by itself, the launcher's end no
// longer ends what the app started.
TEST_F(Launcher, EndsWithTheChildAndLeavesItsChildRunning)
{
    Package p = make_package(unique_name(L"grandchild"));
    SetEnvironmentVariableW(L"KELVARETH_TEST_ROLE", L"spawn");
    SetEnvironmentVariableW(L"KELVARETH_TEST_EXIT", L"7");

    EXPECT_EQ(run(p.exe, L"\"" + p.exe + L"\""), 7u);

    Report r = read_report(p);
    ASSERT_FALSE(r[L"grandchild"].empty()) << "the grandchild was not started";
    HANDLE grandchild = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(r[L"grandchild"]));
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(WaitForSingleObject(grandchild, 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "the grandchild was ended";
    TerminateProcess(grandchild, 0);
    CloseHandle(grandchild);
}

// ---- the app's life and the launcher's ----

bool in_a_job(HANDLE process)
{
    BOOL in_job = FALSE;
    EXPECT_TRUE(IsProcessInJob(process, nullptr, &in_job)) << "error " << GetLastError();
    return in_job;
}

// The app, and the child it started, of a launcher started by the test with
// the stand-in in `role`, out of any job the test runs in (the suite runner's
// lets it), so that a job the app is in is the launcher's.
struct Running {
    PROCESS_INFORMATION launcher = {};
    HANDLE app = nullptr;
    HANDLE grandchild = nullptr;
    std::wstring ready;
    bool outside_any_job = false;
    Report report;

    ~Running()
    {
        DeleteFileW(ready.c_str());
        for (HANDLE h : {app, grandchild}) {
            if (h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT)
                TerminateProcess(h, 0);
            if (h)
                CloseHandle(h);
        }
        if (launcher.hProcess && WaitForSingleObject(launcher.hProcess, 0) == WAIT_TIMEOUT)
            finish(launcher);
    }
};

void start_running(const Package &p, const wchar_t *role, Running &running)
{
    DWORD flags = in_a_job(GetCurrentProcess()) ? CREATE_BREAKAWAY_FROM_JOB : 0;
    ASSERT_TRUE(start_until_ready(p, role, L"0", running.launcher, running.ready, flags)) << "the app never got ready";
    running.outside_any_job = !in_a_job(running.launcher.hProcess);
    running.report = read_report(p);
    ASSERT_FALSE(running.report[L"grandchild"].empty()) << "the app's own child was not started";
    running.app = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(running.report[L"pid"]));
    running.grandchild = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE,
                                     std::stoul(running.report[L"grandchild"]));
    ASSERT_NE(running.app, nullptr);
    ASSERT_NE(running.grandchild, nullptr);
    EXPECT_TRUE(running.outside_any_job) << "the launcher could not be started out of the test's job";
}

bool ends_within(HANDLE process, DWORD ms)
{
    return WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
}

// The launcher is ended from outside while the app runs, as Task Manager or
// a caller's time-out ends it. A tied app ends with it within two seconds,
// and so does what the app started, though it holds the app's standard
// error; an independent app and its child run on.
TEST_F(Launcher, WhenTheLauncherIsKilledTheAppAndItsChildrenEndOnlyWhenTied)
{
    bool tied = child_lifetime == L"tied";
    Package p = make_package(unique_name(L"killed"));
    Running running;
    ASSERT_NO_FATAL_FAILURE(start_running(p, L"spawn-holding-hold", running));

    ASSERT_TRUE(TerminateProcess(running.launcher.hProcess, 9));
    EXPECT_EQ(finish(running.launcher), 9u);
    EXPECT_EQ(ends_within(running.app, 2000), tied) << (tied ? "the app outlived the launcher" : "the app ended");
    EXPECT_EQ(ends_within(running.grandchild, tied ? 2000 : 0), tied)
        << (tied ? "the app's child outlived the launcher" : "the app's child ended");
    if (running.outside_any_job) {
        EXPECT_EQ(running.report[L"in_job"], tied ? L"yes" : L"no");
    }
}

// A child the app starts to outlive it whatever happens (an updater) asks to
// break away from any job: it runs on, in no job, when the launcher is killed.
TEST_F(Launcher, AChildThatBreaksAwayOutlivesAKilledLauncher)
{
    Package p = make_package(unique_name(L"breakaway"));
    SetEnvironmentVariableW(L"KELVARETH_TEST_BREAKAWAY", L"1");
    Running running;
    ASSERT_NO_FATAL_FAILURE(start_running(p, L"spawn-hold", running));

    ASSERT_TRUE(TerminateProcess(running.launcher.hProcess, 9));
    EXPECT_EQ(finish(running.launcher), 9u);
    EXPECT_EQ(ends_within(running.app, 2000), child_lifetime == L"tied");
    EXPECT_FALSE(ends_within(running.grandchild, 0)) << "the app's child that broke away was ended";
    if (running.outside_any_job) {
        EXPECT_FALSE(in_a_job(running.grandchild)) << "the app's child that broke away is in a job";
    }
}

// A caller may run the launcher in a job of its own that ends its processes
// with it and lets none break away: the app still starts, and its code comes
// back.
TEST_F(Launcher, RunsInACallersJob)
{
    Package p = make_package(unique_name(L"callers job"));
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    SetEnvironmentVariableW(L"KELVARETH_TEST_EXIT", L"23");

    std::wstring raw = L"\"" + p.exe + L"\" job";
    STARTUPINFOW si = {};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(create_process(p.exe, raw, root, si, FALSE, CREATE_SUSPENDED, pi)) << "error " << GetLastError();
    EXPECT_TRUE(AssignProcessToJobObject(job, pi.hProcess)) << "error " << GetLastError();
    ResumeThread(pi.hThread);
    EXPECT_EQ(finish(pi), 23u);
    CloseHandle(job);

    Report r = read_report(p);
    ASSERT_FALSE(r.empty()) << "the interpreter did not run";
    EXPECT_EQ(r[L"cmdline"], expected_line(p.dir, L"job"));
    EXPECT_EQ(r[L"in_job"], L"yes");
}

// ---- a package in a drive's root ----
// Its directory is the drive's root, not the bare drive; a child that
// inherits the launcher's directory runs where the launcher was started.

TEST_F(Launcher, RunsAPackageInADriveRootInThatRoot)
{
    if (mapped_drive.empty())
        GTEST_SKIP() << "no drive letter was mapped for the run";
    std::wstring drive = mapped_drive;
    std::wstring top = drive + L"\\";
    Package p = make_package_at(drive);
    ASSERT_TRUE(CreateDirectoryW((top + L"sub").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);

    // From a subdirectory of the same drive, the bare "K:" would mean K:\sub.
    PROCESS_INFORMATION pi = start(p.exe, L"\"" + p.exe + L"\" root", top + L"sub");
    EXPECT_EQ(finish(pi), 0u);

    Report r = read_report(p);
    remove_tree(drive, true); // the drive stays, empty, for the next run

    ASSERT_FALSE(r.empty()) << "the interpreter did not run";
    EXPECT_EQ(r[L"cmdline"], expected_line(drive, L"root"));
    EXPECT_EQ(r[L"image"], drive + L"\\" + interpreter);
    EXPECT_EQ(r[L"cwd"], expected_directory(top, top + L"sub"));
}

// ---- a command line that does not fit ----

struct LengthCase {
    const char *name;
    size_t line; // characters the child's command line needs, without the terminator
    bool started;
};

void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.name; }

class LongLine : public Launcher, public testing::WithParamInterface<LengthCase> {};

// Refused in silence, or with the full report as a start that failed for it:
// "The filename or extension is too long" (error 206).
TEST_P(LongLine, IsForwardedWholeOrNotAtAll)
{
    const LengthCase &c = GetParam();
    Package p = make_package(unique_name(L"long"));
    std::wstring tail(c.line - expected_line(p.dir, L"").size(), L'a');
    tail.back() = L'z';

    DWORD code = 0;
    std::wstring reported = run_reporting(p, L"\"" + p.exe + L"\" " + tail, code);
    EXPECT_EQ(code, c.started ? 0u : 1u);

    Report r = read_report(p);
    if (!c.started) {
        EXPECT_TRUE(r.empty()) << "a command line the platform cannot take was started";
        std::wstring python = p.dir + L"\\" + interpreter;
        std::wstring expected = error_report == L"full" ? python + L" could not be started.\r\n" +
                                                              system_message(ERROR_FILENAME_EXCED_RANGE, python) +
                                                              L" (error 206)"
                                                        : L"";
        EXPECT_EQ(reported, expected);
        return;
    }
    EXPECT_EQ(reported, L"");
    ASSERT_FALSE(r.empty()) << "the interpreter did not run";
    EXPECT_EQ(r[L"cmdline"].size(), c.line);
    EXPECT_EQ(r[L"cmdline"], expected_line(p.dir, tail));
}

const LengthCase length_cases[] = {
    {"LongestTheChildCanTake", 32766, true},
    {"OneMoreThanCreateProcessTakes", 32767, false},
    {"OneMoreThanTheBufferHolds", 32768, false},
    {"FarMoreThanTheBufferHolds", 32800, false},
};

INSTANTIATE_TEST_SUITE_P(Lengths, LongLine, testing::ValuesIn(length_cases),
                         [](const testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.name); });


} // namespace

namespace {

// ---- the start-up record ----

// What the test's own starter puts in the launcher's start-up record.
struct RecordCase {
    const char *name;
    DWORD flags;
    WORD show;
    DWORD x, y, xsize, ysize, xcount, ycount, fill;
    const wchar_t *title;
    UINT_PTR std_input, std_output; // a hot key, a monitor
    bool runtime_files;             // lpReserved2: a C runtime's table of inherited files
};

void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

const DWORD hot_key_or_monitor = STARTF_USEHOTKEY | 0x400;

const RecordCase record_cases[] = {
    {"Maximized", STARTF_USESHOWWINDOW, SW_SHOWMAXIMIZED, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, false},
    {"MinimizedNoActive", STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK, SW_SHOWMINNOACTIVE, 0, 0, 0, 0, 0, 0, 0,
     nullptr, 0, 0, false},
    {"PositionAndSize", STARTF_USEPOSITION | STARTF_USESIZE | STARTF_FORCEONFEEDBACK, 0, 120, 80, 640, 480, 0, 0, 0,
     nullptr, 0, 0, false},
    {"CountsFillAndTitle", STARTF_USECOUNTCHARS | STARTF_USEFILLATTRIBUTE, 0, 0, 0, 0, 0, 100, 40, 0x1F,
     L"A console title \x65e5\x672c", 0, 0, false},
    {"LinkName", STARTF_TITLEISLINKNAME, 0, 0, 0, 0, 0, 0, 0, 0,
     L"C:\\Users\\Public\\Desktop\\Kelvareth \x65e5\x672c.lnk", 0, 0, false},
    {"AppIdPinningAndSource", STARTF_TITLEISAPPID | STARTF_PREVENTPINNING | STARTF_UNTRUSTEDSOURCE, 0, 0, 0, 0, 0, 0, 0,
     0, L"Shortcut.Given.Id", 0, 0, false},
    {"HotKey", STARTF_USEHOTKEY | STARTF_USESHOWWINDOW, SW_SHOWNORMAL, 0, 0, 0, 0, 0, 0, 0, nullptr, 0x0641, 0, false},
    {"Monitor", 0x400, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0x10001, false},
    {"FullScreenAndRuntimeFiles", STARTF_RUNFULLSCREEN, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, true},
};

class StartupRecord : public Launcher, public testing::WithParamInterface<RecordCase> {};

// What reaches the child, compared with the stand-in started directly: with
// `none`, what a zeroed record gives it; with `forward`, what the given
// record gives it, but for the flags, the standard handles and the runtime's
// file table. Wine carries flags, show state, position, size, counts, fill
// and title, not a hot key or a monitor.
TEST_P(StartupRecord, ReachesTheChildAsBuilt)
{
    const RecordCase &c = GetParam();
    Package p = make_package(unique_name(L"record"));
    STARTUPINFOW given = {};
    given.dwFlags = c.flags;
    given.wShowWindow = c.show;
    given.dwX = c.x;
    given.dwY = c.y;
    given.dwXSize = c.xsize;
    given.dwYSize = c.ysize;
    given.dwXCountChars = c.xcount;
    given.dwYCountChars = c.ycount;
    given.dwFillAttribute = c.fill;
    std::wstring title = c.title ? c.title : L"";
    given.lpTitle = c.title ? title.data() : nullptr;
    given.hStdInput = reinterpret_cast<HANDLE>(c.std_input);
    given.hStdOutput = reinterpret_cast<HANDLE>(c.std_output);
    // No file inherited: a count of 0.
    static BYTE no_files[4] = {};
    if (c.runtime_files) {
        given.cbReserved2 = sizeof no_files;
        given.lpReserved2 = no_files;
    }

    Report direct = run_stand_in(p, given);
    Report zeroed = run_stand_in(p, STARTUPINFOW{});
    if (c.runtime_files) {
        EXPECT_EQ(direct[L"reserved2"], L"4") << "detector cannot see the runtime's file table";
    }

    EXPECT_EQ(run(p.exe, L"\"" + p.exe + L"\"", given), 0u);
    Report r = read_report(p);
    ASSERT_FALSE(r.empty()) << "the interpreter did not run";

    bool forward = startup_info == L"forward";
    Report &expected = forward ? direct : zeroed;
    DWORD flags = forward ? c.flags & ~STARTF_RUNFULLSCREEN : 0;
    std::wstring expected_title = expected[L"title"];
    if (!app_id.empty() && !(flags & (STARTF_TITLEISLINKNAME | STARTF_TITLEISAPPID))) {
        flags |= STARTF_TITLEISAPPID;
        expected_title = app_id;
    }
    // The standard-handle fields carry the hot key and the monitor, or
    // standard handles: the console's, or the windowed child's report pipe.
    bool console = subsystem == L"console";
    if (console ? !(flags & hot_key_or_monitor) : error_report == L"full")
        flags |= STARTF_USESTDHANDLES;
    if (!console && error_report == L"full")
        flags &= ~hot_key_or_monitor;

    EXPECT_EQ(r[L"flags"], hex(flags));
    for (const wchar_t *key : {L"show", L"position", L"size", L"counts", L"fill"})
        EXPECT_EQ(r[key], expected[key]) << testing::PrintToString(std::wstring(key));
    EXPECT_EQ(r[L"title"], expected_title);
    EXPECT_EQ(r[L"reserved2"], L"0") << "the runtime's file table was passed on";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupRecord, testing::ValuesIn(record_cases),
                         [](const testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

} // namespace

// ---- settings read from the launcher's own resource ----

namespace {

// A settings resource as the stamping tool writes it: "KLVS", format, count,
// then per field its number, its length, its text, a 0 and padding to four
// bytes; `count` as given, whatever the fields.
struct Field {
    DWORD number;
    std::wstring text;
};

std::string settings_blob(const std::vector<Field> &fields, WORD format = 1, const char *magic = "KLVS",
                          int count = -1)
{
    std::string blob(magic, 4);
    WORD head[2] = {format, static_cast<WORD>(count < 0 ? fields.size() : count)};
    blob.append(reinterpret_cast<const char *>(head), sizeof head);
    for (const Field &f : fields) {
        DWORD lengths[2] = {f.number, static_cast<DWORD>(f.text.size())};
        blob.append(reinterpret_cast<const char *>(lengths), sizeof lengths);
        blob.append(reinterpret_cast<const char *>(f.text.c_str()), 2 * (f.text.size() + 1));
        blob.append((4 - blob.size() % 4) % 4, '\0');
    }
    return blob;
}

// Replaces the settings resource of the launcher at `exe` with `blob`.
bool put_settings(const std::wstring &exe, const std::string &blob)
{
    HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
    if (!update)
        return false;
    if (!UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                         const_cast<char *>(blob.data()), static_cast<DWORD>(blob.size()))) {
        EndUpdateResourceW(update, TRUE);
        return false;
    }
    return EndUpdateResourceW(update, FALSE);
}

bool reads_settings()
{
    std::string setting;
    return read_file(settings_dir + L"\\settings", setting) && setting == "resource";
}

struct DamagedCase {
    const char *name;
    std::string blob;
};

void PrintTo(const DamagedCase &c, std::ostream *os) { *os << c.name; }

class DamagedSettings : public Launcher, public testing::WithParamInterface<DamagedCase> {};

const std::wstring damaged =
    L"The settings stored in this launcher are damaged. Extract the whole package again.";

// Never trusted, never half used: the launcher refuses to start, in a box
// with its compiled-in caption or on its standard error.
TEST_P(DamagedSettings, AreRefused)
{
    if (!reads_settings())
        GTEST_SKIP() << "the settings are compiled in";
    Package p = make_package(unique_name(L"damaged"));
    ASSERT_TRUE(put_settings(p.exe, GetParam().blob)) << GetLastError();
    DWORD code = 0;
    const std::wstring stamped_caption = caption;
    caption = read_setting(L"compiled_caption");
    EXPECT_EQ(run_reporting(p, L"\"" + p.exe + L"\"", code), damaged);
    caption = stamped_caption;
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(read_report(p).empty()) << "the interpreter was started";
}

std::string cut(std::string blob, size_t bytes)
{
    blob.resize(blob.size() - bytes);
    return blob;
}

std::string poke(std::string blob, size_t at, char byte)
{
    blob[at] = byte;
    return blob;
}

const std::vector<Field> sound = {{1, L"python\\pythonw.exe"}, {3, L"Missing."}};

const DamagedCase damaged_cases[] = {
    {"TooShort", "KLV"},
    {"HeaderOnly", "KLVS"},
    {"OtherMagic", settings_blob(sound, 1, "KLVT")},
    {"OtherFormat", settings_blob(sound, 2)},
    {"MoreFieldsThanThere", settings_blob(sound, 1, "KLVS", 3)},
    {"TextPastTheEnd", cut(settings_blob(sound), 4)},
    {"NoTerminator", poke(settings_blob({{3, L"Missing."}}), 8 + 8 + 2 * 8, 'x')},
    {"ZeroInsideTheText", poke(settings_blob({{3, L"Missing."}}), 8 + 8 + 2 * 3, '\0')},
    {"UnknownField", settings_blob({{10, L"x"}})},
    {"FieldZero", settings_blob({{0, L"x"}})},
    {"FieldTwice", settings_blob({{3, L"One."}, {3, L"Two."}})},
    {"EmptyMessage", settings_blob({{3, L""}})},
    {"TextTooLong", settings_blob({{4, std::wstring(32768, L'x')}})},
    {"PaddingPastTheEnd", cut(settings_blob({{4, L"ab"}}), 2)},
    {"BytesAfterTheFields", settings_blob(sound) + std::string(4, '\0')},
    {"QuoteInAPath", settings_blob({{2, L"app\\\"start\".pyw"}})},
    {"OtherWorkingDirectory", settings_blob({{7, L"Package"}})},
    {"EmptyWorkingDirectory", settings_blob({{7, L""}})},
    {"OddQuotesInOptions", settings_blob({{8, L"-X \"a b\" -c \""}})},
    {"QuoteInModule", settings_blob({{9, L"orrin\"maps"}})},
    {"BlankInModule", settings_blob({{9, L"orrin maps"}})},
    {"TabInModule", settings_blob({{9, L"orrin\tmaps"}})},
    {"ControlCharacterInOptions", settings_blob({{8, L"-X\nutf8"}})},
    {"PaddingNotZero", poke(settings_blob({{4, L"ab"}}), 8 + 8 + 2 * 3, '\x01')},
    {"ControlCharacterInAPath", settings_blob({{2, L"app\tstart.pyw"}})},
    {"AbsolutePath", settings_blob({{1, L"\\python\\pythonw.exe"}})},
    {"DriveLetter", settings_blob({{1, L"C:\\python\\pythonw.exe"}})},
    {"ForwardSlashInAPath", settings_blob({{2, L"app/start.pyw"}})},
    {"LoneSurrogateInAPath", settings_blob({{2, L"app\\\xd800.pyw"}})},
    {"OptionsEndInsideQuotes", settings_blob({{8, L"-X \"pycache_prefix=C:\\Temp\\\""}})},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSettings, testing::ValuesIn(damaged_cases),
                         [](const testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

// The longest text a stub takes, 32767 characters of three UTF-8 bytes each,
// is shown whole: in the box, or as the line on standard error.
TEST_F(Launcher, TheLongestStampedMessageIsShownWhole)
{
    if (!reads_settings())
        GTEST_SKIP() << "the settings are compiled in";
    Package p = make_package(unique_name(L"longest"), false);
    const std::wstring longest(32767, L'\u65E5');
    ASSERT_TRUE(put_settings(p.exe, settings_blob({{1, interpreter}, {3, longest}, {4, caption}})));
    DWORD code = 0;
    EXPECT_TRUE(run_reporting(p, L"\"" + p.exe + L"\"", code) == longest) << "the message was not shown whole";
    EXPECT_EQ(code, 1u);
}

// A field the resource lacks is the compiled-in one; those it has are used,
// the path taken as text even where it reads as a format.
TEST_F(Launcher, SettingsTheResourceHasAreUsedAndTheRestCompiledIn)
{
    if (!reads_settings())
        GTEST_SKIP() << "the settings are compiled in";
    Package p = make_package(unique_name(L"partial"));
    const std::wstring other_script = L"stamped %ls %n\\start.pyw";
    ASSERT_TRUE(put_settings(p.exe, settings_blob({{1, interpreter}, {2, other_script}, {6, L""}})));
    EXPECT_EQ(run(p.exe, L"\"" + p.exe + L"\" a"), 0u);
    Report r = read_report(p);
    ASSERT_FALSE(r.empty()) << "the interpreter did not run";
    EXPECT_EQ(r[L"cmdline"], L"\"" + p.dir + L"\\" + interpreter + L"\" \"" + p.dir + L"\\" + other_script + L"\" a");
}

// What the stamped working directory, options and module do: the same as
// when built in.
struct RunCase {
    const char *name;
    std::vector<Field> fields;
    const wchar_t *raw_tail; // after the launcher's quoted path
    std::wstring line;       // after the quoted interpreter path; {dir} and {script} as they are
    const wchar_t *cwd;      // "package" or "caller"; nullptr: as compiled in
};

void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class StampedRun : public Launcher, public testing::WithParamInterface<RunCase> {};

TEST_P(StampedRun, IsTheOneAsked)
{
    if (!reads_settings())
        GTEST_SKIP() << "the settings are compiled in";
    const RunCase &c = GetParam();
    Package p = make_package(unique_name(L"stamped run"));
    std::vector<Field> fields = {{1, interpreter}, {2, script}};
    fields.insert(fields.end(), c.fields.begin(), c.fields.end());
    ASSERT_TRUE(put_settings(p.exe, settings_blob(fields)));
    std::wstring caller = root + L"\\" + unique_name(L"caller \x65e5");
    ASSERT_TRUE(CreateDirectoryW(caller.c_str(), nullptr));

    PROCESS_INFORMATION pi = start(p.exe, L"\"" + p.exe + L"\"" + c.raw_tail, caller);
    EXPECT_EQ(finish(pi), 0u);

    Report r = read_report(p);
    ASSERT_FALSE(r.empty()) << "the interpreter did not run";
    std::wstring line = c.line;
    for (size_t at; (at = line.find(L"{dir}")) != std::wstring::npos;)
        line.replace(at, 5, p.dir);
    for (size_t at; (at = line.find(L"{script}")) != std::wstring::npos;)
        line.replace(at, 8, script);
    EXPECT_EQ(r[L"cmdline"], L"\"" + p.dir + L"\\" + interpreter + L"\" " + line);
    if (c.cwd) {
        EXPECT_EQ(r[L"cwd"], std::wstring(c.cwd) == L"caller" ? caller : p.dir);
    }
}

const std::wstring options_text = L"-I -X \"pycache_prefix=C:\\100% %ls \x65e5\" -X utf8";

const RunCase run_cases[] = {
    {"PackageDirectory", {{7, L"package"}}, L" a", L"\"{dir}\\{script}\" a", L"package"},
    {"CallersDirectory", {{7, L"inherit"}}, L" a", L"\"{dir}\\{script}\" a", L"caller"},
    {"Options", {{8, options_text}}, L" a \"b c\"", options_text + L" \"{dir}\\{script}\" a \"b c\"", nullptr},
    {"OptionsWithQuoteCharacters", {{8, L"-X a\\\"b -c \"x\"\"y\" \"C:\\\\\""}}, L"",
     L"-X a\\\"b -c \"x\"\"y\" \"C:\\\\\" \"{dir}\\{script}\" ", nullptr},
    {"Module", {{9, L"orrin_maps.cli"}}, L" a", L"-m orrin_maps.cli a", nullptr},
    {"ModuleWithoutTail", {{9, L"orrin_maps"}}, L"", L"-m orrin_maps ", nullptr},
    {"OptionsAndModule", {{8, L"-I"}, {9, L"\x00e9diteur.app"}}, L" --x", L"-I -m \x00e9diteur.app --x", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, StampedRun, testing::ValuesIn(run_cases),
                         [](const testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

} // namespace
