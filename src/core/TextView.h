#pragma once
// A read-only view of 16-bit text: where its characters start and how many
// there are, no terminator needed. Text routines that only read take one, so
// a caller hands over a terminated text, a string or a piece of either
// without copying it.

#include "core/String.h"

#include <cstddef>
#include <string_view>

class FTextView : public std::u16string_view
{
public:
    constexpr FTextView() = default;
    // A terminated text; none is the empty text.
    FTextView(const char16_t* Text) : std::u16string_view(Text ? Text : u"") {}
    // A string up to its first zero (where its terminated form ends).
    FTextView(const FString& Text)
        : std::u16string_view(Text.CharsOrEmpty(), size_t(TextLengthWithin(Text.CharsOrEmpty(), Text.Len())))
    {
    }
    constexpr FTextView(std::u16string_view Text) : std::u16string_view(Text) {}
    constexpr FTextView(const char16_t* Text, size_t Count) : std::u16string_view(Text, Count) {}

    // The character at Index, or 0 at and beyond the end: what a terminated
    // text would hold there, for code that looks one or two ahead.
    constexpr char16_t At(size_t Index) const { return Index < size() ? (*this)[Index] : char16_t(0); }
    int32_t Num() const { return int32_t(size()); }
    FTextView From(size_t Index) const { return Index < size() ? FTextView(substr(Index)) : FTextView(); }
};
