/*
 * Checks the sound library's text helpers: case-folded comparison, bounded copy and append,
 * decimal parsing and the owning string class. Inputs run through tables or small stack buffers,
 * and lost text is observed through a report recorder that has to exist before the calls it
 * watches. The owned-string test takes the live-block count before and after an inner block, so
 * its strings are destroyed before the second count is read.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndString.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SndString, CaseFoldingCoversOnlyAsciiLetters)
{
    // "[" and "{" differ by 32, just as "A" and "a" do, so a fold that set that bit on any byte
    // would wrongly call them equal.
    const struct
    {
        const char* A;
        const char* B;
        int Sign;
    } Cases[] = {
        {"ABC", "abc", 0}, {"a", "b", -1},   {"b", "A", 1},       {"", "", 0},
        {"abc", "ab", 1},  {"[", "{", -1},   {"\xC9", "\xE9", -1}, // bytes above 127 keep their case
        {"Z", "z", 0},     {"\x80", "a", -1}, // taken as signed
    };
    for (const auto& Case : Cases)
    {
        const int32_t Result = SND_fn_lStriCmp(Case.A, Case.B);
        // Reduces the result to its sign, so a difference of -32 counts as 0 - 1 = -1 and the
        // function stays free to return any magnitude.
        EXPECT_EQ((Result > 0) - (Result < 0), Case.Sign) << Case.A << " / " << Case.B;
    }
    char Text[] = "MiXeD\xC9_09";
    EXPECT_STREQ(SND_fn_lStrLwr(Text), "mixed\xC9_09");
}

TEST(SndString, BoundedCopiesCutReportAndNeverPassTheSize)
{
    SndTest::FReportRecorder Reports;
    char Buffer[8];
    std::memset(Buffer, 'x', sizeof(Buffer));
    SND_fn_vStrncpy(Buffer, "abcdef", 4);
    EXPECT_STREQ(Buffer, "abc");
    // Size 4 leaves room for three characters and the terminator at index 3, so the fill at index
    // 4 must survive.
    EXPECT_EQ(Buffer[4], 'x');
    EXPECT_TRUE(Reports.Has(8, "Could not copy entirely source into destination string."));

    Reports.Clear();
    std::memset(Buffer, 'x', sizeof(Buffer));
    // Six characters and the terminator take exactly 7 bytes: the largest text that fits without a
    // report.
    SND_fn_vStrncpy(Buffer, "abcdef", 7);
    EXPECT_STREQ(Buffer, "abcdef");
    SND_fn_vStrncpy(Buffer, "ab", 8);
    for (int Index = 2; Index < 8; ++Index)
        EXPECT_EQ(Buffer[Index], 0); // padded to the size
    EXPECT_TRUE(Reports.Reports().empty());

    char Joined[6] = "abc";
    // The size is that of the whole destination, not of the room left: 3 + 2 + 1 = 6.
    SND_fn_vStrncat(Joined, "de", 6);
    EXPECT_STREQ(Joined, "abcde");
    EXPECT_TRUE(Reports.Reports().empty());
    SND_fn_vStrncat(Joined, "fgh", 6);
    EXPECT_STREQ(Joined, "abcde");
    char Full[4] = "abc";
    SND_fn_vStrncat(Full, "d", 4); // already fills its size: nothing
    EXPECT_STREQ(Full, "abc");
    char Cut[6] = "ab";
    SND_fn_vStrncat(Cut, "cdefg", 6);
    EXPECT_STREQ(Cut, "abcde");
    EXPECT_EQ(Reports.Count(8), 1u);
}

TEST(SndString, DecimalsStopAtTheFirstOtherCharacter)
{
    const struct
    {
        const char* Text;
        int32_t Value;
    } Cases[] = {{"-12x", -12}, {"x", 0}, {"", 0}, {"20", 20}, {"007", 7}, {"-", 0}, {"2097152 ", 2097152}};
    for (const auto& Case : Cases)
        EXPECT_EQ(SndParseDecimal(Case.Text), Case.Value) << Case.Text;
    EXPECT_EQ(SndParseDecimal(nullptr), 0);
}

TEST(SndString, OwnedStringsCompareSetAppendAndFormatInSoundMemory)
{
    const int64_t Before = SndTest::LiveBlocks();
    {
        sndCString Empty;
        EXPECT_STREQ(Empty.GetText(), "");
        EXPECT_EQ(Empty.GetLength(), 0u);
        EXPECT_EQ(Empty.CompareNoCase(nullptr), 0);
        EXPECT_EQ(Empty.CompareNoCase("a"), -1);

        sndCString Name("Fr");
        EXPECT_EQ(Name.CompareNoCase(nullptr), 1);
        EXPECT_EQ(Name.CompareNoCase("fR"), 0);
        Name.Append("ench");
        Name.Append('!');
        EXPECT_STREQ(Name.GetText(), "French!");
        // The source lies in the buffer being extended, so the append must still read it correctly
        // if that buffer has to grow.
        Name.Append(Name.GetText()); // its own text
        EXPECT_STREQ(Name.GetText(), "French!French!");

        sndCString Part;
        Part.SetN("abcdef", 3);
        EXPECT_STREQ(Part.GetText(), "abc");
        Part.SetN("ab", 5); // shorter than asked: unchanged
        EXPECT_STREQ(Part.GetText(), "abc");
        Part.SetN("zz", 0);
        EXPECT_STREQ(Part.GetText(), "");

        sndCString Copy(Name);
        Copy = Copy; // itself
        EXPECT_STREQ(Copy.GetText(), "French!French!");
        Copy = static_cast<const char*>(nullptr);
        EXPECT_EQ(Copy.GetLength(), 0u);
        Copy = Name.GetText() + 7; // inside another string
        EXPECT_STREQ(Copy.GetText(), "French!");

        sndCString Formatted;
        EXPECT_EQ(Formatted.Format("Last call by thread %x (line %d of %s)", 0x2au, 17, "File.cpp"), 0);
        EXPECT_STREQ(Formatted.GetText(), "Last call by thread 2a (line 17 of File.cpp)");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-security"
        const char* NoFormat = nullptr;
        // A failed format returns nonzero and must leave the previous text in place, which the
        // next check confirms.
        EXPECT_NE(Formatted.Format(NoFormat), 0);
#pragma GCC diagnostic pop
        EXPECT_STREQ(Formatted.GetText(), "Last call by thread 2a (line 17 of File.cpp)");
    }
    EXPECT_EQ(SndTest::LiveBlocks(), Before);
}
