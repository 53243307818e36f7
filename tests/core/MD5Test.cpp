/*
 * Checks the MD5 routines against known digests and against each other, over whole messages, split
 * updates, one raw block transform and the UTF-16 text form. DigestOf runs the order a context
 * needs, make, update, final, and HexOf renders the bytes as lowercase text for comparison. The
 * text form is uppercase and grouped by 32-bit word, so its tests go through Narrow instead.
 * Contexts are local, so the tests share no state.
 */
#include "core/MD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string HexOf(const uint8_t (&Digest)[16])
{
    static const char Hex[] = "0123456789abcdef";
    std::string Text;
    for (uint8_t Byte : Digest)
    {
        Text += Hex[Byte >> 4];
        Text += Hex[Byte & 0xF];
    }
    return Text;
}

// The length is narrowed to 32 bits, so a message must stay below 4 GiB.
std::string DigestOf(const std::string& Message)
{
    FMD5Context Context = MakeMD5Context();
    MD5Update(uint32_t(Message.size()), &Context, reinterpret_cast<const uint8_t*>(Message.data()));
    uint8_t Digest[16];
    MD5Final(&Context, Digest);
    return HexOf(Digest);
}

// Copies the 32 digits and leaves out the terminator, which callers must check themselves. The
// cast loses nothing for hex digits.
std::string Narrow(const char16_t (&Text)[33])
{
    std::string Out;
    for (int I = 0; I < 32; ++I)
        Out += char(Text[I]);
    return Out;
}
} // namespace

TEST(MD5, MatchesTheRfc1321TestSuite)
{
    struct Case
    {
        const char* Message;
        const char* Digest;
    };
    const Case Cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(DigestOf(C.Message), C.Digest) << '"' << C.Message << '"';
}

TEST(MD5, SplitUpdatesGiveTheDigestOfOneUpdate)
{
    std::string Message;
    // The period of 53 does not divide 64, so neighbouring blocks differ (the second starts at
    // 'L', not 'A') and bytes taken from a wrong offset alter the digest.
    for (int I = 0; I < 200; ++I)
        Message += char('A' + I % 53);

    // Split points around the block and padding boundaries.
    for (size_t Split : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 199u})
    {
        FMD5Context Context = MakeMD5Context();
        const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Message.data());
        // A split of 0 makes this an empty update, which must leave the context usable.
        MD5Update(uint32_t(Split), &Context, Bytes);
        MD5Update(uint32_t(Message.size() - Split), &Context, Bytes + Split);
        uint8_t Digest[16];
        MD5Final(&Context, Digest);
        EXPECT_EQ(HexOf(Digest), DigestOf(Message)) << "split at " << Split;
    }

    // 63 bytes then 1 byte equals 64 bytes at once.
    const std::string Block(64, 'x');
    FMD5Context Context = MakeMD5Context();
    MD5Update(63, &Context, reinterpret_cast<const uint8_t*>(Block.data()));
    MD5Update(1, &Context, reinterpret_cast<const uint8_t*>(Block.data()) + 63);
    uint8_t Digest[16];
    MD5Final(&Context, Digest);
    EXPECT_EQ(HexOf(Digest), DigestOf(Block));
}

TEST(MD5, MillionBytesCountsTheLengthCorrectly)
{
    // 1,000,000 bytes are 8,000,000 bits, or 0x7A1200, so the length needs more than 16 bits. They
    // also fill exactly 15,625 blocks, which puts the padding in a block of its own.
    const std::string Message(1000000, 'a');
    EXPECT_EQ(DigestOf(Message), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5, FinalClearsTheWholeContext)
{
    FMD5Context Context = MakeMD5Context();
    MD5Update(3, &Context, reinterpret_cast<const uint8_t*>("abc"));
    uint8_t Digest[16];
    MD5Final(&Context, Digest);
    uint8_t Zero[sizeof(FMD5Context)] = {};
    EXPECT_EQ(std::memcmp(&Context, Zero, sizeof(Context)), 0);
}

TEST(MD5, TransformOfThePaddedEmptyMessage)
{
    // An empty message pads to the 0x80 marker, zeros and a zero bit length, so one transform
    // yields the final digest words.
    uint8_t Block[64] = {0x80};
    uint32_t State[4] = {kMD5InitialState[0], kMD5InitialState[1], kMD5InitialState[2], kMD5InitialState[3]};
    MD5Transform(Block, State);
    // Words are little-endian: 0xD98C1DD4 is stored as d4 1d 8c d9, the start of the empty
    // message's digest.
    EXPECT_EQ(State[0], 0xD98C1DD4u);
    EXPECT_EQ(State[1], 0x04B2008Fu);
    EXPECT_EQ(State[2], 0x980980E9u);
    EXPECT_EQ(State[3], 0x7E42F8ECu);
}

TEST(MD5, TextFormShowsTheDigestWordsOfTheUtf16Bytes)
{
    struct Case
    {
        const char16_t* Text;
        const char* Expected;
    };
    // Each group of eight is one little-endian word of the digest, so it shows
    // the usual digest bytes reversed.
    const Case Cases[] = {
        {u"", "D98C1DD404B2008F980980E97E42F8EC"},
        {u"abc", "CF7314CEFDB3C680C0DFE3A815C3AD06"},
        {u"Hello, world", "D4DB974FEBA25595B066BEBB6371FA54"},
    };
    for (const Case& C : Cases)
    {
        char16_t Out[33];
        size_t Length = 0;
        while (C.Text[Length])
            ++Length;
        MD5TextOfChars(C.Text, Length, Out);
        EXPECT_EQ(Narrow(Out), C.Expected);
        EXPECT_EQ(Out[32], u'\0');
    }
}

TEST(MD5, TextFormOfALongTextMatchesItsByteDigest)
{
    // Longer than one internal piece, with characters above 0xFF.
    std::u16string Text;
    std::vector<uint8_t> Bytes;
    for (int I = 0; I < 1000; ++I)
    {
        // The largest value is 0x41 + 999 * 37 = 0x90A4, so nothing wraps at 16 bits.
        const char16_t C = char16_t(0x41 + I * 37);
        Text += C;
        Bytes.push_back(uint8_t(C));
        Bytes.push_back(uint8_t(C >> 8));
    }
    FMD5Context Context = MakeMD5Context();
    MD5Update(uint32_t(Bytes.size()), &Context, Bytes.data());
    uint8_t Digest[16];
    MD5Final(&Context, Digest);
    char Expected[33];
    for (int Word = 0; Word < 4; ++Word)
    {
        const uint32_t Value = uint32_t(Digest[4 * Word]) | uint32_t(Digest[4 * Word + 1]) << 8 |
                               uint32_t(Digest[4 * Word + 2]) << 16 | uint32_t(Digest[4 * Word + 3]) << 24;
        // Nine bytes hold eight digits and a terminator, which the next word overwrites; the last
        // terminator lands at index 32.
        snprintf(Expected + 8 * Word, 9, "%.8X", Value);
    }

    char16_t Out[33];
    MD5TextOfChars(Text.data(), Text.size(), Out);
    EXPECT_EQ(Narrow(Out), std::string(Expected));
}
