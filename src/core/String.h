#pragma once
// FString: a TArray of 16-bit characters whose count includes the terminating
// zero when it holds text ("abc" has count 4). The empty string has count 0 and
// normally no storage; a string with count 0 always reads as empty text.
// Assignment stores text at its exact size; only appending leaves slack.

#include "core/Array.h"

#include <cstdint>

// Character tests of the engine's text code: only a to z fold, only ASCII
// letters and digits count.
constexpr char16_t CharToUpper(char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; }
constexpr bool IsDigitChar(char16_t C) { return C >= u'0' && C <= u'9'; }
constexpr bool IsAlphaNumericChar(char16_t C)
{
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || IsDigitChar(C);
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
    FString& operator+=(const FString& Other) { return AppendText(Other.CharsOrEmpty()); }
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
};

FString operator+(const FString& Left, const FString& Right);
FString operator+(const FString& Left, const char16_t* Right);
FString operator+(const char16_t* Left, const FString& Right);
