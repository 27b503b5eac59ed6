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
static DWORD message_length;

static inline void use_compiled_settings()
{
    interpreter = INTERPRETER;
    script = SCRIPT;
    message = MESSAGE;
    caption = CAPTION;
    failure_message = FAILURE_MESSAGE;
    app_id = APP_ID;
    message_length = sizeof MESSAGE / sizeof *MESSAGE - 1;
}

// From here on these names stand for the texts in use.
#undef MESSAGE
#undef CAPTION
#undef FAILURE_MESSAGE
#undef APP_ID
#define MESSAGE message
#define CAPTION caption
#define FAILURE_MESSAGE failure_message
#define APP_ID app_id

// The resource: "KLVS", the format (1) and the count of fields, 16 bits
// each, then per field its number and its length in characters, 32 bits
// each, its text and a terminating 0, and zeros to a multiple of four bytes;
// nothing after the last field. Fields 1 to 6: interpreter, script, message,
// caption, failure message, app ID; only the app ID may be empty, and the
// two paths hold no double quote, which would end their quoting on the
// child's command line. False when the resource is there but not sound; the
// texts are then left as compiled.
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

    const wchar_t *texts[6] = {};
    DWORD lengths[6] = {};
    DWORD at = 8;
    for (DWORD n = HIWORD(head[1]); n > 0; --n) {
        if (size - at < 8)
            return false;
        const DWORD *field = reinterpret_cast<const DWORD *>(data + at);
        DWORD number = field[0], length = field[1];
        at += 8;
        if (number < 1 || number > 6 || texts[number - 1] || length > text_most ||
            (length == 0 && number != 6) || size - at < 2 * (length + 1))
            return false;
        const wchar_t *text = reinterpret_cast<const wchar_t *>(data + at);
        // Exactly `length` characters: no 0 before the terminator.
        for (DWORD i = 0; i < length; ++i)
            if (text[i] == L'\0' || (number <= 2 && text[i] == L'"'))
                return false;
        if (text[length] != L'\0')
            return false;
        texts[number - 1] = text;
        lengths[number - 1] = length;
        at = (at + 2 * (length + 1) + 3) & ~3u;
        if (at > size)
            return false;
    }
    if (at != size)
        return false;

    const wchar_t **fields[] = {&interpreter, &script, &message, &caption, &failure_message, &app_id};
    for (int i = 0; i < 6; ++i)
        if (texts[i])
            *fields[i] = texts[i];
    if (texts[2])
        message_length = lengths[2];
    return true;
}

// "<dir>\<interpreter>", the path taken as text, never as a format.
static inline int compose_python(wchar_t *python, size_t size, const wchar_t *dir)
{
    return swprintf(python, size, L"%ls\\%ls", dir, interpreter);
}

// "<python>" "<dir>\<script>" <tail>
static inline int compose_line(wchar_t *line, size_t size, const wchar_t *python, const wchar_t *dir,
                               const wchar_t *tail)
{
    return swprintf(line, size, L"\"%ls\" \"%ls\\%ls\" %ls", python, dir, script, tail);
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
