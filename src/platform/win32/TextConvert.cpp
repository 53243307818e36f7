/*
 * Transcodes text between 16-bit units and Latin-1 or UTF-8 bytes. The UTF-8 routines work one
 * code point at a time: a decoder reads it and advances the caller's pointer, then it is
 * re-encoded as bytes or split into surrogates. Routines returning a string reserve or size the
 * result up front, while the Copy routines run the same steps against a fixed buffer and keep one
 * unit back for the terminator. Nothing is kept between calls.
 */
#include "platform/win32/TextConvert.h"

#include "platform/win32/Text.h"

#include <cstdint>

namespace plat
{
namespace
{

constexpr char32_t Replacement = 0xFFFD;

bool IsHighSurrogate(char32_t C)
{
    return C >= 0xD800 && C <= 0xDBFF;
}
bool IsLowSurrogate(char32_t C)
{
    return C >= 0xDC00 && C <= 0xDFFF;
}

// Reads one code point from 16-bit text; lone surrogates become U+FFFD.
char32_t NextFrom16(const char16_t*& P, const char16_t* End)
{
    // The caller must ensure P < End; the first unit is read unchecked.
    const char32_t C = *P++;
    // P < End is tested before the second unit is read. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600. If the next unit is not a low surrogate, it stays unread for the next call.
    if (IsHighSurrogate(C) && P < End && IsLowSurrogate(*P))
        return 0x10000 + ((C - 0xD800) << 10) + (char32_t(*P++) - 0xDC00);
    if (IsHighSurrogate(C) || IsLowSurrogate(C))
        return Replacement;
    return C;
}

// Must agree with EncodeUtf8, because ToUtf8 reserves by this count.
size_t EncodedUtf8Size(char32_t C)
{
    return C < 0x80 ? 1 : C < 0x800 ? 2 : C < 0x10000 ? 3 : 4;
}

// Out needs room for 4 bytes; no terminator is written. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
size_t EncodeUtf8(char32_t C, char* Out)
{
    if (C < 0x80)
    {
        Out[0] = char(C);
        return 1;
    }
    if (C < 0x800)
    {
        Out[0] = char(0xC0 | (C >> 6));
        Out[1] = char(0x80 | (C & 0x3F));
        return 2;
    }
    if (C < 0x10000)
    {
        Out[0] = char(0xE0 | (C >> 12));
        Out[1] = char(0x80 | ((C >> 6) & 0x3F));
        Out[2] = char(0x80 | (C & 0x3F));
        return 3;
    }
    Out[0] = char(0xF0 | (C >> 18));
    Out[1] = char(0x80 | ((C >> 12) & 0x3F));
    Out[2] = char(0x80 | ((C >> 6) & 0x3F));
    Out[3] = char(0x80 | (C & 0x3F));
    return 4;
}

// Reads one code point from UTF-8. A malformed sequence yields U+FFFD and
// consumes its longest valid prefix (at least one byte), so decoding always
// resynchronises at the next possible start byte.
char32_t NextFrom8(const unsigned char*& P, const unsigned char* End)
{
    const unsigned char B0 = *P++;
    if (B0 < 0x80)
        return B0;
    size_t Need;
    // Range allowed for the next continuation byte. Some lead bytes narrow it for the first one.
    unsigned char Low = 0x80, High = 0xBF;
    char32_t C;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (B0 >= 0xC2 && B0 <= 0xDF)
        Need = 1, C = B0 & 0x1F;
    else if (B0 >= 0xE0 && B0 <= 0xEF)
    {
        Need = 2, C = B0 & 0x0F;
        if (B0 == 0xE0)
            Low = 0xA0; // overlong
        else if (B0 == 0xED)
            High = 0x9F; // encoded surrogates
    }
    else if (B0 >= 0xF0 && B0 <= 0xF4)
    {
        Need = 3, C = B0 & 0x07;
        if (B0 == 0xF0)
            Low = 0x90; // overlong
        else if (B0 == 0xF4)
            High = 0x8F; // beyond U+10FFFF
    }
    else
        return Replacement;
    for (size_t I = 0; I < Need; ++I)
    {
        // The offending byte is not consumed: E2 82 41 yields U+FFFD, then 'A'.
        if (P >= End || *P < Low || *P > High)
            return Replacement;
        C = (C << 6) | (*P++ & 0x3F);
        Low = 0x80, High = 0xBF;
    }
    return C;
}

size_t Length8(const char* Text)
{
    size_t N = 0;
    while (Text[N])
        ++N;
    return N;
}

} // namespace

std::string ToLatin1(std::u16string_view Text)
{
    std::string Result(Text.size(), '\0');
    for (size_t I = 0; I < Text.size(); ++I)
        Result[I] = char(Text[I] < 256 ? Text[I] : 127);
    return Result;
}

std::u16string FromLatin1(std::string_view Text)
{
    std::u16string Result(Text.size(), u'\0');
    // Without the unsigned step, byte E9 would become FFE9 where char is signed.
    for (size_t I = 0; I < Text.size(); ++I)
        Result[I] = char16_t(static_cast<unsigned char>(Text[I]));
    return Result;
}

size_t CopyToLatin1(char* Dest, size_t DestBytes, const char16_t* Text)
{
    if (!DestBytes)
        return 0;
    size_t N = 0;
    // Stopping at N + 1 leaves room for the zero: with DestBytes 4, "abcde" is stored as "abc" and
    // 3 is returned.
    for (; Text && Text[N] && N + 1 < DestBytes; ++N)
        Dest[N] = char(Text[N] < 256 ? Text[N] : 127);
    Dest[N] = 0;
    return N;
}

size_t CopyFromLatin1(char16_t* Dest, size_t DestChars, const char* Text)
{
    if (!DestChars)
        return 0;
    size_t N = 0;
    for (; Text && Text[N] && N + 1 < DestChars; ++N)
        Dest[N] = char16_t(static_cast<unsigned char>(Text[N]));
    Dest[N] = 0;
    return N;
}

size_t Utf8Length(std::u16string_view Text)
{
    size_t Bytes = 0;
    const char16_t* End = Text.data() + Text.size();
    // Uses the same decoder as ToUtf8, so a lone surrogate counts as the 3 bytes of U+FFFD.
    for (const char16_t* P = Text.data(); P < End;)
        Bytes += EncodedUtf8Size(NextFrom16(P, End));
    return Bytes;
}

std::string ToUtf8(std::u16string_view Text)
{
    std::string Result;
    Result.reserve(Utf8Length(Text));
    char Unit[4];
    const char16_t* End = Text.data() + Text.size();
    for (const char16_t* P = Text.data(); P < End;)
        Result.append(Unit, EncodeUtf8(NextFrom16(P, End), Unit));
    return Result;
}

std::u16string FromUtf8(std::string_view Text)
{
    std::u16string Result;
    // Enough for any input: a code point never takes more 16-bit units than UTF-8 bytes, and each
    // malformed step uses at least one byte for one unit.
    Result.reserve(Text.size());
    const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
    const auto* End = P + Text.size();
    while (P < End)
    {
        const char32_t C = NextFrom8(P, End);
        if (C >= 0x10000)
        {
            // U+1F600 minus 0x10000 is F600; its upper ten bits give D83D and its lower ten DE00.
            Result.push_back(char16_t(0xD800 + ((C - 0x10000) >> 10)));
            Result.push_back(char16_t(0xDC00 + ((C - 0x10000) & 0x3FF)));
        }
        else
            Result.push_back(char16_t(C));
    }
    return Result;
}

size_t CopyToUtf8(char* Dest, size_t DestBytes, const char16_t* Text)
{
    if (!DestBytes)
        return 0;
    size_t N = 0;
    if (Text)
    {
        const char16_t* End = Text + TextLength(Text);
        char Unit[4];
        for (const char16_t* P = Text; P < End;)
        {
            const size_t Size = EncodeUtf8(NextFrom16(P, End), Unit);
            // Stops instead of skipping, so the result is always a prefix of the text. With
            // DestBytes 4, 'a' followed by U+20AC needs 1 + 3 + 1 = 5, so just "a" is kept.
            if (N + Size + 1 > DestBytes)
                break;
            for (size_t I = 0; I < Size; ++I)
                Dest[N++] = Unit[I];
        }
    }
    Dest[N] = 0;
    return N;
}

size_t CopyFromUtf8(char16_t* Dest, size_t DestChars, const char* Text)
{
    if (!DestChars)
        return 0;
    size_t N = 0;
    if (Text)
    {
        const auto* P = reinterpret_cast<const unsigned char*>(Text);
        const auto* End = P + Length8(Text);
        while (P < End)
        {
            const char32_t C = NextFrom8(P, End);
            const size_t Size = C >= 0x10000 ? 2 : 1;
            // A surrogate pair needs two free units plus the terminator, otherwise neither half is
            // written.
            if (N + Size + 1 > DestChars)
                break;
            if (Size == 2)
            {
                Dest[N++] = char16_t(0xD800 + ((C - 0x10000) >> 10));
                Dest[N++] = char16_t(0xDC00 + ((C - 0x10000) & 0x3FF));
            }
            else
                Dest[N++] = char16_t(C);
        }
    }
    Dest[N] = 0;
    return N;
}

} // namespace plat
