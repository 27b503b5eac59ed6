// The paths and texts read at start from the image's own settings resource,
// RT_RCDATA 1, which script/stamp.py writes into a stub: each one compiled in
// serves where the resource has none. Nothing else is read, no file, no
// variable, no registry key. A resource that is not sound is never used:
// the launcher then refuses to start (read_settings).
#pragma once

#include <windows.h>
#include <wchar.h>

#include "settings.h"

// A text shows in a box or on a line of at most this many characters; the
// stamping tool refuses longer ones.
enum { text_most = 32767 };

// The texts in use, set by read_settings() at start. Set there, not
// initialised here: pointers to be fixed up would give the image a data
// section in the file, where the large buffers share it.
static const wchar_t *interpreter;
static const wchar_t *script;
static const wchar_t *message;
static const wchar_t *caption;
static const wchar_t *failure_message;
static const wchar_t *app_id;
static const wchar_t *working_directory;
static const wchar_t *interpreter_options;
static const wchar_t *module;
static DWORD message_length;
static DWORD splash_seconds;

static inline void use_compiled_settings()
{
    interpreter = INTERPRETER;
    script = SCRIPT;
    message = MESSAGE;
    caption = CAPTION;
    failure_message = FAILURE_MESSAGE;
    app_id = APP_ID;
    working_directory = WORKING_DIRECTORY;
    interpreter_options = INTERPRETER_OPTIONS;
    module = MODULE;
    message_length = sizeof MESSAGE / sizeof *MESSAGE - 1;
    splash_seconds = SPLASH_SECONDS;
}

// From here on these names stand for the texts in use.
#undef MESSAGE
#undef CAPTION
#undef FAILURE_MESSAGE
#undef APP_ID
#undef SPLASH_SECONDS
#define MESSAGE message
#define CAPTION caption
#define FAILURE_MESSAGE failure_message
#define APP_ID app_id
#define SPLASH_SECONDS splash_seconds
#undef INHERITS_DIRECTORY
#define INHERITS_DIRECTORY (working_directory[0] == L'i')

// Whether `text` ends inside quotes by the rules Windows programs split their
// command line by: 2n backslashes and a quote are n backslashes and a quote
// that opens or closes; 2n+1 and a quote, n and a quote character; inside
// quotes, two quotes are a quote character. The stamping tool's rules too.
static bool opens_quotes(const wchar_t *text)
{
    bool quoted = false;
    while (*text) {
        DWORD backslashes = 0;
        for (; *text == L'\\'; ++text)
            ++backslashes;
        if (*text == L'"' && backslashes % 2 == 0) {
            if (quoted && text[1] == L'"')
                ++text;
            else
                quoted = !quoted;
        }
        if (*text)
            ++text;
    }
    return quoted;
}

// Whether a path is one the stamping tool could have written: relative, with
// no drive, no colon, no forward slash, no control character, no double quote
// and no half of a UTF-16 pair.
static bool is_sound_path(const wchar_t *text, DWORD length)
{
    if (text[0] == L'\\')
        return false;
    for (DWORD i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c < L' ' || c == 0x7F || c == L':' || c == L'"' || c == L'/' || (c >= 0xDC00 && c <= 0xDFFF))
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
    }
    return true;
}

// The seconds a splash shows at most, "1" to "600" with no leading zero;
// 0 for any other text.
static DWORD read_seconds(const wchar_t *text, DWORD length)
{
    DWORD seconds = 0;
    if (length < 1 || length > 3 || text[0] == L'0')
        return 0;
    for (DWORD i = 0; i < length; ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return 0;
        seconds = 10 * seconds + (text[i] - L'0');
    }
    return seconds <= 600 ? seconds : 0;
}

// Whether a terminated text is exactly `word`.
static bool is_word(const wchar_t *text, const wchar_t *word)
{
    while (*word && *text == *word)
        ++text, ++word;
    return *text == *word;
}

// The resource: "KLVS", the format (1) and the count of fields, 16 bits
// each, then per field its number and its length in characters, 32 bits
// each, its text and a terminating 0, and zeros to a multiple of four bytes;
// nothing after the last field. Fields 1 to 10: interpreter, script, message,
// caption, failure message, app ID, working directory ("package" or
// "inherit"), interpreter options, module, the seconds a splash image shows
// at most ("1" to "600"). Only the app ID, the options and the module may be
// empty. The paths are relative, with no drive, control character or half of
// a UTF-16 pair, and the padding is zeros. Nothing may take the script or
// the tail into another argument: the two paths and the module hold no
// double quote, the options close every quote they open, and the options and
// the module hold no control character, the module no blank either. False
// when the resource is there but not sound; the texts are then left as
// compiled.
static bool read_settings()
{
    use_compiled_settings();
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_RCDATA);
    if (!found)
        return true;
    const BYTE *data = static_cast<const BYTE *>(LockResource(LoadResource(nullptr, found)));
    DWORD size = SizeofResource(nullptr, found);
    if (!data || size < 8 || reinterpret_cast<ULONG_PTR>(data) % 4 != 0)
        return false;
    const DWORD *head = reinterpret_cast<const DWORD *>(data);
    if (head[0] != 0x53564C4B || LOWORD(head[1]) != 1) // "KLVS", format 1
        return false;

    enum { fields_most = 10 };
    const wchar_t *texts[fields_most] = {};
    DWORD lengths[fields_most] = {};
    DWORD at = 8;
    for (DWORD n = HIWORD(head[1]); n > 0; --n) {
        if (size - at < 8)
            return false;
        const DWORD *field = reinterpret_cast<const DWORD *>(data + at);
        DWORD number = field[0], length = field[1];
        at += 8;
        if (number < 1 || number > fields_most || texts[number - 1] || length > text_most ||
            (length == 0 && number != 6 && number != 8 && number != 9) || size - at < 2 * (length + 1))
            return false;
        const wchar_t *text = reinterpret_cast<const wchar_t *>(data + at);
        // Exactly `length` characters: no 0 before the terminator.
        for (DWORD i = 0; i < length; ++i) {
            if (text[i] == L'\0' || (text[i] == L'"' && number == 9) || (text[i] < L' ' && number >= 8) ||
                (text[i] == L' ' && number == 9))
                return false;
        }
        if (text[length] != L'\0' || (number <= 2 && !is_sound_path(text, length)) ||
            (number == 8 && opens_quotes(text)))
            return false;
        if (number == 7 && !is_word(text, L"package") && !is_word(text, L"inherit"))
            return false;
        if (number == 10 && read_seconds(text, length) == 0)
            return false;
        texts[number - 1] = text;
        lengths[number - 1] = length;
        DWORD end = at + 2 * (length + 1);
        at = (end + 3) & ~3u;
        if (at > size)
            return false;
        // The padding is zeros, as the format has it.
        for (; end < at; ++end)
            if (data[end])
                return false;
    }
    if (at != size)
        return false;

    const wchar_t **fields[] = {&interpreter, &script,            &message,             &caption, &failure_message,
                                &app_id,      &working_directory, &interpreter_options, &module};
    for (int i = 0; i < 9; ++i)
        if (texts[i])
            *fields[i] = texts[i];
    if (texts[2])
        message_length = lengths[2];
    if (texts[9])
        splash_seconds = read_seconds(texts[9], lengths[9]);
    return true;
}

// "<dir>\<interpreter>", the path taken as text, never as a format.
static inline int compose_python(wchar_t *python, size_t size, const wchar_t *dir)
{
    return swprintf(python, size, L"%ls\\%ls", dir, interpreter);
}

// "<python>" [<options> ]"<dir>\<script>" <tail>, or
// "<python>" [<options> ]-m <module> <tail>
static inline int compose_line(wchar_t *line, size_t size, const wchar_t *python, const wchar_t *dir,
                               const wchar_t *tail)
{
    const wchar_t *blank = interpreter_options[0] ? L" " : L"";
    if (module[0])
        return swprintf(line, size, L"\"%ls\" %ls%ls-m %ls %ls", python, interpreter_options, blank, module, tail);
    return swprintf(line, size, L"\"%ls\" %ls%ls\"%ls\\%ls\" %ls", python, interpreter_options, blank, dir, script,
                    tail);
}

#define FAILURE_MESSAGE_ROOM (text_most + 1)

// The message and a line break, as wide characters for a console and as UTF-8
// for a pipe or a file.
static inline void message_line(const wchar_t *&text, DWORD &chars, const char *&bytes, DWORD &size)
{
    static wchar_t wide[text_most + 2];
    static char utf8[3 * (text_most + 2)];
    for (DWORD i = 0; i < message_length; ++i)
        wide[i] = message[i];
    wide[message_length] = L'\r';
    wide[message_length + 1] = L'\n';
    text = wide;
    chars = message_length + 2;
    bytes = utf8;
    size = static_cast<DWORD>(
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(chars), utf8, sizeof utf8, nullptr, nullptr));
}
