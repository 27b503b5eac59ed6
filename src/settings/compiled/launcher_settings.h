// The paths and texts as the build was given them, compiled in: nothing is
// read at start.
#pragma once

#include <windows.h>
#include <wchar.h>

#include "settings.h"

// Constant, so that the compiler does not even emit the refusal of damaged
// settings: the image stays as it was before settings could be read.
constexpr bool read_settings()
{
    return true;
}

// "<dir>\<interpreter>", and "<python>" [<options> ]"<dir>\<script>" <tail>
// or, for a module, "<python>" [<options> ]-m <module> <tail>: the settings'
// own percent signs are doubled in the formats. Macros, not functions: the
// call stays where it always was, and with it the order in which the
// compiler lays out the image's constant strings.
#define compose_python(python, size, dir) swprintf(python, size, PYTHON_FORMAT, dir)
#define compose_line(line, size, python, dir, tail) \
    swprintf(line, size, LINE_FORMAT, LINE_ARGUMENTS(python, dir, tail))

// The failure message's room in a box, its terminator counted.
#define FAILURE_MESSAGE_ROOM (sizeof FAILURE_MESSAGE / sizeof *FAILURE_MESSAGE)

// The message and a line break, as wide characters for a console and as UTF-8
// for a pipe or a file.
static inline void message_line(const wchar_t *&text, DWORD &chars, const char *&bytes, DWORD &size)
{
    static const wchar_t wide[] = MESSAGE L"\r\n";
    static const char utf8[] = MESSAGE_UTF8 "\r\n";
    text = wide;
    chars = sizeof wide / sizeof *wide - 1;
    bytes = utf8;
    size = sizeof utf8 - 1;
}
