#include "core/BitCopy.h"

#include "core/MemoryBlock.h"

namespace
{
// Copies 1 to 8 bits; both offsets are below 8. The bits are gathered from
// the one or two source bytes they span and merged into the one or two
// destination bytes under a mask.
void CopyShortRun(uint8_t* Dest, uint32_t DestBit, const uint8_t* Source, uint32_t SourceBit, uint32_t Count)
{
    uint32_t Bits = uint32_t(Source[0]) >> SourceBit;
    if (SourceBit + Count > 8)
        Bits |= uint32_t(Source[1]) << (8 - SourceBit);
    const uint32_t RunMask = (1u << Count) - 1;
    const uint32_t Mask = RunMask << DestBit;
    const uint32_t Placed = (Bits & RunMask) << DestBit;
    Dest[0] = uint8_t((Dest[0] & ~Mask) | (Placed & Mask));
    if (DestBit + Count > 8)
        Dest[1] = uint8_t((Dest[1] & ~(Mask >> 8)) | ((Placed & Mask) >> 8));
}
} // namespace

void CopyBits(uint8_t* Dest, int32_t DestBit, const uint8_t* Source, int32_t SourceBit, int32_t Count)
{
    if (Count <= 0)
        return;
    Dest += DestBit >> 3;
    Source += SourceBit >> 3;
    uint32_t DestOffset = uint32_t(DestBit) & 7;
    uint32_t SourceOffset = uint32_t(SourceBit) & 7;
    uint32_t Left = uint32_t(Count);

    if (DestOffset == 0 && SourceOffset == 0)
    {
        // Whole bytes go through the block copy; the rest is a short run.
        const uint32_t Bytes = Left >> 3;
        CopyMemoryBlock(Dest, Source, Bytes);
        Dest += Bytes;
        Source += Bytes;
        Left &= 7;
        if (Left)
            CopyShortRun(Dest, 0, Source, 0, Left);
        return;
    }
    if (Left <= 8)
    {
        CopyShortRun(Dest, DestOffset, Source, SourceOffset, Left);
        return;
    }

    // Bring the destination to a byte boundary.
    if (DestOffset != 0)
    {
        const uint32_t Head = 8 - DestOffset;
        CopyShortRun(Dest, DestOffset, Source, SourceOffset, Head);
        ++Dest;
        SourceOffset += Head;
        Source += SourceOffset >> 3;
        SourceOffset &= 7;
        Left -= Head;
    }
    // Whole destination bytes, each gathered from the source shifted by the
    // remaining offset difference. The second source byte is read only when
    // the byte's bits reach into it.
    const uint32_t Bytes = Left >> 3;
    if (SourceOffset == 0)
    {
        CopyMemoryBlock(Dest, Source, Bytes);
    }
    else
    {
        const uint32_t Up = 8 - SourceOffset;
        for (uint32_t I = 0; I < Bytes; ++I)
            Dest[I] = uint8_t((uint32_t(Source[I]) >> SourceOffset) | (uint32_t(Source[I + 1]) << Up));
    }
    Dest += Bytes;
    Source += Bytes;
    Left &= 7;
    if (Left)
        CopyShortRun(Dest, 0, Source, SourceOffset, Left);
}
