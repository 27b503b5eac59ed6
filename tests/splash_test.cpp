// The splash image: what the window API can see of it. Under Wine's null
// graphics driver windows exist but are not drawn, so these tests check the
// window (its owner, styles, size and place) and when it goes, not the
// picture.
#include "harness.h"

#include <string>

namespace {

const wchar_t splash_class[] = L"KelvarethSplash";

bool has_splash()
{
    return !read_setting(L"splash").empty();
}

// A windowed stub carries the code that shows a splash, stamped or not.
bool has_splash_code()
{
    return has_splash() || read_setting(L"settings") == L"resource";
}

DWORD splash_seconds()
{
    std::wstring seconds = read_setting(L"splash_seconds");
    return seconds.empty() ? 30 : std::stoul(seconds);
}

// The width and height of the PNG image the launcher holds, from its header.
SIZE held_image_size()
{
    SIZE size = {0, 0};
    HMODULE image = LoadLibraryExW(launcher_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    HRSRC found = image ? FindResourceW(image, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(10)) : nullptr;
    const BYTE *png = found ? static_cast<const BYTE *>(LockResource(LoadResource(image, found))) : nullptr;
    if (png && SizeofResource(image, found) >= 24) {
        size.cx = png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19];
        size.cy = png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23];
    }
    if (image)
        FreeLibrary(image);
    return size;
}

struct Found {
    DWORD pid;
    HWND splash;
    int visible;
};

BOOL CALLBACK find_splash(HWND hwnd, LPARAM param)
{
    Found &found = *reinterpret_cast<Found *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != found.pid)
        return TRUE;
    if (IsWindowVisible(hwnd))
        ++found.visible;
    wchar_t cls[64];
    GetClassNameW(hwnd, cls, 64);
    if (lstrcmpW(cls, splash_class) == 0)
        found.splash = hwnd;
    return TRUE;
}

// The launcher's splash window, shown; null when it has none shown.
HWND shown_splash(const PROCESS_INFORMATION &pi)
{
    Found found = {pi.dwProcessId, nullptr, 0};
    EnumWindows(find_splash, reinterpret_cast<LPARAM>(&found));
    return found.splash && IsWindowVisible(found.splash) ? found.splash : nullptr;
}

// Waits up to `ms` for the splash to show.
HWND wait_for_splash(const PROCESS_INFORMATION &pi, DWORD ms = 10000)
{
    for (DWORD waited = 0;; waited += 20) {
        HWND splash = shown_splash(pi);
        if (splash || waited >= ms)
            return splash;
        Sleep(20);
    }
}

// How long the splash took to go, in milliseconds, at most `ms`.
ULONGLONG time_until_gone(HWND splash, DWORD ms)
{
    ULONGLONG start = GetTickCount64();
    while (IsWindow(splash) && IsWindowVisible(splash) && GetTickCount64() - start < ms)
        Sleep(10);
    return GetTickCount64() - start;
}

// The splash as the user is to see it: the launcher's own, a layered window
// of the image's size at the window's DPI (its pixels are for 200%),
// centred on the work area of its monitor, not on top, not in the taskbar,
// never activated.
void expect_splash_window(HWND splash)
{
    LONG ex_style = GetWindowLongW(splash, GWL_EXSTYLE);
    EXPECT_TRUE(ex_style & WS_EX_LAYERED) << "not layered";
    EXPECT_FALSE(ex_style & WS_EX_TOPMOST) << "on top of other windows";
    EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW) << "would be in the taskbar";
    EXPECT_TRUE(ex_style & WS_EX_NOACTIVATE) << "may be activated";
    EXPECT_FALSE(GetWindowLongW(splash, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME)) << "has a border";
    EXPECT_NE(GetForegroundWindow(), splash) << "took the foreground";

    SIZE image = held_image_size();
    ASSERT_GT(image.cx, 0) << "the launcher holds no PNG image";
    UINT dpi = GetDpiForWindow(splash);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(splash, &rect));
    EXPECT_EQ(rect.right - rect.left, MulDiv(image.cx, static_cast<int>(dpi), 192)) << "at " << dpi << " dpi";
    EXPECT_EQ(rect.bottom - rect.top, MulDiv(image.cy, static_cast<int>(dpi), 192)) << "at " << dpi << " dpi";

    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(splash, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT &work = monitor.rcWork;
    EXPECT_NEAR(rect.left + rect.right, work.left + work.right, 1) << "not centred across";
    EXPECT_NEAR(rect.top + rect.bottom, work.top + work.bottom, 1) << "not centred down";
}

struct ClosingCase {
    const char *name;
    const wchar_t *role; // the stand-in's: what it does once told to go on
};

void PrintTo(const ClosingCase &c, std::ostream *os) { *os << c.name; }

class SplashCloses : public Launcher, public testing::WithParamInterface<ClosingCase> {};

// The splash shows while the app starts and goes within half a second of the
// app's first window, or of the app asking the thread its environment names;
// the launcher then waits on and ends with the app's code.
TEST_P(SplashCloses, WhenTheAppShowsAWindowOrAsks)
{
    if (!has_splash())
        GTEST_SKIP() << "built without a splash image";
    const ClosingCase &c = GetParam();
    Package p = make_package(unique_name(L"splash"));
    PROCESS_INFORMATION pi;
    std::wstring ready;
    ASSERT_TRUE(start_until_ready(p, c.role, L"7", pi, ready)) << "the child never got ready";
    HWND splash = wait_for_splash(pi);
    ASSERT_NE(splash, nullptr) << "no splash showed";
    expect_splash_window(splash);
    Report r = read_report(p);
    EXPECT_EQ(r[L"splash_thread"], std::to_wstring(GetWindowThreadProcessId(splash, nullptr)))
        << "the app is not told the splash's thread";

    // Go on: the stand-in shows its window or asks, then says it has.
    DeleteFileW(ready.c_str());
    for (int i = 0; i < 200 && GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
    ASSERT_NE(GetFileAttributesW(ready.c_str()), INVALID_FILE_ATTRIBUTES) << "the stand-in did not go on";
    EXPECT_LE(time_until_gone(splash, 5000), 500u) << "the splash stayed";
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "ended before the child";

    DeleteFileW(ready.c_str());
    EXPECT_EQ(finish(pi), 7u);
}

const ClosingCase closing_cases[] = {
    {"AtTheAppsFirstWindow", L"splash-window"},
    {"WhenTheAppPostsClose", L"splash-close"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplashCloses, testing::ValuesIn(closing_cases),
                         [](const testing::TestParamInfo<ClosingCase> &info) { return std::string(info.param.name); });

// An app that shows nothing, as one with a tray icon alone, has the splash
// until the time limit, counted from when it showed; the app runs on.
TEST_F(Launcher, SplashClosesAtItsTimeLimit)
{
    if (!has_splash())
        GTEST_SKIP() << "built without a splash image";
    Package p = make_package(unique_name(L"splash limit"));
    PROCESS_INFORMATION pi;
    std::wstring ready;
    ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(start_until_ready(p, L"hold", L"9", pi, ready)) << "the child never got ready";
    HWND splash = wait_for_splash(pi);
    ASSERT_NE(splash, nullptr) << "no splash showed";
    ULONGLONG seen = GetTickCount64();
    const DWORD limit = 1000 * splash_seconds();
    time_until_gone(splash, limit + 5000);
    ULONGLONG gone = GetTickCount64();
    // Its time counts from when it showed, which a loaded machine may let
    // the test see late: only the launcher's start bounds it from below.
    EXPECT_GE(gone - started, limit) << "went before its time";
    EXPECT_LE(gone - seen, limit + 500) << "stayed past its time";
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "ended before the child";

    DeleteFileW(ready.c_str());
    EXPECT_EQ(finish(pi), 9u);
}

// An app that asks at once, before the launcher has even drawn the splash,
// is heard: the splash goes at once, or never shows.
TEST_F(Launcher, SplashClosesWhenTheAppAsksAtOnce)
{
    if (!has_splash())
        GTEST_SKIP() << "built without a splash image";
    Package p = make_package(unique_name(L"splash at once"));
    PROCESS_INFORMATION pi;
    std::wstring ready;
    ASSERT_TRUE(start_until_ready(p, L"splash-close-first", L"6", pi, ready)) << "the child never got ready";
    HWND splash = wait_for_splash(pi, 1000);
    if (splash) {
        EXPECT_LE(time_until_gone(splash, 5000), 500u) << "the splash stayed";
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "ended before the child";
    DeleteFileW(ready.c_str());
    EXPECT_EQ(finish(pi), 6u);
    EXPECT_EQ(read_report(p)[L"asked_first"], L"yes") << "the launcher's thread could not be posted to";
}

// Without an image the launcher shows no window while the app runs; a stub,
// which could show one, passes on no splash thread the launcher was given.
TEST_F(Launcher, ShowsNoWindowWithoutASplashImage)
{
    if (has_splash())
        GTEST_SKIP() << "built with a splash image";
    SetEnvironmentVariableW(L"LAUNCHER_SPLASH_THREAD", L"12345");
    Package p = make_package(unique_name(L"no splash"));
    PROCESS_INFORMATION pi;
    std::wstring ready;
    bool started = start_until_ready(p, L"hold", L"4", pi, ready);
    SetEnvironmentVariableW(L"LAUNCHER_SPLASH_THREAD", nullptr);
    ASSERT_TRUE(started) << "the child never got ready";
    Sleep(300);
    Found found = {pi.dwProcessId, nullptr, 0};
    EnumWindows(find_splash, reinterpret_cast<LPARAM>(&found));
    EXPECT_EQ(found.visible, 0) << "the launcher shows a window";
    DeleteFileW(ready.c_str());
    EXPECT_EQ(finish(pi), 4u);
    Report r = read_report(p);
    EXPECT_EQ(r[L"splash_thread"], has_splash_code() ? L"" : L"12345");
}

} // namespace
