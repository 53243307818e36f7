/*
 * Reads a block of up to AdTextureCount texture records and computes the size of compressed mips.
 * The parser walks the records in order, checking each length before using it, and copies the
 * header fields but not the pixel data. Each record's Data points into the caller's buffer, which
 * must therefore outlive the result.
 */
#include "game/ads/AdBlock.h"

#include <algorithm>
#include <cstring>

namespace
{
// Builds the word byte by byte, lowest first, so neither alignment nor the machine's byte order
// matters.
uint32_t ReadWord(const uint8_t* At)
{
    return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
}

bool Fail(std::string* Why, const char* Text)
{
    if (Why)
        *Why = Text;
    return false;
}
} // namespace

bool ParseAdBlock(const uint8_t* Data, size_t Size, FAdBlock& Out, std::string* Why)
{
    // Out is cleared first, but a failure further on leaves the records already read in it, so use
    // it only when the result is true.
    Out = FAdBlock();
    if (!Data || Size < size_t(AdBlockHeaderBytes))
        return Fail(Why, "the block is shorter than its header");
    if (std::memcmp(Data, "MGX ", 4) != 0)
        return Fail(Why, "the block's magic is not \"MGX \"");
    Out.Present = Data[4];
    size_t At = AdBlockHeaderBytes;
    for (int32_t Index = 0; Index < AdTextureCount; ++Index)
    {
        // An absent texture takes no bytes: mask 5 means the records for indexes 0 and 2 follow
        // each other directly.
        if (!(Out.Present & (1u << Index)))
            continue;
        // At never passes Size, so this subtraction cannot wrap below zero.
        if (Size - At < size_t(AdRecordHeaderBytes))
            return Fail(Why, "a texture record's header runs past the block");
        const uint8_t* Header = Data + At;
        FAdTextureRecord& Record = Out.Records[Index];
        std::memcpy(Record.Tag, Header, 4);
        Record.Width = ReadWord(Header + 4);
        Record.Height = ReadWord(Header + 8);
        Record.DataBytes = ReadWord(Header + 12);
        Record.MipCount = ReadWord(Header + 16);
        for (int32_t Mip = 0; Mip < AdMaxMips; ++Mip)
        {
            Record.MipStart[Mip] = ReadWord(Header + 20 + 4 * Mip);
            Record.MipSize[Mip] = ReadWord(Header + 40 + 4 * Mip);
        }
        At += AdRecordHeaderBytes;
        if (uint64_t(Record.DataBytes) > uint64_t(Size - At))
            return Fail(Why, "a texture record's data runs past the block");
        if (Record.MipCount == 0 || Record.MipCount > uint32_t(AdMaxMips))
            return Fail(Why, "a texture record's mip count is outside 1 to 5");
        // The sum is made in 64 bits, since a start of 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in
        // 32. Only the first MipCount entries are checked.
        for (uint32_t Mip = 0; Mip < Record.MipCount; ++Mip)
            if (uint64_t(Record.MipStart[Mip]) + Record.MipSize[Mip] > Record.DataBytes)
                return Fail(Why, "a mip lies outside its record's data");
        Record.Data = Data + At;
        At += Record.DataBytes;
    }
    return true;
}

// Counts 4 by 4 blocks of 8 or 16 bytes, at least one per side: 256 by 128 at mip 2 is 64 by 32,
// so 128 blocks and 1024 bytes with Dxt1. Results too large for 32 bits are capped.
uint32_t AdMipBytes(uint32_t Width, uint32_t Height, int32_t Mip, bool Dxt1)
{
    // Shifting a 32-bit value by 32 or more is undefined, so such mips count as size 0 and end up
    // as one block.
    const uint32_t W = Mip < 32 ? Width >> Mip : 0;
    const uint32_t H = Mip < 32 ? Height >> Mip : 0;
    const uint64_t Blocks = uint64_t(std::max(1u, W / 4)) * std::max(1u, H / 4);
    const uint64_t Bytes = Blocks * (Dxt1 ? 8u : 16u);
    return Bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(Bytes);
}
