// The interpreter's stand-in for the start benchmark: the first thing it
// does is note when it started, as a performance-counter value, in the
// shared memory that KELVARETH_BENCH_STARTED names; then it exits.
#include <windows.h>

extern "C" void wWinMainCRTStartup()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    wchar_t name[64];
    DWORD n = GetEnvironmentVariableW(L"KELVARETH_BENCH_STARTED", name, 64);
    HANDLE mapping = n && n < 64 ? OpenFileMappingW(FILE_MAP_WRITE, FALSE, name) : nullptr;
    void *view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof now) : nullptr;
    if (view)
        *static_cast<LONGLONG *>(view) = now.QuadPart;
    ExitProcess(0);
}
