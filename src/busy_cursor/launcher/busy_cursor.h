// Windows' "app starting" cursor runs its course: the launcher reads no
// message when it starts the app (only a splash image's, afterwards), so
// nothing tells Windows early that it has started.
#pragma once

static inline void end_busy_cursor() {}
