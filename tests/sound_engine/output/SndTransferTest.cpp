// Transfer handles, the load check and the name checksum.

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/output/SndTransfer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SndTest;

// Covers three independent parts: transfers that copy memory when they are ended, the choice of
// load mode for a resource block, and the name checksum. A transfer goes from start to a single
// end, which copies the data and retires the handle. Error reports and the count of live
// allocations show that refused or failed calls leave nothing behind.
TEST(SndTransfer, EveryKindCopiesAtItsFirstEndAndASecondEndIsRefused)
{
    FReportRecorder Reports;
    for (uint32_t Kind = 0; Kind <= 3; ++Kind)
    {
        const char Source[] = "sound data of a bank";
        char Destination[sizeof(Source)] = {};
        const SndHandle Handle = SndTransferStart(Source, Destination, sizeof(Source), Kind);
        ASSERT_NE(Handle, SndNullHandle) << Kind;
        EXPECT_EQ(SndTransferCount(), 1u);
        EXPECT_EQ(SndTransferEnd(Handle), SndTransferDone) << Kind;
        EXPECT_STREQ(Destination, Source);
        // The same handle again: refused without touching what it named.
        EXPECT_EQ(SndTransferEnd(Handle), SndTransferInvalid) << Kind;
        EXPECT_EQ(SndTransferCount(), 0u);
    }
    // One refused second end for each of the four kinds.
    EXPECT_EQ(Reports.Count(SndErrWarning), 4u);
    // (The handle table keeps its slots once grown.)
    const int64_t Live = LiveBlocks();
    EXPECT_EQ(SndTransferStart("x", nullptr, 1, 4), SndNullHandle);
    EXPECT_EQ(SndTransferEnd(SndNullHandle), SndTransferInvalid);
    EXPECT_EQ(SndTransferEnd(0x12345678u), SndTransferInvalid);
    // Kinds run from 0 to 3, so 4 is the first value refused.
    EXPECT_EQ(SndTransferAlloc(16, 0, 4), nullptr);
    void* Block = SndTransferAlloc(16, 0, 2);
    EXPECT_NE(Block, nullptr);
    SND_fn_vFreeSnd(Block);
    // Memory that fails: reported, nothing left.
    FailAllocationsAfter(1);
    EXPECT_EQ(SndTransferStart("x", Block, 1, 1), SndNullHandle);
    FailAllocationsAfter(-1);
    EXPECT_TRUE(Reports.Has(SndErrMemory, "Problem while Allocating memory."));
    // Back at the baseline, so the failed start gave up whatever it had already allocated.
    EXPECT_EQ(LiveBlocks(), Live);
}

TEST(SndTransfer, LoadModeOfResourceBlocks)
{
    FReportRecorder Reports;
    struct FCase
    {
        SndLoadModeBlock Block;
        int32_t Expected;
    };
    // With type 1 and both leading flags clear, the fourth and fifth values decide: 3 and 3 or 1
    // and 4 give 2, while 2 and 4 give 0.
    const FCase Cases[] = {
        {{1, 1, 0, 0, 0, 0}, -2}, // a sample in memory must not come through here
        {{1, 0, 1, 0, 0, 0}, 1},
        {{1, 0, 0, 3, 3, 0}, 2},
        {{1, 0, 0, 1, 4, 0}, 2},
        {{1, 0, 0, 2, 4, 0}, 0},
        {{6, 0, 0, 0, 0, 0}, 1},
        {{6, 0, 0, 0, 0, 1}, -2},
        {{8, 0, 0, 0, 0, 0}, -2},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(SndResourceLoadMode(Case.Block), Case.Expected) << Case.Block.Type;
    // One report for each -2 in the table: the first row and the last two.
    EXPECT_EQ(Reports.Count(SndErrInvalidResourceType), 3u);
}

TEST(SndTransfer, NameChecksumIsTheStandardCrc32)
{
    const SndNameChecksum Checksum;
    EXPECT_EQ(Checksum.Entry(1), 0x77073096u);
    EXPECT_EQ(Checksum.Entry(255), 0x2D02EF8Du);
    // The nine digits give the well-known CRC-32 check value, which also covers the initial and
    // final inversion that the table entries alone do not.
    EXPECT_EQ(Checksum.Compute("123456789"), 0xCBF43926u);
    EXPECT_EQ(Checksum.Compute(""), 0u);
    EXPECT_EQ(SndCrc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}
