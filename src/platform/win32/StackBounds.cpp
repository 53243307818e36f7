/*
 * Asks pthreads for the calling thread's stack and turns base and size into two addresses.
 */
#include "platform/win32/StackBounds.h"

#include <pthread.h>

namespace plat
{

bool GetCurrentThreadStackBounds(uintptr_t& Low, uintptr_t& High)
{
    Low = High = 0;
    pthread_attr_t Attributes;
    if (pthread_getattr_np(pthread_self(), &Attributes) != 0)
        return false;
    void* Base = nullptr;
    size_t Size = 0;
    size_t Guard = 0;
    const bool Known = pthread_attr_getstack(&Attributes, &Base, &Size) == 0 && Base && Size;
    pthread_attr_getguardsize(&Attributes, &Guard);
    pthread_attr_destroy(&Attributes);
    if (!Known)
        return false;
    // Base 0x10000, Size 0x8000 and Guard 0x1000 give Low 0x11000. A guard not below Size is
    // ignored, which keeps Low under High.
    Low = reinterpret_cast<uintptr_t>(Base) + (Guard < Size ? Guard : 0);
    High = reinterpret_cast<uintptr_t>(Base) + Size;
    return true;
}

} // namespace plat
