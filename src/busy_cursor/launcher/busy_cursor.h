// Windows' "app starting" cursor runs its course: the launcher reads no
// message before it starts the app, so nothing tells Windows early that it
// has started. With a splash image, the wait that reads its messages begins
// once the app has been created.
#pragma once

static inline void end_busy_cursor() {}
