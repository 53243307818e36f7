/*
 * Gives dynamic vertex streams real memory to write into although nothing is drawn, and passes
 * light and material calls to a handler with empty methods. SetDynamicStream asks the scratch
 * block for room and lets the stream write only if that succeeds. The block is reused between
 * streams, so each write replaces earlier data.
 */
#include "render_base/device/NullRenderInterface.h"

#include <cstdlib>
#include <limits>

FNullScratchBlock::~FNullScratchBlock()
{
    Free();
}

void FNullScratchBlock::Free()
{
    std::free(Data);
    Data = nullptr;
    Count = Capacity = 0;
}

void FNullScratchBlock::Reset()
{
    Free();
    Reserve(65536);
}

bool FNullScratchBlock::Reserve(int64_t Bytes)
{
    // Count does not shrink, so a smaller request needs no work; asking for 0 bytes succeeds even
    // without a block.
    if (Bytes <= Count)
        return Data != nullptr || Bytes <= 0;
    if (Bytes <= Capacity)
    {
        Count = int32_t(Bytes);
        return true;
    }
    // Computed in 64 bits and checked before narrowing. A first request of 65536 gives 65536 +
    // 24576 + 32 = 90144.
    const int64_t NewCapacity = Bytes + 3 * Bytes / 8 + 32;
    if (NewCapacity > std::numeric_limits<int32_t>::max())
        return false;
    void* Grown = std::realloc(Data, size_t(NewCapacity));
    if (!Grown)
        return false; // the old block stays as it was
    Data = static_cast<uint8_t*>(Grown);
    Count = int32_t(Bytes);
    Capacity = int32_t(NewCapacity);
    return true;
}

int32_t FNullRenderInterface::SetDynamicStream(FVertexStream* Stream)
{
    if (!Stream)
        return 0;
    // A dynamic stream reports a negative size to ask for a fresh buffer; it
    // still writes that many bytes.
    const int64_t Bytes = Stream->GetByteSize();
    const int64_t Needed = Bytes < 0 ? -Bytes : Bytes;
    if (!Scratch)
    {
        // Without a scratch block only an empty stream may be called, as it has nothing to write
        // through the null pointer.
        if (Needed == 0)
            Stream->CopyData(nullptr);
        return 0;
    }
    // The stream writes only into a block that holds all of it.
    if (Scratch->Reserve(Needed) && (Scratch->Data || Needed == 0))
        Stream->CopyData(Scratch->Data);
    return 0;
}

void FNullRenderInterface::SetLight(int32_t Index, FLightInfo* Light)
{
    // The handler is null when the interface was default constructed.
    if (CurrentHandler)
        CurrentHandler->SetLight(*this, Index, Light);
}

void FNullRenderInterface::SetAmbientColor(FColor Color)
{
    if (CurrentHandler)
        CurrentHandler->SetAmbientColor(*this, Color);
}

void FNullRenderInterface::SetLightingMode(int32_t Lighting, int32_t UseDefault, UObject* Texture, int32_t Value)
{
    if (CurrentHandler)
        CurrentHandler->ResetLights(*this, Lighting, UseDefault, Texture, Value);
}

void FNullRenderInterface::SetMaterial(UMaterial* Material)
{
    if (CurrentHandler)
        CurrentHandler->SetMaterial(*this, Material);
}
