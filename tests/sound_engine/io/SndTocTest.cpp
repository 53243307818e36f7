/*
 * Checks how sound file names become keys and how a table built from such names is loaded, asked
 * and refused. Lookups rest on the keys, so case folding and bad bytes are tested on the key
 * function and again through the table. The table is shared state: both table tests call
 * SndTocInit first and SndTocShutdown last.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/io/SndToc.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SndToc, KeysFoldCaseCutLongNamesAndRefuseBytesAbove127)
{
    SndTest::FReportRecorder Reports;
    const struct
    {
        const char* Name;
        int32_t Key;
    } Cases[] = {
        {"a", 98}, // 97 + 1
        {"A", 98},
        {"", 1},
        {"ab", 0},   // 98 xor 98 = 0, which the permutation keeps
        {"ba", 166}, // 99 xor 97 = 2
        {"bA", 166},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(SND_fn_lGenerateSndTocKey(Case.Name), Case.Key) << Case.Name;
    EXPECT_EQ(SND_fn_lGenerateSndTocKey("Mgx_Online.SP0"), SND_fn_lGenerateSndTocKey("MGX_online.sp0"));
    EXPECT_TRUE(Reports.Reports().empty());

    // A name of exactly 36 characters is kept whole and a longer one is cut to 36, so the keys
    // agree and report 8 comes once, not twice.
    const std::string Long40(40, 'q');
    const std::string Long36(36, 'q');
    EXPECT_EQ(SND_fn_lGenerateSndTocKey(Long40.c_str()), SND_fn_lGenerateSndTocKey(Long36.c_str()));
    EXPECT_EQ(Reports.Count(8), 1u); // the cut of the 40-character name

    EXPECT_EQ(SND_fn_lGenerateSndTocKey("caf\xE9.bao"), -1);
    EXPECT_TRUE(Reports.Has(12, "Filename caf\xE9.bao contains an invalid character for SNDTOC."));
    EXPECT_EQ(SND_fn_lGenerateSndTocKey(nullptr), -1);
}

TEST(SndToc, ALoadedTocAnswersLocalisedPlainAndAbsent)
{
    SndTocInit();
    EXPECT_EQ(SndTocLookup("Voice.SB0"), SndTocUnavailable); // nothing loaded yet
    // The key of "ab" is 0, so this block also proves that 0 is an ordinary key and not a sign of
    // failure.
    const std::vector<uint8_t> Block =
        SndTest::BuildSndToc({{"Voice.SB0", true}, {"Music.SB0", false}, {"ab", false}, {"ba", true}});
    ASSERT_TRUE(SndTocLoad(Block.data(), Block.size()));
    EXPECT_EQ(SndTocLookup("voice.sb0"), SndTocLocalised);
    EXPECT_EQ(SndTocLookup("MUSIC.SB0"), SndTocPlain);
    EXPECT_EQ(SndTocLookup("ab"), SndTocPlain);
    EXPECT_EQ(SndTocLookup("ba"), SndTocLocalised);
    EXPECT_EQ(SndTocLookup("Other.SB0"), SndTocAbsent);
    // No key can be made from this name, so the answer is unavailable, not absent, even with a
    // table loaded.
    EXPECT_EQ(SndTocLookup("caf\xE9"), SndTocUnavailable);
    SndTocClear();
    EXPECT_EQ(SndTocLookup("Music.SB0"), SndTocUnavailable);
    SndTocShutdown();
}

TEST(SndToc, BlocksThatClaimMoreThanTheyHoldAreRefused)
{
    SndTocInit();
    const int64_t Before = SndTest::LiveBlocks();
    const std::vector<uint8_t> Good = SndTest::BuildSndToc({{"Voice.SB0", true}, {"Music.SB0", false}});
    // Copies the good block and overwrites four bytes, lowest byte first: 2 becomes 02 00 00 00.
    auto Patched = [&](size_t Offset, uint32_t Value) {
        std::vector<uint8_t> Bad = Good;
        for (int Byte = 0; Byte < 4; ++Byte)
            Bad[Offset + size_t(Byte)] = uint8_t(Value >> (8 * Byte));
        return Bad;
    };
    // The offset of the first non-empty bucket's count.
    size_t FirstCount = 0;
    // An empty bucket is only its four-byte count, so the scan steps from count to count; it ends
    // because Good holds two names.
    while (Good[FirstCount] == 0 && Good[FirstCount + 1] == 0)
        FirstCount += 4;
    std::vector<uint8_t> Unterminated = Good;
    std::memset(Unterminated.data() + FirstCount + 4, 'n', SndTocNameBytes);
    const struct
    {
        const char* What;
        std::vector<uint8_t> Bytes;
    } Cases[] = {
        {"cut short", std::vector<uint8_t>(Good.begin(), Good.end() - 3)},
        {"no buckets", {}},
        {"a huge count", Patched(FirstCount, 0xFFFFFFFFu)},
        {"a count one too many", Patched(FirstCount, 2)},
        {"a name without its zero", Unterminated},
    };
    for (const auto& Case : Cases)
    {
        // A new recorder for each case keeps one case's report from satisfying the next.
        SndTest::FReportRecorder Reports;
        EXPECT_FALSE(SndTocLoad(Case.Bytes.data(), Case.Bytes.size())) << Case.What;
        EXPECT_TRUE(Reports.Has(13, "ERROR: Error reading, project file is corrupted.")) << Case.What;
        EXPECT_FALSE(SndTocIsLoaded());
        EXPECT_EQ(SndTest::LiveBlocks(), Before) << Case.What;
    }
    // The block is good, so this refusal comes from the failed allocation alone.
    SndTest::FailAllocationsAfter(0);
    EXPECT_FALSE(SndTocLoad(Good.data(), Good.size()));
    SndTest::FailAllocationsAfter(-1);
    EXPECT_FALSE(SndTocIsLoaded());
    SndTocShutdown();
}
