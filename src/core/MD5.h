#pragma once
// The MD5 message digest (RFC 1321). The caller initialises the context with
// the four start words and a zero count, feeds bytes with MD5Update and takes
// the 16-byte digest with MD5Final, which also wipes the context.

#include <cstddef>
#include <cstdint>

struct FMD5Context
{
    uint32_t State[4];  // A, B, C, D
    uint32_t Count[2];  // message length in bits, low word first
    uint8_t Buffer[64]; // pending input
};
static_assert(sizeof(FMD5Context) == 88);

inline constexpr uint32_t kMD5InitialState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// A context holding the start words and a zero count.
FMD5Context MakeMD5Context();

void MD5Update(uint32_t ByteCount, FMD5Context* Context, const uint8_t* Data);
void MD5Final(FMD5Context* Context, uint8_t Digest[16]);
void MD5Transform(const uint8_t Block[64], uint32_t State[4]);

// The digest text of a 16-bit text: MD5 of its code units as little-endian
// bytes (no terminator), shown as the four little-endian digest words in
// "%.8X" form, 32 upper-case characters plus a terminating zero.
void MD5TextOfChars(const char16_t* Chars, size_t Length, char16_t (&Out)[33]);
