// Render cache ids.

#include "engine/render/RenderResource.h"

namespace
{
uint64_t GRenderCacheCounter = 0;
} // namespace

uint64_t MakeRenderCacheId(uint8_t Type)
{
    // The type sits in the low byte: counter 3 with type 0xE1 gives 3 * 256 + 225 = 993.
    const uint64_t Id = GRenderCacheCounter * 256 + Type;
    ++GRenderCacheCounter;
    return Id;
}

uint64_t GetRenderCacheIdCounter()
{
    return GRenderCacheCounter;
}

void SetRenderCacheIdCounter(uint64_t Value)
{
    GRenderCacheCounter = Value;
}
