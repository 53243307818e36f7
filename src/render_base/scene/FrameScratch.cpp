/*
 * Hands each calling thread its own lasting stack by reference.
 */
#include "render_base/scene/FrameScratch.h"

FMemoryStack& FrameScratchStack()
{
    thread_local FMemoryStack Stack;
    return Stack;
}
