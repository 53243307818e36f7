/*
 * Builds, assigns, appends, compares and searches zero-terminated 16-bit text kept in a counted
 * array. Construction and assignment size the block exactly, while AppendCharsSlow takes the
 * appends that the header's inline path turns down, such as those that need room or read from the
 * string itself. Equality between two strings first skips identical blocks of four characters,
 * then hands the rest to a slower comparison. The slicing methods clamp their range and pass it to
 * the counted constructor.
 */
#include "core/String.h"

#include "core/MemoryBlock.h"
#include "platform/win32/Text.h"

namespace
{
constexpr size_t CharSize = sizeof(char16_t);

int32_t TextLength32(const char16_t* Text)
{
    return Text ? int32_t(plat::TextLength(Text)) : 0;
}

// Upper-case folding of the platform's case-insensitive comparison, by table
// for the first 256 characters (every other character folds to itself).
struct FFoldTable
{
    char16_t Values[256];
};

// Runs at compile time, so the table is ready before any static constructor compares strings.
constexpr FFoldTable MakeFoldTable()
{
    FFoldTable Table{};
    for (int C = 0; C < 256; ++C)
        Table.Values[C] = plat::FoldToUpper(char16_t(C));
    return Table;
}
constexpr FFoldTable GFoldTable = MakeFoldTable();

inline char16_t FoldForCompare(char16_t C)
{
    return C < 256 ? GFoldTable.Values[C] : C;
}

bool PointsInto(const char16_t* Text, const char16_t* Data, int32_t Count)
{
    // Compared as addresses: only a pointer into the block can land in range.
    const uintptr_t Address = reinterpret_cast<uintptr_t>(Text);
    const uintptr_t Begin = reinterpret_cast<uintptr_t>(Data);
    return Data && Address >= Begin && Address < Begin + size_t(Count) * CharSize;
}
} // namespace

// Both pointers must be non-null. The fold table is consulted only where the characters differ,
// and the texts match only when both reach their zero at the same position.
bool TextEqualsNoCase(const char16_t* A, const char16_t* B)
{
    for (;; ++A, ++B)
    {
        const char16_t CA = *A, CB = *B;
        if (CA == CB)
        {
            if (!CA)
                return true;
        }
        else if (FoldForCompare(CA) != FoldForCompare(CB))
            return false;
    }
}

FString::FString(const char16_t* Text)
{
    const int32_t Length = TextLength32(Text);
    if (Length > 0)
    {
        ResizeExact(Length + 1, CharSize, u"TArray", TypedArrayTags.Realloc);
        CopyMemoryBlock(GetData(), Text, size_t(Length + 1) * CharSize);
    }
}

FString::FString(const char* Text)
{
    const int32_t Length = Text ? int32_t(std::strlen(Text)) : 0;
    if (Length > 0)
    {
        ResizeExact(Length + 1, CharSize, u"TArray", TypedArrayTags.Realloc);
        char16_t* Chars = GetData();
        // The loop includes index Length to copy the terminator. Going through unsigned char keeps
        // byte 0xE9 as character 0x00E9; a signed char would widen to 0xFFE9.
        for (int32_t I = 0; I <= Length; ++I)
            Chars[I] = char16_t(static_cast<unsigned char>(Text[I]));
    }
}

FString::FString(int32_t Count, const char16_t* Text)
{
    if (Count > 0)
    {
        ResizeExact(Count + 1, CharSize, u"TArray", TypedArrayTags.Realloc);
        char16_t* Chars = GetData();
        int32_t I = 0;
        if (Text)
            for (; I < Count && Text[I]; ++I)
                Chars[I] = Text[I];
        // Zeroes whatever Text did not fill, terminator included. The count stays Count + 1 even
        // when Text ends early, so Len() can exceed the visible text.
        for (; I <= Count; ++I)
            Chars[I] = 0;
    }
}

FString& FString::operator=(const char16_t* Text)
{
    if (Text == GetData() && Text)
        return *this;
    // Measured before the storage is touched, because Text may point into this string. A pointer
    // to our own terminator gives length 0 and takes the release branch below.
    const int32_t Length = TextLength32(Text);
    if (Length == 0)
    {
        if (ArrayData)
            ReleaseStorage();
        return *this;
    }
    if (PointsInto(Text, GetData(), ArrayCapacity))
    {
        // A tail of our own text: move it down before the block shrinks.
        std::memmove(GetData(), Text, size_t(Length + 1) * CharSize);
        ResizeExact(Length + 1, CharSize, u"FString::=", TypedArrayTags.Realloc);
        return *this;
    }
    ResizeExact(Length + 1, CharSize, u"FString::=", TypedArrayTags.Realloc);
    CopyMemoryBlock(GetData(), Text, size_t(Length + 1) * CharSize);
    return *this;
}

FString& FString::operator=(const FString& Other)
{
    if (this == &Other || (!ArrayData && !Other.ArrayData))
        return *this;
    const int32_t Count = Other.ArrayCount;
    if (Count == 0)
    {
        ReleaseStorage();
        return *this;
    }
    ResizeExact(Count, CharSize, u"FString::=", TypedArrayTags.Realloc);
    CopyMemoryBlock(GetData(), Other.GetData(), size_t(Count) * CharSize);
    return *this;
}

FString& FString::AppendText(const char16_t* Text)
{
    return AppendChars(Text, TextLength32(Text));
}

FString& FString::AppendCharsSlow(const char16_t* Text, int32_t Length)
{
    if (Length <= 0)
        return *this;
    // New text starts on the old terminator. Appending "de" to "abc" (count 4) gives Position 3,
    // adds 2 to the count, writes indexes 3 and 4 and puts the zero at 5. An empty string has no
    // terminator to reuse, so it adds Length + 1.
    const int32_t Position = ArrayCount ? ArrayCount - 1 : 0;
    // The text may be (part of) our own storage, which growth can move.
    const bool Own = PointsInto(Text, GetData(), ArrayCapacity);
    const size_t Offset = Own ? size_t(Text - GetData()) : 0;
    AddWithTags(ArrayCount ? Length : Length + 1, CharSize, TypedArrayTags);
    const char16_t* Source = Own ? GetData() + Offset : Text;
    std::memmove(GetData() + Position, Source, size_t(Length) * CharSize);
    // Written explicitly: when a string is appended to itself, the copy has already overwritten
    // the zero that ended the source.
    GetData()[Position + Length] = 0;
    return *this;
}

// Number of leading characters, four at a time, that two strings share
// exactly and that hold no zero; the rest is left to a character loop.
static int32_t SharedPlainPrefix(const FString& A, const FString& B)
{
    // The counts include the terminators, so the block loop stays inside both arrays and an empty
    // string gives 0. For "Engine" and "Engines" the limit is 7: one block matches, and the
    // callers go on from index 4 with "ne" and "nes".
    const int32_t Limit = A.Num() < B.Num() ? A.Num() : B.Num();
    const char16_t* DataA = A.GetData();
    const char16_t* DataB = B.GetData();
    int32_t I = 0;
    for (; I + 4 <= Limit; I += 4)
    {
        uint64_t WordA, WordB;
        std::memcpy(&WordA, DataA + I, sizeof(WordA));
        std::memcpy(&WordB, DataB + I, sizeof(WordB));
        // The second test is nonzero when one of the four characters is zero. Without it two equal
        // "abc" strings would yield 4, and the callers would start reading past the terminator.
        if (WordA != WordB || ((WordA - 0x0001000100010001ull) & ~WordA & 0x8000800080008000ull))
            break;
    }
    return I;
}

bool FString::MatchesNoCase(const FString& Other) const
{
    // Skipping exact matches is valid here too, since equal characters fold equally. A block that
    // differs only in case ends the skip and goes to the folding loop.
    const int32_t Shared = SharedPlainPrefix(*this, Other);
    return TextEqualsNoCase(CharsOrEmpty() + Shared, Other.CharsOrEmpty() + Shared);
}

bool FString::MatchesTextNoCase(const char16_t* Text) const
{
    return TextEqualsNoCase(CharsOrEmpty(), Text ? Text : u"");
}

bool FString::operator==(const FString& Other) const
{
    const int32_t Shared = SharedPlainPrefix(*this, Other);
    return plat::TextCompare(CharsOrEmpty() + Shared, Other.CharsOrEmpty() + Shared) == 0;
}

bool FString::operator==(const char16_t* Text) const
{
    return plat::TextCompare(CharsOrEmpty(), Text ? Text : u"") == 0;
}

int32_t FString::FindText(const char16_t* Pattern, bool FromEnd) const
{
    if (!Pattern)
        Pattern = u"";
    const char16_t* Chars = CharsOrEmpty();
    if (FromEnd)
    {
        if (ArrayCount == 0)
            return -1;
        // Starts at the last character, just before the terminator. An empty pattern therefore
        // matches at Len() - 1 here, but at 0 in the forward search.
        for (int32_t I = ArrayCount - 2; I >= 0; --I)
        {
            int32_t J = 0;
            while (Pattern[J] && Chars[I + J] == Pattern[J])
                ++J;
            if (!Pattern[J])
                return I;
        }
        return -1;
    }
    const int32_t Length = Len();
    // Position Length is tried as well, so that an empty pattern is found at 0 in an empty text. A
    // non-empty pattern cannot run past the end, because its characters never equal the
    // terminator.
    for (int32_t I = 0; I <= Length; ++I)
    {
        int32_t J = 0;
        while (Pattern[J] && Chars[I + J] == Pattern[J])
            ++J;
        if (!Pattern[J])
            return I;
        if (!Chars[I])
            break;
    }
    return -1;
}

FString FString::UpperCased() const
{
    FString Result(*this);
    // Accented Latin-1 letters stay as they are, unlike in MatchesNoCase, which folds them.
    for (char16_t& C : Result)
        C = CharToUpper(C);
    return Result;
}

FString FString::Prefix(int32_t N) const
{
    const int32_t Length = Len();
    const int32_t Count = N < 0 ? 0 : (N > Length ? Length : N);
    return FString(Count, CharsOrEmpty());
}

FString FString::Suffix(int32_t N) const
{
    const int32_t Length = Len();
    const int32_t Count = N < 0 ? 0 : (N > Length ? Length : N);
    return FString(Count, CharsOrEmpty() + Length - Count);
}

FString FString::Substring(int32_t Start, int32_t Count) const
{
    const uint32_t Length = uint32_t(Len());
    uint32_t First = uint32_t(Start);
    // Unsigned arithmetic lets a large Count be clamped without signed overflow. On "hello", Start
    // 3 and Count 10 give End 13, cut to 5, hence "lo". Start -1 and Count 3 give First 5 and End
    // 2, which is raised to 5, hence the empty string.
    uint32_t End = uint32_t(Start) + uint32_t(Count);
    if (First > Length)
        First = Length;
    if (End < First)
        End = First;
    if (End > Length)
        End = Length;
    return FString(int32_t(End - First), CharsOrEmpty() + First);
}

FString FString::FromInt(int64_t Value)
{
    // Digits are filled in from the back. The longest result, the lowest 64-bit value, takes 20
    // characters with its sign, plus the terminator.
    char16_t Buffer[24];
    char16_t* Cursor = Buffer + 23;
    *Cursor = 0;
    // Negating as unsigned also works for the lowest int64_t, whose positive counterpart does not
    // fit the signed type.
    uint64_t Magnitude = Value < 0 ? 0 - uint64_t(Value) : uint64_t(Value);
    // The body runs at least once, so 0 gives "0".
    do
    {
        *--Cursor = char16_t(u'0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude);
    if (Value < 0)
        *--Cursor = u'-';
    return FString(Cursor);
}

FString operator+(const FString& Left, const FString& Right)
{
    FString Result(Left);
    Result.AppendText(Right.CharsOrEmpty());
    return Result;
}

FString operator+(const FString& Left, const char16_t* Right)
{
    FString Result(Left);
    Result.AppendText(Right);
    return Result;
}

FString operator+(const char16_t* Left, const FString& Right)
{
    FString Result(Left);
    Result.AppendText(Right.CharsOrEmpty());
    return Result;
}
