#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(PlatformTextConvert, Latin1NarrowsWideCharactersTo127)
{
    EXPECT_EQ(plat::ToLatin1(u"a\u00e9\u00ff\u0100\u20ac"), "a\xe9\xff\x7f\x7f");
    EXPECT_EQ(plat::FromLatin1("a\xe9\xff"), u"a\u00e9\u00ff");
    EXPECT_EQ(plat::ToLatin1(u"x\0y"s), "x\0y"s); // views keep embedded zeros

    char Narrow[4];
    EXPECT_EQ(plat::CopyToLatin1(Narrow, sizeof(Narrow), u"\u00e9\u4e16cdef"), 3u);
    EXPECT_EQ(std::string(Narrow), "\xe9\x7f"
                                   "c");
    EXPECT_EQ(plat::CopyToLatin1(Narrow, sizeof(Narrow), nullptr), 0u);
    EXPECT_EQ(Narrow[0], 0);

    char16_t Wide[3];
    EXPECT_EQ(plat::CopyFromLatin1(Wide, 3,
                                   "\xfe"
                                   "bc"),
              2u);
    EXPECT_EQ(std::u16string(Wide), u"\u00feb");
    EXPECT_EQ(plat::CopyFromLatin1(Wide, 0, "abc"), 0u);
}

TEST(PlatformTextConvert, Utf8RoundTripsEveryPlane)
{
    const std::u16string Text = u"A\u00e9\u0800\uffff\U00010000\U0010ffff\U0001f600";
    const std::string Utf8 = "A\xc3\xa9\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\xf0\x9f\x98\x80";
    EXPECT_EQ(plat::ToUtf8(Text), Utf8);
    EXPECT_EQ(plat::Utf8Length(Text), Utf8.size());
    EXPECT_EQ(plat::FromUtf8(Utf8), Text);
}

TEST(PlatformTextConvert, InvalidInputBecomesReplacementCharacters)
{
    // Lone surrogates (high at the end, high before a non-surrogate, low alone).
    EXPECT_EQ(plat::ToUtf8(u"a\xd800"), "a\xef\xbf\xbd");
    EXPECT_EQ(plat::ToUtf8(u"\xd800z\xdc00"), "\xef\xbf\xbdz\xef\xbf\xbd");
    EXPECT_EQ(plat::Utf8Length(u"\xd800"), 3u);

    struct Row
    {
        std::string Input;
        std::u16string Expected;
    };
    const Row Rows[] = {
        {"\x80", u"\xfffd"},                               // stray continuation byte
        {"\xc0\xaf", u"\xfffd\xfffd"},                     // overlong start byte
        {"\xe0\x80\xaf", u"\xfffd\xfffd\xfffd"},           // overlong 3-byte form
        {"\xed\xa0\x80", u"\xfffd\xfffd\xfffd"},           // encoded surrogate
        {"\xf4\x90\x80\x80", u"\xfffd\xfffd\xfffd\xfffd"}, // above U+10FFFF
        {"\xf5\x80", u"\xfffd\xfffd"},
        {"\xe4\xb8", u"\xfffd"}, // cut at the end
        {"\xe4\xb8"
         "A",
         u"\xfffd"
         "A"}, // cut before a new character
        {"\xf0\x9f\x98", u"\xfffd"},
        {"\xff\xfe", u"\xfffd\xfffd"},
    };
    for (const Row& R : Rows)
        EXPECT_EQ(plat::FromUtf8(R.Input), R.Expected) << R.Input.size();
}

TEST(PlatformTextConvert, BoundedCopiesNeverSplitACharacter)
{
    char Narrow[6];
    // "a" + U+4E16 (3 bytes) + U+1F600 (4 bytes): only the first two fit.
    EXPECT_EQ(plat::CopyToUtf8(Narrow, sizeof(Narrow), u"a\u4e16\U0001f600"), 4u);
    EXPECT_EQ(std::string(Narrow), "a\xe4\xb8\x96");
    EXPECT_EQ(plat::CopyToUtf8(Narrow, 1, u"abc"), 0u);
    EXPECT_EQ(Narrow[0], 0);
    EXPECT_EQ(plat::CopyToUtf8(Narrow, sizeof(Narrow), nullptr), 0u);

    char16_t Wide[3];
    // A surrogate pair needs two units: with room for two units plus the
    // terminator after 'a' there is room for one only.
    EXPECT_EQ(plat::CopyFromUtf8(Wide, 3, "a\xf0\x9f\x98\x80"), 1u);
    EXPECT_EQ(std::u16string(Wide), u"a");
    EXPECT_EQ(plat::CopyFromUtf8(Wide, 3, "\xf0\x9f\x98\x80"), 2u);
    EXPECT_EQ(std::u16string(Wide), u"\U0001f600");
    // A truncated sequence at the very end of the input must not be read past.
    const char Cut[] = {'x', '\xe4', '\xb8', 0};
    EXPECT_EQ(plat::CopyFromUtf8(Wide, 3, Cut), 2u);
    EXPECT_EQ(std::u16string(Wide), u"x\xfffd");
}

TEST(PlatformTextConvert, ArbitraryBytesDecodeToTextThatRoundTrips)
{
    // Whatever bytes come in, decoding stays in bounds and yields text whose
    // UTF-8 form decodes back to the same text.
    uint32_t Seed = 12345;
    auto Next = [&Seed]
    {
        Seed = Seed * 1664525u + 1013904223u;
        return Seed >> 24;
    };
    for (int Round = 0; Round < 2000; ++Round)
    {
        std::string Bytes(Next() % 24, '\0');
        for (char& B : Bytes)
            B = char(Next() < 64 ? 0x80 | (Next() & 0x3F) : Next());
        const std::u16string Text = plat::FromUtf8(Bytes);
        const std::string Clean = plat::ToUtf8(Text);
        EXPECT_EQ(plat::FromUtf8(Clean), Text);
        EXPECT_EQ(plat::Utf8Length(Text), Clean.size());
        char16_t Small[5];
        const std::string Terminated = Bytes.substr(0, Bytes.find('\0'));
        EXPECT_LE(plat::CopyFromUtf8(Small, 5, Terminated.c_str()), 4u);
    }
}
