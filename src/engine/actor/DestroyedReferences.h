#pragma once
// Clearing an actor's native pointers to actors being destroyed, before the
// level frees them: every record that holds such pointers uses this one
// step, so a pointer it forgets is the only way to miss one.

#include <cstdint>

template <class T>
void ClearIfDestroyed(T*& Reference, int32_t& Cleared)
{
    if (Reference && Reference->IsBeingDestroyed())
    {
        Reference = nullptr;
        Cleared = 1;
    }
}
