#pragma once
// Objects built in blocks of the global allocator under a tag, for code that
// must name its allocations (the program's plain new uses the tag "new" too,
// but library code and its tests keep the runtime's own operators).

#include "core/Memory.h"

#include <new>
#include <utility>

// Null when the allocator refuses the block.
template <class T, class... ArgTypes>
T* NewTagged(const char16_t* Tag, ArgTypes&&... Args)
{
    void* Block = AllocateMemory(sizeof(T), Tag);
    if (!Block)
        return nullptr;
    return new (Block) T(std::forward<ArgTypes>(Args)...);
}

// Destroys an object made by NewTagged and frees its block; null is ignored.
template <class T>
void DeleteTagged(T* Object)
{
    if (!Object)
        return;
    Object->~T();
    FreeMemory(Object);
}
