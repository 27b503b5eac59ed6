// The text a box shows of what an app wrote last: from the start of a line,
// at most the characters shown, decoded as UTF-8 or else in the ANSI code page.
#include "last_words.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Decodes through last_words into a buffer of last_words_shown + 1 characters and copies it out up
// to its first NUL. The buffer is static, so each call overwrites the one before; the copy keeps
// each result.
std::wstring words(const std::string &bytes, bool cut)
{
    static wchar_t text[last_words_shown + 1];
    last_words(bytes.data(), bytes.size(), cut, text, last_words_shown + 1);
    return text;
}

// Encodes `text` in the ANSI code page into twice its length, enough for double-byte code pages.
// Returns empty when any character had no mapping, so the caller can skip rather than compare
// against lossy bytes.
std::string ansi(const std::wstring &text)
{
    std::string bytes(text.size() * 2, '\0');
    BOOL lossy = FALSE;
    bytes.resize(WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                     static_cast<int>(bytes.size()), nullptr, &lossy));
    return lossy ? std::string() : bytes;
}

// `name` is used only for the test's name, through PrintTo and the instantiation's lambda.
struct WordsCase {
    const char *name;
    std::string bytes;
    bool cut;
    std::wstring text;
};

void PrintTo(const WordsCase &c, std::ostream *os) { *os << c.name; }

class LastWords : public testing::TestWithParam<WordsCase> {};

TEST_P(LastWords, AreTheEndOfWhatWasWritten)
{
    EXPECT_EQ(words(GetParam().bytes, GetParam().cut), GetParam().text);
}

// UTF-8 with two-, three- and four-byte sequences. The four-byte one becomes a surrogate pair in
// traceback_text, which also lacks the closing line break.
const std::string traceback = "Traceback (most recent call last):\r\n"
                              "  File \"C:\\Pkg\\app\\m\xc3\xa4in.py\", line 3, in <module>\r\n"
                              "ValueError: Gr\xc3\xb6\xc3\x9f" "e \xe2\x89\xa0 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x84\x9e\r\n";
const std::wstring traceback_text = L"Traceback (most recent call last):\r\n"
                                    L"  File \"C:\\Pkg\\app\\m\x00e4in.py\", line 3, in <module>\r\n"
                                    L"ValueError: Gr\x00f6\x00df" L"e \x2260 \x65e5\x672c \xd834\xdd1e";

// With `cut` true, the bytes are taken to begin mid-line. Text up to the first line break is
// dropped, or, on a line with no break, only the leading bytes of a split UTF-8 sequence.
const WordsCase cases[] = {
    {"WholeUtf8TextWithoutItsClosingLineBreaks", traceback + "\r\n\n", false, traceback_text},
    {"NothingButLineBreaks", "\r\n\r\n", false, L""},
    {"CutStartsAfterTheFirstLineBreak", "st line\r\nnext\r\nlast", true, L"next\r\nlast"},
    {"CutInsideAUtf8SequenceStartsAtTheNextLine", "\x97\xa5 rest\nGr\xc3\xb6\xc3\x9f" "e", true,
     L"Gr\x00f6\x00df" L"e"},
    {"CutEndlessLineSkipsTheHalfCharacter", "\x9c\xac\xe6\x97\xa5 tail", true, L"\x65e5 tail"},
    {"NulShownAsReplacement", std::string("a\0b", 3), false, L"a\xfffd" L"b"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LastWords, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<WordsCase> &info) { return std::string(info.param.name); });

TEST(LastWordsDecoding, FallsBackToTheAnsiCodePageForTextThatIsNotUtf8)
{
    const std::wstring text = L"Gr\x00f6\x00df" L"e ung\x00fcltig: caf\x00e9";
    std::string bytes = ansi(text);
    // Under a UTF-8 code page, the bytes would decode as UTF-8, and the fallback could not be
    // seen.
    if (GetACP() == CP_UTF8 || bytes.empty())
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " cannot show the difference";
    EXPECT_EQ(words(bytes, false), text);
}

TEST(LastWordsLength, IsAtMostTheShownCharactersFromALineStart)
{
    // Lines of 10 characters with their line break, numbered; the last is 9999.
    std::string bytes;
    // 10000 lines of 10 bytes each; keeping only the last last_words_kept bytes makes the input
    // start mid-line, hence `cut`.
    for (int i = 0; i < 10000; ++i) {
        char number[16];
        snprintf(number, sizeof number, "line %04d\n", i);
        bytes += number;
    }
    std::string kept = bytes.substr(bytes.size() - last_words_kept);
    std::wstring text = words(kept, true);
    EXPECT_LE(text.size(), last_words_shown);
    // Moving forward to a line start drops fewer than 10 characters, one line at most.
    EXPECT_GT(text.size(), last_words_shown - 10);
    EXPECT_EQ(text.substr(0, 5), L"line ") << "not from the start of a line";
    EXPECT_EQ(text.substr(text.size() - 9), L"line 9999");
}

// 499 A, 1 line break, `b` B, 1 line break, 1999 C: the shown characters
// begin b - 500 characters in, and the B line begins at 500.
struct WindowCase {
    const char *name;
    size_t b;
    bool b_shown;
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class LastWordsWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(LastWordsWindow, KeepsALineThatBeginsWhereTheShownCharactersBegin)
{
    const WindowCase &c = GetParam();
    // For b = 999, the shown part begins at index 499, the line break, so the B line is whole. For
    // b = 1000 it begins at 500, the B line's start. For b = 1001 it begins at 501, inside the B
    // line, which is then dropped, leaving only the C line.
    std::string bytes = std::string(499, 'A') + "\n" + std::string(c.b, 'B') + "\n" + std::string(1999, 'C');
    std::wstring c_line(1999, L'C');
    std::wstring expected = c.b_shown ? std::wstring(c.b, L'B') + L"\n" + c_line : c_line;
    EXPECT_EQ(words(bytes, false), expected);
}

const WindowCase window_cases[] = {
    {"BeginOnTheLineBreakBefore", 999, true},
    {"BeginExactlyAtTheLineStart", 1000, true},
    {"BeginOneCharacterIntoTheLine", 1001, false},
};

INSTANTIATE_TEST_SUITE_P(Boundary, LastWordsWindow, testing::ValuesIn(window_cases),
                         [](const testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });

TEST(LastWordsLength, NeverStartsInsideASurrogatePair)
{
    // One endless line of characters outside the BMP, two UTF-16 units each.
    std::string bytes;
    // Stops while another four bytes would still fit in last_words_kept - 1, then adds one byte.
    while (bytes.size() + 4 <= last_words_kept - 1)
        bytes += "\xf0\x9d\x84\x9e";
    bytes += "x"; // an odd count: the shown part would begin in a pair's middle
    std::wstring text = words(bytes, false);
    ASSERT_FALSE(text.empty());
    EXPECT_FALSE(IS_LOW_SURROGATE(text[0]));
    EXPECT_LE(text.size(), last_words_shown);
}

TEST(LastWordsLength, StaysWithinTheCallersCapacity)
{
    wchar_t text[8];
    // With a capacity of 8, seven characters and the terminator fit, taken from the start of the
    // text.
    last_words("0123456789", 10, false, text, 8);
    EXPECT_STREQ(text, L"0123456");
}

} // namespace
