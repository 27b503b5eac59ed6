// The handle list a child is created with: each handle once, as a list that
// names one twice may be refused (a console launcher started with 2>&1 gets
// the same handle as its standard output and error); missing and invalid
// handles left out; every listed one inheritable.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

#include "start_process.h"

namespace {

struct ListCase {
    const char *name;
    int in, out, err;       // 0: none, -1: invalid, else which of the files
    std::vector<int> listed;
};

void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

class StdHandleList : public testing::TestWithParam<ListCase> {};

TEST_P(StdHandleList, HoldsEachHandleOnce)
{
    const ListCase &c = GetParam();
    HANDLE files[4] = {};
    for (int i = 1; i < 4; ++i) {
        files[i] = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(files[i], INVALID_HANDLE_VALUE);
    }
    auto handle = [&](int which) { return which < 0 ? INVALID_HANDLE_VALUE : files[which]; };
    STARTUPINFOW si = {};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = handle(c.in);
    si.hStdOutput = handle(c.out);
    si.hStdError = handle(c.err);

    HANDLE list[3] = {};
    DWORD count = list_std_handles(si, list);

    std::vector<HANDLE> expected;
    for (int which : c.listed)
        expected.push_back(files[which]);
    EXPECT_EQ(std::vector<HANDLE>(list, list + count), expected);
    for (DWORD i = 0; i < count; ++i) {
        DWORD flags = 0;
        EXPECT_TRUE(GetHandleInformation(list[i], &flags));
        EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT) << "listed handle " << i << " is not inheritable";
    }
    for (int i = 1; i < 4; ++i)
        CloseHandle(files[i]);
}

const ListCase list_cases[] = {
    {"ThreeDistinct", 1, 2, 3, {1, 2, 3}},
    {"ErrorSameAsOutput", 1, 2, 2, {1, 2}},
    {"InputSameAsError", 3, 2, 3, {3, 2}},
    {"AllTheSame", 1, 1, 1, {1}},
    {"NullAndInvalidLeftOut", 0, -1, 3, {3}},
    {"NoneValid", 0, -1, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StdHandleList, testing::ValuesIn(list_cases),
                         [](const testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

// A child started with one handle as its output and error, in a job and not:
// it runs, in the job when given one, and its exit code comes back.
TEST(StartProcess, WithASharedHandleAndAJob)
{
    wchar_t cmd[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(cmd, MAX_PATH), 0u);
    wcscat(cmd, L"\\cmd.exe");
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    for (bool in_job : {false, true}) {
        SCOPED_TRACE(in_job ? "in a job" : "in no job of its own");
        HANDLE job = in_job ? CreateJobObjectW(nullptr, nullptr) : nullptr;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nul;
        si.hStdOutput = si.hStdError = nul;
        wchar_t line[] = L"cmd.exe /c exit 3";
        PROCESS_INFORMATION pi;
        ASSERT_TRUE(start_process(cmd, line, 0, nullptr, si, job, pi)) << "error " << GetLastError();
        if (job) {
            BOOL listed = FALSE;
            EXPECT_TRUE(IsProcessInJob(pi.hProcess, job, &listed));
            EXPECT_TRUE(listed) << "the child is not in the job";
        }
        ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 3u);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (job)
            CloseHandle(job);
    }
    CloseHandle(nul);
}

} // namespace
