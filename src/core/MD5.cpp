/*
 * Computes MD5 digests piecewise and renders the digest of a 16-bit text as hexadecimal. A context
 * goes from MakeMD5Context through any number of MD5Update calls to MD5Final; MD5Update gathers
 * bytes into 64-byte blocks, and MD5Transform folds a full block into the four state words.
 * MD5Final pads through MD5Update and then wipes the context, so a further message needs a new
 * one. MD5TextOfChars runs the whole sequence for one text.
 */
#include "core/MD5.h"

#include <cstring>

namespace
{
constexpr uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Indexed by round, then by step modulo 4: step 21 is round 1, column 1, and rotates by 9.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Bits must lie in 1 to 31, since 0 would shift right by the full 32 bits, which is undefined. The
// table's counts run from 4 to 23.
constexpr uint32_t RotateLeft(uint32_t Value, int Bits)
{
    return (Value << Bits) | (Value >> (32 - Bits));
}

void StoreLittleEndian(uint32_t Value, uint8_t* Out)
{
    Out[0] = uint8_t(Value);
    Out[1] = uint8_t(Value >> 8);
    Out[2] = uint8_t(Value >> 16);
    Out[3] = uint8_t(Value >> 24);
}

// Assembles the word byte by byte, so neither the host's byte order nor the alignment of In
// matters; MD5Update passes blocks straight from the caller's data.
uint32_t LoadLittleEndian(const uint8_t* In)
{
    return uint32_t(In[0]) | uint32_t(In[1]) << 8 | uint32_t(In[2]) << 16 | uint32_t(In[3]) << 24;
}
} // namespace

FMD5Context MakeMD5Context()
{
    FMD5Context Context{};
    for (int I = 0; I < 4; ++I)
        Context.State[I] = kMD5InitialState[I];
    return Context;
}

void MD5Transform(const uint8_t Block[64], uint32_t State[4])
{
    uint32_t Words[16];
    for (int I = 0; I < 16; ++I)
        Words[I] = LoadLittleEndian(Block + 4 * I);

    uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
    for (int Step = 0; Step < 64; ++Step)
    {
        const int Round = Step / 16;
        uint32_t Mix;
        int Index;
        switch (Round)
        {
        case 0:
            Mix = (B & C) | (~B & D);
            Index = Step;
            break;
        case 1:
            Mix = (B & D) | (C & ~D);
            // Each round visits all 16 words in its own order; step 17 reads word (5 * 17 + 1) %
            // 16 = 6.
            Index = (5 * Step + 1) % 16;
            break;
        case 2:
            Mix = B ^ C ^ D;
            Index = (3 * Step + 5) % 16;
            break;
        default:
            Mix = C ^ (B | ~D);
            Index = (7 * Step) % 16;
            break;
        }
        // Sum must be taken before the four words shift along, and B is replaced last because C
        // needs its old value.
        const uint32_t Sum = A + Mix + kSineTable[Step] + Words[Index];
        A = D;
        D = C;
        C = B;
        B = B + RotateLeft(Sum, kShifts[Round][Step % 4]);
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
}

void MD5Update(uint32_t ByteCount, FMD5Context* Context, const uint8_t* Data)
{
    if (ByteCount == 0)
        return;
    // Read before the count changes: the bytes waiting in Buffer are not stored separately but
    // follow from the bit count.
    uint32_t Pending = (Context->Count[0] >> 3) & 0x3F;

    // The 64-bit bit count, carried into the high word.
    const uint32_t Bits = ByteCount << 3;
    Context->Count[0] += Bits;
    if (Context->Count[0] < Bits)
        ++Context->Count[1];
    // Adds the three bits lost by the shift above: 0x20000000 bytes give Bits = 0 and one in the
    // high word.
    Context->Count[1] += ByteCount >> 29;

    uint32_t Used = 0;
    // With 10 bytes pending and 100 arriving, 54 complete the first block and the other 46 wait in
    // Buffer.
    const uint32_t Room = 64 - Pending;
    if (ByteCount >= Room)
    {
        std::memcpy(Context->Buffer + Pending, Data, Room);
        MD5Transform(Context->Buffer, Context->State);
        for (Used = Room; Used + 63 < ByteCount; Used += 64)
            MD5Transform(Data + Used, Context->State);
        Pending = 0;
    }
    std::memcpy(Context->Buffer + Pending, Data + Used, ByteCount - Used);
}

void MD5Final(FMD5Context* Context, uint8_t Digest[16])
{
    // The length is saved before padding, because MD5Update counts the padding bytes too.
    uint8_t Length[8];
    StoreLittleEndian(Context->Count[0], Length);
    StoreLittleEndian(Context->Count[1], Length + 4);

    static constexpr uint8_t Padding[64] = {0x80};
    const uint32_t Pending = (Context->Count[0] >> 3) & 0x3F;
    // Padding stops 8 bytes short of a block end, so the length completes the last block. It takes
    // 1 to 64 bytes: 55 pending need 1, 56 pending need 64.
    const uint32_t PadLength = Pending < 56 ? 56 - Pending : 120 - Pending;
    MD5Update(PadLength, Context, Padding);
    MD5Update(8, Context, Length);

    for (int I = 0; I < 4; ++I)
        StoreLittleEndian(Context->State[I], Digest + 4 * I);
    // Wipe the whole context: it held the message.
    volatile uint8_t* Bytes = reinterpret_cast<volatile uint8_t*>(Context);
    // The volatile access keeps these stores from being dropped as writes nobody reads.
    for (size_t I = 0; I < sizeof(FMD5Context); ++I)
        Bytes[I] = 0;
}

void MD5TextOfChars(const char16_t* Chars, size_t Length, char16_t (&Out)[33])
{
    FMD5Context Context = MakeMD5Context();
    // Feed the code units little-endian in modest pieces (and never more than
    // a 32-bit byte count at once).
    uint8_t Piece[512];
    size_t Done = 0;
    while (Done < Length)
    {
        size_t Count = Length - Done;
        if (Count > sizeof(Piece) / 2)
            Count = sizeof(Piece) / 2;
        for (size_t I = 0; I < Count; ++I)
        {
            Piece[2 * I] = uint8_t(Chars[Done + I]);
            Piece[2 * I + 1] = uint8_t(Chars[Done + I] >> 8);
        }
        MD5Update(uint32_t(2 * Count), &Context, Piece);
        Done += Count;
    }
    uint8_t Digest[16];
    MD5Final(&Context, Digest);

    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    for (int Word = 0; Word < 4; ++Word)
    {
        // Reading the digest as words reverses each group of four bytes: 01 02 03 04 prints as
        // 04030201.
        const uint32_t Value = LoadLittleEndian(Digest + 4 * Word);
        for (int Nibble = 0; Nibble < 8; ++Nibble)
            Out[8 * Word + Nibble] = Hex[(Value >> (28 - 4 * Nibble)) & 0xF];
    }
    Out[32] = 0;
}
