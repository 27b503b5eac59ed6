// Windows' "app starting" cursor runs its course: the launcher reads no
// message before it starts the app (a splash image's are read afterwards),
// so nothing tells Windows early that it has started.
#pragma once

static inline void end_busy_cursor() {}
