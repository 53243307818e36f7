#pragma once
// The scratch stack of the viewport frame code. Viewports are drawn by the
// frame's rendering task on a worker thread while the game thread ticks the
// level with the engine's memory stack; a mark the frame took of that shared
// stack would hand the game thread's newer bytes back when it popped. Each
// thread therefore has a stack of its own here.

#include "core/MemoryStack.h"

// This thread's frame scratch stack (made on first use, freed with the thread).
FMemoryStack& FrameScratchStack();
