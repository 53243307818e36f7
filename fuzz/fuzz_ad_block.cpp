// Advertisement data blocks from the ad client: the block reader on any
// bytes. Whatever it accepts must describe records and mips that lie inside
// the input.

#include "game/ads/AdBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FAdBlock Block;
    if (!ParseAdBlock(Data, Size, Block))
        return 0;
    const uint8_t* End = Data + Size;
    for (int32_t Index = 0; Index < AdTextureCount; ++Index)
    {
        if (!(Block.Present & (1u << Index)))
            continue;
        const FAdTextureRecord& Record = Block.Records[Index];
        Check(Record.Data >= Data + AdBlockHeaderBytes + AdRecordHeaderBytes);
        Check(size_t(End - Record.Data) >= Record.DataBytes);
        Check(Record.MipCount >= 1 && Record.MipCount <= uint32_t(AdMaxMips));
        uint32_t Sum = 0;
        for (uint32_t Mip = 0; Mip < Record.MipCount; ++Mip)
        {
            Check(uint64_t(Record.MipStart[Mip]) + Record.MipSize[Mip] <= Record.DataBytes);
            // Touch every byte the copy would read.
            for (uint32_t At = 0; At < Record.MipSize[Mip]; ++At)
                Sum += Record.Data[Record.MipStart[Mip] + At];
        }
        (void)Sum;
        (void)AdMipBytes(Record.Width, Record.Height, 0, Record.IsDxt1());
    }
    return 0;
}
