// Median time from the start of each launcher given until its child has
// started, against the first launcher given, all measured interleaved in one
// run: what a launcher does before it starts the app (a splash window made
// first, say) shows here, and what it does after as far as it competes with
// the app's start.
//
//   start_bench ROUNDS STARTED_EXE NAME LAUNCHER_EXE [NAME LAUNCHER_EXE...]
//
// STARTED_EXE, the child, notes when it started (started.cpp); it stands in
// for python\pythonw.exe in each launcher's package.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "timed_run.h"

static std::wstring full_path(const wchar_t *path)
{
    wchar_t full[32768];
    return std::wstring(full, GetFullPathNameW(path, 32768, full, nullptr));
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Subject {
    std::wstring name, package, exe, interpreter;
    std::vector<double> started;
};

// Seconds from CreateProcessW of the launcher until its child noted its
// start in `noted`; waits for the launcher to end.
static double time_child_start(const Subject &s, volatile LONGLONG *noted)
{
    *noted = 0;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    TimedRun run = run_timed(s.exe, s.package);
    if (*noted == 0) {
        fwprintf(stderr, L"the child of %ls noted no start\n", s.name.c_str());
        ExitProcess(2);
    }
    return double(*noted - run.begin) / double(frequency.QuadPart);
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 5 || (argc - 3) % 2) {
        fwprintf(stderr, L"usage: start_bench ROUNDS STARTED_EXE NAME LAUNCHER_EXE...\n");
        return 2;
    }
    int rounds = _wtoi(argv[1]);
    std::wstring started = full_path(argv[2]);

    std::wstring mapping_name = L"Local\\kelvareth-bench-started-" + std::to_wstring(GetCurrentProcessId());
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONGLONG), mapping_name.c_str());
    auto *noted = static_cast<volatile LONGLONG *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONGLONG)));
    if (!noted) {
        fwprintf(stderr, L"no shared memory: error %lu\n", GetLastError());
        return 2;
    }
    SetEnvironmentVariableW(L"KELVARETH_BENCH_STARTED", mapping_name.c_str());

    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::vector<Subject> subjects;
    for (int i = 3; i < argc; i += 2) {
        Subject s;
        s.name = argv[i];
        s.package = std::wstring(temp) + L"kelvareth-start-bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(subjects.size());
        s.exe = s.package + L"\\Kelvareth.exe";
        s.interpreter = s.package + L"\\python\\pythonw.exe";
        CreateDirectoryW(s.package.c_str(), nullptr);
        CreateDirectoryW((s.package + L"\\python").c_str(), nullptr);
        CopyFileW(full_path(argv[i + 1]).c_str(), s.exe.c_str(), FALSE);
        CopyFileW(started.c_str(), s.interpreter.c_str(), FALSE);
        subjects.push_back(s);
    }

    for (Subject &s : subjects) // warm the file cache and the loader
        time_child_start(s, noted);
    for (int round = 0; round < rounds; ++round)
        for (Subject &s : subjects)
            s.started.push_back(time_child_start(s, noted));

    wprintf(L"rounds %d, interleaved; medians in ms from the launcher's start to its child's\n", rounds);
    wprintf(L"%-26ls %10ls %9ls\n", L"launcher", L"to child", L"vs first");
    double first = median(subjects[0].started);
    for (Subject &s : subjects) {
        double t = median(s.started);
        wprintf(L"%-26ls %10.3f %9.3f\n", s.name.c_str(), t * 1e3, t / first);
        DeleteFileW(s.exe.c_str());
        DeleteFileW(s.interpreter.c_str());
        RemoveDirectoryW((s.package + L"\\python").c_str());
        RemoveDirectoryW(s.package.c_str());
    }
    return 0;
}
