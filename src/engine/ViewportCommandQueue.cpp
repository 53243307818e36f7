// The viewport command queue hook (see the header).

#include "engine/ViewportCommandQueue.h"

namespace
{
// Holds one process-wide function pointer: SetViewportCommandQueue swaps it, and
// QueueViewportCommand forwards to it, or returns false if viewport, command or pointer is null.
FViewportCommandQueue GQueue = nullptr;
}

FViewportCommandQueue SetViewportCommandQueue(FViewportCommandQueue Queue)
{
    const FViewportCommandQueue Previous = GQueue;
    GQueue = Queue;
    return Previous;
}

bool QueueViewportCommand(UViewport* Viewport, const char16_t* Command, FLogOutput& Output)
{
    if (!Viewport || !Command || !GQueue)
        return false;
    return GQueue(Viewport, Command, Output);
}
