#pragma once
// FString: a TArray of 16-bit characters whose count includes the terminating
// zero when it holds text ("abc" has count 4). The empty string has count 0 and
// normally no storage; a string with count 0 always reads as empty text.
// Assignment stores text at its exact size; only appending leaves slack.

#include "core/Array.h"

#include <cstdint>
#include <cstring>

// Character tests of the engine's text code: only a to z fold, only ASCII
// letters and digits count.
constexpr char16_t CharToUpper(char16_t C)
{
    return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C;
}
constexpr bool IsDigitChar(char16_t C)
{
    return C >= u'0' && C <= u'9';
}
constexpr bool IsAlphaNumericChar(char16_t C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || IsDigitChar(C);
}

// Equality of two texts under the platform's case-insensitive comparison
// (Latin-1 letters folded), without computing an order.
bool TextEqualsNoCase(const char16_t* A, const char16_t* B);

// Position of the first zero among the first Limit characters of Text, or
// Limit when there is none.
inline int32_t TextLengthWithin(const char16_t* Text, int32_t Limit)
{
    int32_t I = 0;
    for (; I + 4 <= Limit; I += 4)
    {
        uint64_t Word; // four characters at once
        std::memcpy(&Word, Text + I, sizeof(Word));
        if ((Word - 0x0001000100010001ull) & ~Word & 0x8000800080008000ull)
            break;
    }
    while (I < Limit && Text[I])
        ++I;
    return I;
}

class FString : public TArray<char16_t>
{
public:
    constexpr FString() = default;
    // count = length + 1 (0 for empty or null text); exact storage, tag "TArray".
    FString(const char16_t* Text);
    // 8-bit text: one character per byte (Latin-1).
    explicit FString(const char* Text);
    // The first Count characters of Text (fewer when Text ends earlier; the
    // rest is zero), then a terminator: count = Count + 1, or 0 for Count <= 0.
    FString(int32_t Count, const char16_t* Text);
    FString(const FString& Other) : TArray<char16_t>(Other) {}
    FString(FString&& Other) noexcept = default;

    FString& operator=(const char16_t* Text);
    FString& operator=(const FString& Other);
    FString& operator=(FString&& Other) noexcept = default;

    // The characters, or a static empty text when count is 0.
    const char16_t* CharsOrEmpty() const { return ArrayCount ? GetData() : u""; }
    const char16_t* operator*() const { return CharsOrEmpty(); }
    // Number of characters before the terminator.
    int32_t Len() const { return ArrayCount ? ArrayCount - 1 : 0; }
    bool IsEmpty() const { return ArrayCount == 0; }

    FString& AppendText(const char16_t* Text);
    FString& operator+=(const FString& Other)
    {
        // The other string's text: its characters up to the first zero.
        return Other.ArrayCount ? AppendChars(Other.GetData(), TextLengthWithin(Other.GetData(), Other.ArrayCount))
                                : *this;
    }
    FString& operator+=(const char16_t* Text) { return AppendText(Text); }

    // Case-insensitive equality (the platform's Latin-1 folding).
    bool MatchesNoCase(const FString& Other) const;
    bool MatchesTextNoCase(const char16_t* Text) const;
    // Case-sensitive equality of the texts.
    bool operator==(const FString& Other) const;
    bool operator==(const char16_t* Text) const;

    // Index of the first (or, with FromEnd, the latest-starting) occurrence of
    // Pattern, case-sensitive; -1 when absent.
    int32_t FindText(const char16_t* Pattern, bool FromEnd = false) const;
    // A copy with a to z turned into A to Z.
    FString UpperCased() const;
    // The first / last N characters (N clamped to the length; negative gives empty).
    FString Prefix(int32_t N) const;
    FString Suffix(int32_t N) const;
    // Characters from Start up to Start + Count, both ends clamped to the text
    // as unsigned numbers: a negative Start or Count gives the empty string.
    FString Substring(int32_t Start, int32_t Count) const;

    // Decimal text of a number.
    static FString FromInt(int64_t Value);
    static FString FromFormat(const char16_t* Format, ...);

private:
    // Appends Length characters of Text (which hold no zero). The common case,
    // text from elsewhere that fits the capacity, is a plain copy.
    FString& AppendChars(const char16_t* Text, int32_t Length)
    {
        const int32_t Position = ArrayCount ? ArrayCount - 1 : 0;
        const uintptr_t Address = reinterpret_cast<uintptr_t>(Text);
        const uintptr_t Begin = reinterpret_cast<uintptr_t>(ArrayData);
        const bool Own = Address >= Begin && Address < Begin + size_t(ArrayCapacity) * sizeof(char16_t);
        if (Length > 0 && !Own && int64_t(Position) + Length < ArrayCapacity)
        {
            ArrayCount = Position + Length + 1;
            std::memcpy(GetData() + Position, Text, size_t(Length) * sizeof(char16_t));
            GetData()[Position + Length] = 0;
            return *this;
        }
        return AppendCharsSlow(Text, Length);
    }
    FString& AppendCharsSlow(const char16_t* Text, int32_t Length);
};

FString operator+(const FString& Left, const FString& Right);
FString operator+(const FString& Left, const char16_t* Right);
FString operator+(const char16_t* Left, const FString& Right);
