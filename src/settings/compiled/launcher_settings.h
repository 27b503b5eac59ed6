// The paths and texts as the build was given them, compiled in: nothing is
// read at start.
#pragma once

#include <windows.h>
#include <wchar.h>

#include "settings.h"

static inline bool read_settings()
{
    return true;
}

// "<dir>\<interpreter>": the path's own percent signs are doubled in the
// format.
static inline int compose_python(wchar_t *python, size_t size, const wchar_t *dir)
{
    return swprintf(python, size, PYTHON_FORMAT, dir);
}

// "<python>" "<dir>\<script>" <tail>
static inline int compose_line(wchar_t *line, size_t size, const wchar_t *python, const wchar_t *dir,
                               const wchar_t *tail)
{
    return swprintf(line, size, LINE_FORMAT, python, dir, tail);
}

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
