#pragma once
// The renderer's frame memory stack. Per-frame blocks of the world render
// (state blocks, list nodes, volumes, sorted triangles) come from it and go
// back when the frame's mark is restored. It is used from the thread that
// runs the rendering task only: the core's scratch stack belongs to the
// level tick, which runs on the game thread at the same time.

#include "core/MemoryStack.h"

extern FMemoryStack GRenderFrameStack;
