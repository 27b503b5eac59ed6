// The hand-over of the busy cursor takes its own message from the queue and
// no other: a message the app posted first, such as its WM_CLOSE for the
// splash, stays for the splash's wait.
#include <windows.h>

#include <gtest/gtest.h>

#include "busy_cursor/child/busy_cursor.h"

namespace {

struct QueuedCase {
    const char *name;
    bool to_window; // the message posted first: to a window of the thread's, or to the thread
    UINT message;   // 0: none
};

void PrintTo(const QueuedCase &c, std::ostream *os) { *os << c.name; }

class BusyCursorHandOver : public testing::TestWithParam<QueuedCase> {};

TEST_P(BusyCursorHandOver, LeavesWhatCameBeforeIt)
{
    const QueuedCase &c = GetParam();
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    if (c.message) {
        ASSERT_TRUE(PostMessageW(c.to_window ? window : nullptr, c.message, 0, 0));
    }

    end_busy_cursor();

    MSG msg;
    if (c.message) {
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the message that came first was taken";
        EXPECT_EQ(msg.message, c.message);
        EXPECT_EQ(msg.hwnd, c.to_window ? window : nullptr);
    }
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "left message " << msg.message;
    DestroyWindow(window);
}

const QueuedCase queued_cases[] = {
    {"Nothing", false, 0},
    {"CloseToTheThread", false, WM_CLOSE},
    {"CloseToAWindow", true, WM_CLOSE},
};

INSTANTIATE_TEST_SUITE_P(Queued, BusyCursorHandOver, testing::ValuesIn(queued_cases),
                         [](const testing::TestParamInfo<QueuedCase> &info) { return std::string(info.param.name); });

} // namespace
