// A splash image while the app starts: the PNG image the launcher holds as
// its resource RT_RCDATA 2, decoded by the system's imaging component, in a
// window made splash_delay_ms after the child has been created. A process's
// first window (its class, even) costs it the set-up of its desktop, which
// would compete with the child's own start; and an app that shows its window
// sooner has no splash flash before it. Before the child, the launcher makes
// only its thread's message queue, so that the app can ask from its first
// instant.
// A layered window with the image's own alpha, centred on the monitor the
// app is to start on, never activated, never on top, not in the taskbar. It
// closes when the child shows its first visible window, when the child ends,
// when the app posts WM_CLOSE to the launcher's thread (its ID is in the
// child's environment, LAUNCHER_SPLASH_THREAD) or to the window, or at the
// time limit. Until then, the launcher reads its messages as it waits, so
// that it always answers.
#pragma once

#include <windows.h>
#include <shellscalingapi.h>
#include <wincodec.h>
#include <wchar.h>

#include "launcher_settings.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The image's resource, null without one.
static HRSRC splash_image;
// The splash's window while it shows, else null.
static HWND splash;
static DWORD splash_child;
// When the window is to be made, while it is yet to be; else 0.
static ULONGLONG splash_due;
static ULONGLONG splash_deadline;
static ULONGLONG splash_next_look;

// How long after the child's creation the splash is made, in milliseconds.
static const DWORD splash_delay_ms = 100;
// How often the launcher looks for the app's first window, in milliseconds.
static const DWORD splash_poll_ms = 50;
// The image's pixels are meant for 200%: 192 dots per inch.
static const int splash_dpi = 192;

static const GUID wic_factory_class = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
static const GUID wic_factory_interface = {
    0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
static const GUID premultiplied_bgra = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

static LRESULT CALLBACK splash_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // A click never activates it, nor takes the keyboard from anything.
    if (message == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    if (message == WM_DESTROY)
        splash = nullptr;
    // WM_CLOSE destroys it.
    return DefWindowProcW(window, message, wparam, lparam);
}

// Before the child is created: the thread's message queue, made as
// PostThreadMessageW's documentation shows (without yielding: the launcher is
// not idle yet), and the thread's ID in the child's environment. Without an
// image the child gets no ID, nor one the launcher itself was given.
static void prepare_splash()
{
    splash_image = FindResourceW(nullptr, MAKEINTRESOURCEW(2), RT_RCDATA);
    wchar_t thread[16];
    swprintf(thread, 16, L"%lu", GetCurrentThreadId());
    MSG msg;
    if (splash_image)
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE | PM_NOYIELD);
    SetEnvironmentVariableW(L"LAUNCHER_SPLASH_THREAD", splash_image ? thread : nullptr);
}

// A function of a system library loaded when it is first needed: the
// launcher's start never waits for these libraries.
template <typename Function> static Function *system_function(const wchar_t *library, const char *name)
{
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return nullptr;
    return reinterpret_cast<Function *>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The monitor the app is to start on: the one handed over in the start-up
// record, else the one under the cursor.
static HMONITOR start_monitor(MONITORINFO &info)
{
    STARTUPINFOW own;
    GetStartupInfoW(&own);
    info.cbSize = sizeof info;
    HMONITOR monitor = (own.dwFlags & STARTF_HASSHELLDATA) ? reinterpret_cast<HMONITOR>(own.hStdOutput) : nullptr;
    if (monitor && GetMonitorInfoW(monitor, &info))
        return monitor;
    POINT cursor = {};
    GetCursorPos(&cursor);
    monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
    return GetMonitorInfoW(monitor, &info) ? monitor : nullptr;
}

static UINT monitor_dpi(HMONITOR monitor)
{
    auto get_dpi = system_function<decltype(GetDpiForMonitor)>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = USER_DEFAULT_SCREEN_DPI, y = USER_DEFAULT_SCREEN_DPI;
    if (!get_dpi || FAILED(get_dpi(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
        return USER_DEFAULT_SCREEN_DPI;
    return x;
}

// The image decoded from `png`, premultiplied by its alpha and scaled
// smoothly for `dpi`, as a new top-down DIB section of `size`; null when it
// cannot be decoded.
static HBITMAP decode_splash(const BYTE *png, DWORD png_size, UINT dpi, SIZE &size)
{
    auto initialize = system_function<decltype(CoInitializeEx)>(L"ole32.dll", "CoInitializeEx");
    auto create = system_function<decltype(CoCreateInstance)>(L"ole32.dll", "CoCreateInstance");
    auto uninitialize = system_function<decltype(CoUninitialize)>(L"ole32.dll", "CoUninitialize");
    if (!initialize || !create || !uninitialize ||
        FAILED(initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
        return nullptr;
    IWICImagingFactory *factory = nullptr;
    IWICStream *stream = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    IWICFormatConverter *converter = nullptr;
    IWICBitmapScaler *scaler = nullptr;
    HBITMAP bitmap = nullptr;
    UINT width = 0, height = 0;
    if (SUCCEEDED(create(wic_factory_class, nullptr, CLSCTX_INPROC_SERVER, wic_factory_interface,
                         reinterpret_cast<void **>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE *>(png), png_size)) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, premultiplied_bgra, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
        // Premultiplied before it is scaled, so that no colour of a
        // transparent pixel bleeds into the edges.
        size.cx = MulDiv(static_cast<int>(width), static_cast<int>(dpi), splash_dpi);
        size.cy = MulDiv(static_cast<int>(height), static_cast<int>(dpi), splash_dpi);
        if (size.cx < 1)
            size.cx = 1;
        if (size.cy < 1)
            size.cy = 1;
        IWICBitmapSource *source = converter;
        if ((static_cast<UINT>(size.cx) != width || static_cast<UINT>(size.cy) != height) &&
            SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
            SUCCEEDED(scaler->Initialize(converter, static_cast<UINT>(size.cx), static_cast<UINT>(size.cy),
                                         WICBitmapInterpolationModeFant)))
            source = scaler;
        else
            size = {static_cast<LONG>(width), static_cast<LONG>(height)};
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = size.cx;
        info.bmiHeader.biHeight = -size.cy;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *pixels = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        UINT stride = 4 * static_cast<UINT>(size.cx);
        if (bitmap && FAILED(source->CopyPixels(nullptr, stride, stride * static_cast<UINT>(size.cy),
                                                static_cast<BYTE *>(pixels)))) {
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
    }
    IUnknown *used[] = {scaler, converter, frame, decoder, stream, factory};
    for (IUnknown *object : used)
        if (object)
            object->Release();
    // The apartment's hidden window would go unanswered once the launcher
    // waits without reading messages.
    uninitialize();
    return bitmap;
}

// Draws the image into the window, still hidden, centred on the monitor's
// work area; false when it cannot.
static bool draw_splash()
{
    const BYTE *png = static_cast<const BYTE *>(LockResource(LoadResource(nullptr, splash_image)));
    MONITORINFO monitor_info;
    HMONITOR monitor = start_monitor(monitor_info);
    if (!png || !monitor)
        return false;
    SIZE size;
    HBITMAP bitmap = decode_splash(png, SizeofResource(nullptr, splash_image), monitor_dpi(monitor), size);
    if (!bitmap)
        return false;
    const RECT &work = monitor_info.rcWork;
    POINT at = {work.left + (work.right - work.left - size.cx) / 2, work.top + (work.bottom - work.top - size.cy) / 2};
    POINT origin = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ before = SelectObject(memory, bitmap);
    BOOL drawn = UpdateLayeredWindow(splash, nullptr, &at, &size, memory, &origin, 0, &blend, ULW_ALPHA);
    SelectObject(memory, before);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return drawn;
}

static BOOL CALLBACK find_child_window(HWND window, LPARAM found)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != splash_child || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<bool *>(found) = true;
    return FALSE;
}

// Whether the child shows a visible top-level window.
static bool child_shows_window()
{
    bool found = false;
    EnumWindows(find_child_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The splash is to be made for the started child, whose process ID is
// `child`, splash_delay_ms from now.
static void schedule_splash(DWORD child)
{
    if (!splash_image)
        return;
    // The app's first window comes to the front as if the app had been
    // started directly.
    AllowSetForegroundWindow(child);
    splash_child = child;
    splash_due = GetTickCount64() + splash_delay_ms;
}

// Whether the splash is no longer wanted: the app has asked, shows its
// window or has ended (`process`).
static bool splash_unwanted(HANDLE process)
{
    MSG msg;
    return PeekMessageW(&msg, reinterpret_cast<HWND>(-1), WM_CLOSE, WM_CLOSE, PM_REMOVE) || child_shows_window() ||
           WaitForSingleObject(process, 0) != WAIT_TIMEOUT;
}

// Makes the window, draws the image and shows it without activating it;
// none when it cannot, or when it is no longer wanted, before or once drawn.
// Its time limit counts from when it shows. `process`: the child's.
static void make_splash(HANDLE process)
{
    if (splash_unwanted(process))
        return;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = splash_procedure;
    wc.hInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    wc.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    wc.lpszClassName = L"KelvarethSplash";
    if (!RegisterClassExW(&wc))
        return;
    splash = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName, CAPTION, WS_POPUP,
                             0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    if (!splash)
        return;
    if (!draw_splash() || splash_unwanted(process)) {
        DestroyWindow(splash);
        return;
    }
    ShowWindow(splash, SW_SHOWNOACTIVATE);
    ULONGLONG now = GetTickCount64();
    splash_deadline = now + 1000ull * SPLASH_SECONDS;
    splash_next_look = now + splash_poll_ms;
}

// No splash now, nor later.
static void close_splash()
{
    splash_due = 0;
    if (splash)
        DestroyWindow(splash);
}

// Waits as WaitForMultipleObjects(count, objects, FALSE, INFINITE) does, the
// first object being the child's process. Until the splash has come and
// gone, reads the launcher's messages, makes the splash when it is due and
// closes it when its time has come. While it shows, the child's windows are
// looked for every splash_poll_ms, however often the other objects wake the
// wait.
static DWORD wait_for_objects(DWORD count, const HANDLE *objects)
{
    while (splash_due || splash) {
        ULONGLONG now = GetTickCount64();
        if (splash_due && now >= splash_due) {
            splash_due = 0;
            make_splash(objects[0]);
            continue;
        }
        if (splash && now >= splash_next_look) {
            if (child_shows_window())
                break;
            splash_next_look = now + splash_poll_ms;
        }
        if (splash && now >= splash_deadline)
            break;
        ULONGLONG next = splash_due;
        if (splash)
            next = splash_deadline < splash_next_look ? splash_deadline : splash_next_look;
        // Woken by messages that came before the wait too, which a look at
        // the queue for one message alone may have left unread.
        DWORD woken = MsgWaitForMultipleObjectsEx(count, objects, static_cast<DWORD>(next - now), QS_ALLINPUT,
                                                  MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!msg.hwnd && msg.message == WM_CLOSE)
                close_splash();
            else
                DispatchMessageW(&msg);
        }
        // The child has ended, or waiting fails as it would without a
        // splash.
        if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
            break;
        if (woken < WAIT_OBJECT_0 + count)
            return woken;
    }
    close_splash();
    return WaitForMultipleObjects(count, objects, FALSE, INFINITE);
}

static DWORD wait_for_process(HANDLE process)
{
    return wait_for_objects(1, &process);
}
