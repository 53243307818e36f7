#pragma once
// Held by the repaint of a frame's render task (on its worker) and by a map
// change (on the game thread), so that neither runs while the other has the
// level. Recursive: the loading screen of a map change draws on the thread
// that holds it.

#include <mutex>

std::recursive_mutex& MapChangeLock();
