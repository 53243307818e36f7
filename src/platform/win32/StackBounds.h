#pragma once
// The stack of the calling thread: its lowest usable address and its top, so
// that deeply recursive code (the script machine) can stop before the stack
// runs out instead of crashing.

#include <cstdint>

namespace plat
{

// Low is the lowest address the thread's stack may grow down to (guard pages
// excluded), High one past its highest. False when the system does not say.
bool GetCurrentThreadStackBounds(uintptr_t& Low, uintptr_t& High);

// An address inside the calling function's stack frame.
inline uintptr_t CurrentStackAddress()
{
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

} // namespace plat
