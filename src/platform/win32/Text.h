#pragma once
// Basic operations on zero-terminated 16-bit text.

#include <cstddef>
#include <string_view>

namespace plat
{

inline size_t TextLength(const char16_t* Text)
{
    size_t Length = 0;
    while (Text[Length])
        ++Length;
    return Length;
}

// Case folding of the platform's case-insensitive comparisons: ASCII and the
// Latin-1 letters (except the multiplication and division signs).
constexpr char16_t FoldToUpper(char16_t C)
{
    if (C >= u'a' && C <= u'z')
        return char16_t(C - 32);
    if (C >= 0xE0 && C <= 0xFE && C != 0xF7)
        return char16_t(C - 32);
    return C;
}

constexpr char16_t FoldToLower(char16_t C)
{
    if (C >= u'A' && C <= u'Z')
        return char16_t(C + 32);
    if (C >= 0xC0 && C <= 0xDE && C != 0xD7)
        return char16_t(C + 32);
    return C;
}

inline int TextCompare(const char16_t* A, const char16_t* B)
{
    while (*A && *A == *B)
        ++A, ++B;
    return int(*A) - int(*B);
}

inline int TextCompareNoCase(const char16_t* A, const char16_t* B)
{
    for (;; ++A, ++B)
    {
        const char16_t FA = FoldToUpper(*A), FB = FoldToUpper(*B);
        if (FA != FB || !FA)
            return int(FA) - int(FB);
    }
}

inline int TextCompareNoCase(const char16_t* A, const char16_t* B, size_t Count)
{
    for (size_t I = 0; I < Count; ++I, ++A, ++B)
    {
        const char16_t FA = FoldToUpper(*A), FB = FoldToUpper(*B);
        if (FA != FB || !FA)
            return int(FA) - int(FB);
    }
    return 0;
}

// Equal texts of the same length, ignoring case (embedded zeros compare as characters).
inline bool SameTextNoCase(std::u16string_view A, std::u16string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (FoldToUpper(A[I]) != FoldToUpper(B[I]))
            return false;
    return true;
}

} // namespace plat
