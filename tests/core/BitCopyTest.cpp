#include "core/BitCopy.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
bool GetBit(const uint8_t* Bytes, int32_t Bit)
{
    return (Bytes[Bit >> 3] >> (Bit & 7)) & 1;
}
void SetBit(uint8_t* Bytes, int32_t Bit, bool Value)
{
    if (Value)
        Bytes[Bit >> 3] |= uint8_t(1 << (Bit & 7));
    else
        Bytes[Bit >> 3] &= uint8_t(~(1 << (Bit & 7)));
}
} // namespace

TEST(BitCopy, MaskTables)
{
    for (int32_t I = 0; I < 8; ++I)
    {
        EXPECT_EQ(BitMasks[I], 1 << I);
        EXPECT_EQ(LowBitMasks[I], (1 << I) - 1);
    }
}

// Every combination of the two offsets (within two bytes) and of the length
// (short, byte-sized and multi-byte runs) against a bit-by-bit copy. The
// buffers are exactly as long as the bits they hold, so a read or write of a
// byte beyond them is caught by the address sanitizer; the destination bits
// around the run must keep their values.
TEST(BitCopy, MatchesABitByBitCopyAtEveryOffset)
{
    std::mt19937 Random(77);
    for (int32_t SourceBit = 0; SourceBit < 16; ++SourceBit)
        for (int32_t DestBit = 0; DestBit < 16; ++DestBit)
            for (int32_t Count = 0; Count <= 72; ++Count)
            {
                const size_t SourceBytes = size_t((SourceBit + Count + 7) / 8);
                const size_t DestBytes = size_t((DestBit + Count + 7) / 8);
                // Start the buffers at the first byte that holds a bit of the run.
                const int32_t SourceSkip = SourceBit / 8;
                const int32_t DestSkip = DestBit / 8;
                std::unique_ptr<uint8_t[]> Source(new uint8_t[SourceBytes + 1]);
                std::unique_ptr<uint8_t[]> Dest(new uint8_t[DestBytes + 1]);
                for (size_t I = 0; I < SourceBytes; ++I)
                    Source[I] = uint8_t(Random());
                for (size_t I = 0; I < DestBytes; ++I)
                    Dest[I] = uint8_t(Random());
                std::vector<uint8_t> Expected(Dest.get(), Dest.get() + DestBytes);
                for (int32_t I = 0; I < Count; ++I)
                    SetBit(Expected.data(), DestBit + I, GetBit(Source.get(), SourceBit + I));

                // Exact-size copies for the sanitizer (the +1 above keeps
                // zero-length buffers valid pointers).
                const size_t SourceUsed = SourceBytes - size_t(SourceSkip);
                const size_t DestUsed = DestBytes - size_t(DestSkip);
                std::unique_ptr<uint8_t[]> ExactSource(new uint8_t[SourceUsed ? SourceUsed : 1]);
                std::unique_ptr<uint8_t[]> ExactDest(new uint8_t[DestUsed ? DestUsed : 1]);
                std::copy(Source.get() + SourceSkip, Source.get() + SourceBytes, ExactSource.get());
                std::copy(Dest.get() + DestSkip, Dest.get() + DestBytes, ExactDest.get());
                CopyBits(ExactDest.get() - DestSkip, DestBit, ExactSource.get() - SourceSkip, SourceBit, Count);
                std::copy(ExactDest.get(), ExactDest.get() + DestUsed, Dest.get() + DestSkip);

                ASSERT_EQ(std::vector<uint8_t>(Dest.get(), Dest.get() + DestBytes), Expected)
                    << "source bit " << SourceBit << ", destination bit " << DestBit << ", count " << Count;
            }
}

TEST(BitCopy, LongRunsAtLargeOffsets)
{
    std::mt19937 Random(5);
    std::vector<uint8_t> Source(4096), Dest(4096);
    for (uint8_t& B : Source)
        B = uint8_t(Random());
    for (int32_t Round = 0; Round < 200; ++Round)
    {
        const int32_t SourceBit = int32_t(Random() % 8000);
        const int32_t DestBit = int32_t(Random() % 8000);
        const int32_t Count = int32_t(Random() % 20000);
        for (uint8_t& B : Dest)
            B = uint8_t(Random());
        std::vector<uint8_t> Expected = Dest;
        for (int32_t I = 0; I < Count; ++I)
            SetBit(Expected.data(), DestBit + I, GetBit(Source.data(), SourceBit + I));
        CopyBits(Dest.data(), DestBit, Source.data(), SourceBit, Count);
        ASSERT_EQ(Dest, Expected) << SourceBit << " " << DestBit << " " << Count;
    }
}
