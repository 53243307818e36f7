// Texture set-up, clearing, the first mip and the frame animation.

#include "mesh_anim/texture/TextureObject.h"

#include "render_base/materials/Texture.h"

#include <algorithm>
#include <cstring>

namespace
{
// Finds the smallest bit count whose power of two is at least Value: 100 gives 7, 64 gives 6, and
// 1, zero or a negative gives 0. The 64-bit shift keeps the comparison valid up to the cap of 31.
uint8_t CeilLog2(int32_t Value)
{
    uint8_t Bits = 0;
    while (Bits < 31 && (int64_t(1) << Bits) < int64_t(Value))
        ++Bits;
    return Bits;
}
} // namespace

// Format must be set before the call, since it decides the byte count. In a format that takes the
// last branch, 100 x 60 gives a 128 x 64 mip of 8192 bytes, while USize and VSize stay 100 and 60.
int32_t TextureInit(UTexture* Texture, int32_t U, int32_t V)
{
    Texture->USize = Texture->ClampU = U;
    Texture->VSize = Texture->ClampV = V;
    Texture->UBits = CeilLog2(U);
    Texture->VBits = CeilLog2(V);
    Texture->Mips.Empty();
    int64_t Bytes = 0;
    if (Texture->Format == TextureFormat_RGBA8)
        Bytes = int64_t(U) * V * 4;
    else if (Texture->Format == 10)
        Bytes = int64_t(U) * V * 2;
    else
        Bytes = (int64_t(1) << Texture->UBits) * (int64_t(1) << Texture->VBits);
    FMipRecord Mip;
    Mip.USize = int32_t(1) << Texture->UBits;
    Mip.VSize = int32_t(1) << Texture->VBits;
    Mip.UBits = Texture->UBits;
    Mip.VBits = Texture->VBits;
    // A count of zero, or one too large for a 32-bit size, leaves the mip without data; its record
    // is still added.
    if (Bytes > 0 && Bytes < INT32_MAX)
        Mip.Data.AddZeroed(int32_t(Bytes));
    Texture->Mips.AddItem(Mip);
    return 0;
}

int32_t TextureClear(UTexture* Texture, uint32_t Color)
{
    if (Texture->Format != TextureFormat_RGBA8 || !Texture->Mips.Num())
        return 0;
    TArray<uint8_t>& Data = Texture->Mips[0].Data;
    const int32_t Pixels = std::min(Texture->USize * Texture->VSize, Data.Num() / 4);
    for (int32_t I = 0; I < Pixels; ++I)
        std::memcpy(Data.GetData() + I * 4, &Color, 4);
    return Pixels;
}

void TextureClearMips(UTexture* Texture, uint32_t Flags)
{
    if (!(Flags & 2))
        return;
    for (FMipRecord& Mip : Texture->Mips)
        if (Mip.Data.Num())
            std::memset(Mip.Data.GetData(), 0, size_t(Mip.Data.Num()));
}

void TextureAdvanceFrame(UTexture* Texture)
{
    // Null stands for the texture itself. With A linked to B, B to C and C to null, A's frames run
    // B, C, A, B.
    if (!Texture->AnimationFrame)
        Texture->AnimationFrame = Texture;
    Texture->AnimationFrame = Texture->AnimationFrame->NextFrame;
    if (!Texture->AnimationFrame)
        Texture->AnimationFrame = Texture;
}

void TexturePreAdvance(UTexture* Texture)
{
    // The progress is kept on the texture, so the skip ahead happens once and later ticks pass
    // straight through.
    while (Texture->PreAdvanceDone < Texture->PreAdvanceCount)
    {
        ++Texture->PreAdvanceDone;
        TextureAdvanceFrame(Texture);
    }
}

void TextureTick(UTexture* Texture, float Seconds)
{
    TexturePreAdvance(Texture);
    if (Texture->FastestFrameRate == 0.0f)
    {
        TextureAdvanceFrame(Texture);
        return;
    }
    // The clamp prevents a division by zero and holds both intervals between 0.01 and 10 seconds.
    // Rates of 10 and 5 give 0.1 and 0.2.
    const float Shortest = 1.0f / std::clamp(Texture->FastestFrameRate, 0.1f, 100.0f);
    const float Longest = 1.0f / std::clamp(Texture->SlowestFrameRate, 0.1f, 100.0f);
    Texture->AnimationAccumulator += Seconds;
    if (Texture->AnimationAccumulator < Shortest)
        return;
    TextureAdvanceFrame(Texture);
    if (Texture->AnimationAccumulator < Longest)
    {
        Texture->AnimationAccumulator = 0.0f;
        return;
    }
    // A long gap still advances one frame here, and the carried time is capped at Longest. With
    // intervals of 0.1 and 0.2, a gap of 0.5 leaves 0.2, so the next tick advances again however
    // short it is.
    Texture->AnimationAccumulator = std::min(Texture->AnimationAccumulator - Longest, Longest);
}

void TextureTickTo(UTexture* Texture, double Time)
{
    if (Time > Texture->LastUpdateTime)
    {
        // Set on each forward step, even one too short to change the frame; GetRevision clears it.
        if (Texture->TextureFlags & TextureFlag_TickChanges)
            Texture->TextureFlags |= TextureFlag_RevisionDue;
        TextureTick(Texture, float(Time - Texture->LastUpdateTime));
    }
    // Also stored when time goes back, so the next step is measured from there.
    Texture->LastUpdateTime = Time;
}

int32_t FirstMipToLoad(const UTexture* Texture, const FTextureDetail* Detail)
{
    int32_t First = Texture->LodBias;
    if (Detail)
    {
        const int32_t Group =
            Texture->LodGroup < Detail->GroupCount && Detail->GroupBias ? Detail->GroupBias[Texture->LodGroup] : 0;
        // A group bias of 1, LodBias 2 and GlobalDetail 3 give 1 + 2 - 1 = 2, as the halving drops
        // the fraction. Higher detail picks a larger mip.
        First = Group + Texture->LodBias - Detail->GlobalDetail / 2;
    }
    if (First < Texture->MinLod)
        return Texture->MinLod;
    if (First >= Texture->MaxLod)
        return Texture->MaxLod;
    return First;
}

void TexturePropertyChanged(UTexture* Texture)
{
    Texture->TextureFlags |= TextureFlag_RevisionDue;
}
