/*
 * Checks the text helpers through what a caller can see: conversion between 8-bit and 16-bit
 * characters, number and space texts, and the splitting of paths. Some of these helpers return
 * pointers into buffers they use again, so the tests compare addresses as well as contents and
 * depend on the number and order of calls. Others write into a caller's array whose size is passed
 * along.
 */
#include "core/TextUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Conversion, RotatingBuffersAreSharedByBothDirections)
{
    const char* First = ConvertWideToAnsi(u"first");
    ASSERT_STREQ(First, "first");
    // With the conversion above this makes ten, and the next one, in either direction, takes over
    // the buffer First points to.
    for (int I = 0; I < 9; ++I)
        ConvertWideToAnsi(u"filler");
    EXPECT_STREQ(First, "first"); // ten conversions keep it
    const char16_t* Eleventh = ConvertAnsiToWide("eleventh");
    EXPECT_EQ(static_cast<const void*>(Eleventh), static_cast<const void*>(First));
    EXPECT_EQ(std::u16string(Eleventh), u"eleventh");
}

TEST(Conversion, LongTextIsCutAndCharactersMapped)
{
    const std::u16string Long(2000, u'w');
    EXPECT_EQ(std::strlen(ConvertWideToAnsi(Long.c_str())), 1023u);
    const std::string LongAnsi(2000, 'a');
    EXPECT_EQ(std::u16string(ConvertAnsiToWide(LongAnsi.c_str())).size(), 1023u);

    // Characters of 256 and above narrow to 127; bytes widen to their value.
    EXPECT_STREQ(ConvertWideToAnsi(u"a\u00E9\u20ACz"), "a\xE9\x7Fz");
    EXPECT_EQ(std::u16string(ConvertAnsiToWide("\xE9\xFF")), u"\u00E9\u00FF");

    EXPECT_EQ(ConvertWideToAnsi(nullptr), nullptr);
    EXPECT_EQ(ConvertAnsiToWide(nullptr), nullptr);

    // Into a caller buffer: bounded and terminated.
    char Narrow[4] = {'#', '#', '#', '#'};
    // The size 3 counts the terminator: 'a', 'b' and the zero fill it, and index 3 must stay
    // untouched.
    EXPECT_EQ(ConvertWideToAnsi(Narrow, 3, u"abcdef"), Narrow);
    EXPECT_STREQ(Narrow, "ab");
    EXPECT_EQ(Narrow[3], '#');
    char16_t Wide[4] = {u'#', u'#', u'#', u'#'};
    ConvertAnsiToWide(Wide, 3, "abcdef");
    EXPECT_EQ(std::u16string(Wide), u"ab");
    EXPECT_EQ(Wide[3], u'#');
}

TEST(NumberAndSpaceTexts, StaticBuffers)
{
    EXPECT_EQ(std::u16string(IntToText(0)), u"0");
    // The lowest int is spelled as a subtraction because the literal 2147483648 does not fit an
    // int.
    EXPECT_EQ(std::u16string(IntToText(-2147483647 - 1)), u"-2147483648");
    EXPECT_EQ(std::u16string(IntToText(2147483647)), u"2147483647");
    EXPECT_EQ(std::u16string(IntToText(42)), u"42"); // cleared: no leftovers of longer texts

    // Leaves a longer text in the shared buffer, so the shorter one must end at its own length.
    MakeSpaces(4);
    const char16_t* Two = MakeSpaces(2);
    EXPECT_EQ(std::u16string(Two), u"  ");
    EXPECT_EQ(MakeSpaces(2), Two);
    EXPECT_EQ(std::u16string(MakeSpaces(0)), u"");
    EXPECT_EQ(std::u16string(MakeSpaces(-3)), u"");
    EXPECT_EQ(std::u16string(MakeSpaces(1000)).size(), 255u);
}

TEST(PathParts, LastPathPart)
{
    struct Case
    {
        const char16_t* Text;
        const char16_t* Part;
    };
    // The part starts after the last '.', ':' or '/', whichever comes latest.
    const Case Cases[] = {
        {u"plain", u"plain"},
        {u"..\\Maps\\Level.map", u"map"},
        {u"Engine.Pawn.Mesh", u"Mesh"},
        {u"C:\\Folder\\File", u"\\Folder\\File"}, // the backslash is no separator
        {u"http://host/a/b", u"b"},
        {u"a:b:c/d.e", u"e"},
        {u"ends.", u""},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(std::u16string(GetLastPathPart(C.Text)), std::u16string(C.Part));
}

TEST(PathParts, StripAndChangeExtension)
{
    char16_t Buffer[64];
    const char16_t* Path = u"..\\Maps\\Level.map";
    const char16_t* Dot = StripFileExtension(Buffer, 64, Path);
    EXPECT_EQ(std::u16string(Buffer), u"..\\Maps\\Level");
    // The result points at the dot in the input, not into Buffer: "..\Maps\" is 8 characters and
    // "Level" 5.
    EXPECT_EQ(Dot, Path + 13);

    const char16_t* Hidden = u".profile";
    // A dot at index 0 starts a name, not an extension, so the whole text is copied.
    EXPECT_EQ(StripFileExtension(Buffer, 64, Hidden), Hidden);
    EXPECT_EQ(std::u16string(Buffer), u".profile");

    const char16_t* Across = u"Dir.d\\File";
    EXPECT_EQ(StripFileExtension(Buffer, 64, Across), Across + 3);
    EXPECT_EQ(std::u16string(Buffer), u"Dir"); // searched across folder separators

    StripFileExtension(Buffer, 64, u"");
    EXPECT_EQ(std::u16string(Buffer), u"");

    char16_t Small[5];
    // Five places hold four characters and the terminator.
    StripFileExtension(Small, 5, u"LongName.ext");
    EXPECT_EQ(std::u16string(Small), u"Long");

    FString Out;
    EXPECT_EQ(ChangeFileExtension(u"Default.ini", u"bak", Out), u"Default.bak");
    EXPECT_EQ(ChangeFileExtension(u"NoExtension", u"log", Out), u"NoExtension.log");
    // 3000 characters plus ".b" give 3002, so the 1023 limit of the conversions does not apply
    // here.
    const std::u16string Long = std::u16string(3000, u'x') + u".a";
    EXPECT_EQ(ChangeFileExtension(Long.c_str(), u"b", Out).Len(), 3002);
}
