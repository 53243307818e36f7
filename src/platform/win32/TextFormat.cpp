/*
 * Implements printf-style formatting for 16-bit and 8-bit text with one set of templates. Format
 * walks the format text once, gathers flags, width, precision and size into a Spec, and hands it
 * to the formatter for the conversion letter, which takes its argument from a shared ArgReader.
 * All output goes through a Sink that stores what fits but counts everything. That count lets
 * FormatInto detect truncation and lets FormattedLengthV measure with a Sink that has no buffer.
 */
#include "platform/win32/TextFormat.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace plat
{
namespace
{

// Floating-point precision handed to snprintf. A double's exact decimal
// expansion never needs more digits, so larger requests only add zeros.
constexpr int MaxFloatPrecision = 1100;

// Compares before adding, so the test itself cannot wrap. Huge widths then pin the count at
// SIZE_MAX instead of making it small again.
size_t SaturatingAdd(size_t A, size_t B)
{
    return A > SIZE_MAX - B ? SIZE_MAX : A + B;
}

// Collects output up to a capacity while counting the full length.
template <class CharT>
struct Sink
{
    // Not owned; may be null as long as Capacity is 0.
    CharT* Dest = nullptr;
    size_t Capacity = 0; // characters that may be stored (terminator excluded)
    // Never exceeds Capacity; Repeat relies on this when it subtracts the two.
    size_t Stored = 0;
    size_t Total = 0;

    static CharT Convert(uint32_t C)
    {
        if constexpr (sizeof(CharT) == 1)
            return CharT(C < 256 ? C : 127);
        else
            return CharT(C);
    }

    void Put(uint32_t C)
    {
        if (Stored < Capacity)
            Dest[Stored++] = Convert(C);
        Total = SaturatingAdd(Total, 1);
    }

    // The loop is bounded by the room left, not by Count, so a width of two billion costs no more
    // than filling the buffer.
    void Repeat(uint32_t C, size_t Count)
    {
        const size_t Room = Capacity - Stored;
        const size_t Now = Count < Room ? Count : Room;
        const CharT Value = Convert(C);
        for (size_t I = 0; I < Now; ++I)
            Dest[Stored++] = Value;
        Total = SaturatingAdd(Total, Count);
    }

    template <class SrcT>
    void PutRange(const SrcT* Text, size_t Count)
    {
        for (size_t I = 0; I < Count; ++I)
        {
            // Once the buffer is full, the rest is counted in one step without being read.
            if (Stored >= Capacity)
            {
                Total = SaturatingAdd(Total, Count - I);
                return;
            }
            // Going through the unsigned type keeps byte E9 as 0xE9; sign extension would make it
            // 0xFFFFFFE9, which Convert would turn into 127 or FFE9.
            Put(uint32_t(std::make_unsigned_t<SrcT>(Text[I])));
        }
    }
};

// Wraps the list in a struct so helpers can take it by reference and all advance the same one,
// even on platforms where va_list is an array type that decays when passed as a parameter.
struct ArgReader
{
    va_list Args;
};

enum class Length
{
    Default,
    Char,     // hh
    Short,    // h
    Long,     // l, I32, w: 32 bits as on the original platform
    LongLong, // ll, I64, q
    Size,     // z, I, j, t
    LongDouble,
};

struct Spec
{
    bool Left = false, Plus = false, Space = false, Alt = false, Zero = false;
    size_t Width = 0;
    int Precision = -1; // -1: none given
    Length Len = Length::Default;
    // The size prefix is parsed before the conversion letter is known, so 'h', 'l' and 'w' set
    // both Len and a hint; each formatter's caller uses the one that applies.
    bool NarrowHint = false; // 'h' on s/c
    bool WideHint = false;   // 'l' or 'w' on s/c
};

// Reads all digits but clamps the value at INT_MAX after each one, so it cannot overflow and still
// fits the int precision. Without digits it returns 0 and leaves P in place.
template <class CharT>
size_t ParseNumber(const CharT*& P)
{
    size_t Value = 0;
    while (*P >= CharT('0') && *P <= CharT('9'))
    {
        Value = Value * 10 + size_t(*P - CharT('0'));
        if (Value > INT_MAX)
            Value = INT_MAX;
        ++P;
    }
    return Value;
}

// Called once before and once after the body with the same BodyLength. S.Left != Before holds for
// exactly one of the two calls, so the blanks appear on one side.
template <class CharT>
void PadAround(Sink<CharT>& Out, const Spec& S, size_t BodyLength, bool Before)
{
    if (S.Width > BodyLength && S.Left != Before)
        Out.Repeat(' ', S.Width - BodyLength);
}

// Reduces the argument to a sign and an unsigned magnitude, makes the digits in reverse, then
// works out zeros and prefix before writing, because the leading blanks depend on the full body
// length.
template <class CharT>
void FormatInteger(Sink<CharT>& Out, const Spec& S, CharT Conv, ArgReader& A)
{
    const bool Signed = Conv == 'd' || Conv == 'i';
    uint64_t Magnitude = 0;
    bool Negative = false;
    if (Signed)
    {
        int64_t V;
        switch (S.Len)
        {
        // Arguments narrower than int arrive promoted, so they are read as int and cut afterwards:
        // 300 with "hh" prints 44.
        case Length::Char: V = static_cast<signed char>(va_arg(A.Args, int)); break;
        case Length::Short: V = static_cast<short>(va_arg(A.Args, int)); break;
        case Length::LongLong:
        case Length::Size: V = va_arg(A.Args, long long); break;
        default: V = va_arg(A.Args, int); break;
        }
        Negative = V < 0;
        // Negating as unsigned also works for the lowest 64-bit value, whose positive counterpart
        // does not fit in int64_t.
        Magnitude = Negative ? uint64_t(0) - uint64_t(V) : uint64_t(V);
    }
    else
    {
        switch (S.Len)
        {
        case Length::Char: Magnitude = static_cast<unsigned char>(va_arg(A.Args, unsigned)); break;
        case Length::Short: Magnitude = static_cast<unsigned short>(va_arg(A.Args, unsigned)); break;
        case Length::LongLong:
        case Length::Size: Magnitude = va_arg(A.Args, unsigned long long); break;
        default: Magnitude = va_arg(A.Args, unsigned); break;
        }
    }

    const unsigned Base = (Conv == 'x' || Conv == 'X') ? 16 : Conv == 'o' ? 8 : 10;
    const char* DigitSet = Conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest case is 64 bits in octal, which takes 22 digits.
    char Digits[24];
    size_t Count = 0;
    // Lowest digit first. Zero produces no digits here; its '0' comes from MinDigits being 1 by
    // default.
    for (uint64_t V = Magnitude; V; V /= Base)
        Digits[Count++] = DigitSet[V % Base];

    // Precision is the minimum number of digits; zero with precision 0 has none.
    size_t MinDigits = S.Precision < 0 ? 1 : size_t(S.Precision);
    // With "%#o", 8 has the digits "10", so MinDigits becomes 3 and the result is "010". A
    // precision that already forces a leading zero adds no further one.
    if (S.Alt && Base == 8 && MinDigits <= Count)
        MinDigits = Count + 1; // a leading 0 marks octal
    size_t LeadingZeros = MinDigits > Count ? MinDigits - Count : 0;

    char Prefix[2];
    size_t PrefixLength = 0;
    // '+' is tested before the space flag and so wins over it. Unsigned conversions get no sign.
    if (Signed && Negative)
        Prefix[PrefixLength++] = '-';
    else if (Signed && S.Plus)
        Prefix[PrefixLength++] = '+';
    else if (Signed && S.Space)
        Prefix[PrefixLength++] = ' ';
    else if (S.Alt && Base == 16 && Magnitude != 0)
    {
        // Uses the conversion letter itself, so X gives "0X" and x gives "0x".
        Prefix[PrefixLength++] = '0';
        Prefix[PrefixLength++] = char(Conv);
    }

    size_t Body = SaturatingAdd(PrefixLength + Count, LeadingZeros);
    // The zero flag gives way to '-' and to an explicit precision. "%05d" with -42 has a body of
    // 3, gains two zeros and prints "-0042". Setting Body to the width then turns both PadAround
    // calls into no-ops.
    if (S.Zero && !S.Left && S.Precision < 0 && S.Width > Body)
    {
        LeadingZeros += S.Width - Body;
        Body = S.Width;
    }

    PadAround(Out, S, Body, true);
    // The prefix goes ahead of the zeros; the other order would print "00-42".
    Out.PutRange(Prefix, PrefixLength);
    Out.Repeat('0', LeadingZeros);
    for (size_t I = Count; I > 0; --I)
        Out.Put(uint32_t(Digits[I - 1]));
    PadAround(Out, S, Body, false);
}

// Prints a fixed number of digits, two per pointer byte, from the highest nibble down. Of the
// Spec, only width and '-' have an effect.
template <class CharT>
void FormatPointer(Sink<CharT>& Out, const Spec& S, ArgReader& A)
{
    const uintptr_t Value = reinterpret_cast<uintptr_t>(va_arg(A.Args, void*));
    constexpr size_t DigitCount = sizeof(void*) * 2;
    PadAround(Out, S, DigitCount, true);
    for (size_t I = DigitCount; I > 0; --I)
        Out.Put(uint32_t("0123456789ABCDEF"[(Value >> ((I - 1) * 4)) & 0xF]));
    PadAround(Out, S, DigitCount, false);
}

template <class CharT, class SrcT>
void FormatString(Sink<CharT>& Out, const Spec& S, const SrcT* Text)
{
    // An array of SrcT, since a string literal could not suit both character types. Precision
    // applies to it as well: "%.3s" with null prints "(nu".
    static const SrcT NullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!Text)
        Text = NullText;
    // Never look past the precision: the text need not be terminated there.
    const size_t Limit = S.Precision < 0 ? SIZE_MAX : size_t(S.Precision);
    size_t Count = 0;
    // The limit is tested first, so no character beyond the precision is read.
    while (Count < Limit && Text[Count])
        ++Count;
    PadAround(Out, S, Count, true);
    Out.PutRange(Text, Count);
    PadAround(Out, S, Count, false);
}

template <class CharT>
void FormatCharacter(Sink<CharT>& Out, const Spec& S, bool Wide, ArgReader& A)
{
    // Character arguments are promoted to int. The masks below undo sign extension, so a char of
    // -23 becomes 0xE9. A zero character is stored and counted like any other.
    const unsigned Value = unsigned(va_arg(A.Args, int));
    PadAround(Out, S, 1, true);
    Out.Put(Wide ? (Value & 0xFFFF) : (Value & 0xFF));
    PadAround(Out, S, 1, false);
}

// Lets snprintf produce the digits, then adjusts the text: a third exponent digit, zeros beyond
// the precision limit, and padding. The value is taken from the list once, so it can be printed
// again into a larger buffer.
template <class CharT>
void FormatFloat(Sink<CharT>& Out, const Spec& S, char Conv, ArgReader& A)
{
    long double LongValue = 0;
    double Value = 0;
    const bool IsLong = S.Len == Length::LongDouble;
    // The type read must match the one passed; a mismatch is undefined behaviour and can misplace
    // the arguments after it.
    if (IsLong)
        LongValue = va_arg(A.Args, long double);
    else
        Value = va_arg(A.Args, double);

    const bool IsHex = Conv == 'a' || Conv == 'A';
    int Precision = S.Precision;
    size_t ExtraZeros = 0;
    // "%.1500f" asks snprintf for 1100 digits and leaves 400 zeros to Out.Repeat.
    if (Precision > MaxFloatPrecision)
    {
        ExtraZeros = size_t(Precision - MaxFloatPrecision);
        Precision = MaxFloatPrecision;
    }
    // 6 is the C default. For %a a missing precision means as many digits as the exact value
    // needs, so it stays negative and ".*" is left out.
    if (Precision < 0 && !IsHex)
        Precision = 6;

    // Build the 8-bit conversion without width: padding is done here so that
    // a huge width costs nothing.
    char Conversion[16];
    // At most eight characters and the terminator are written.
    size_t N = 0;
    Conversion[N++] = '%';
    if (S.Plus)
        Conversion[N++] = '+';
    if (S.Space)
        Conversion[N++] = ' ';
    if (S.Alt)
        Conversion[N++] = '#';
    if (Precision >= 0)
    {
        Conversion[N++] = '.';
        Conversion[N++] = '*';
    }
    if (IsLong)
        Conversion[N++] = 'L';
    Conversion[N++] = Conv;
    Conversion[N] = 0;

    auto Print = [&](char* Buffer, size_t Size) -> int
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        if (IsLong)
            return Precision >= 0 ? snprintf(Buffer, Size, Conversion, Precision, LongValue)
                                  : snprintf(Buffer, Size, Conversion, LongValue);
        return Precision >= 0 ? snprintf(Buffer, Size, Conversion, Precision, Value)
                              : snprintf(Buffer, Size, Conversion, Value);
#pragma GCC diagnostic pop
    };

    // One spare byte for the third exponent digit.
    char Small[512];
    std::unique_ptr<char[]> Large;
    char* Text = Small;
    // snprintf returns the length the whole text needs, even when it was cut. It is offered 511
    // bytes, so up to 510 characters fit, and adding one exponent digit still leaves room for the
    // terminator.
    int Length = Print(Small, sizeof(Small) - 1);
    if (Length < 0)
        return;
    if (size_t(Length) >= sizeof(Small) - 1)
    {
        // Room for the text, its terminator and the spare exponent digit.
        Large = std::make_unique<char[]>(size_t(Length) + 2);
        Text = Large.get();
        Length = Print(Text, size_t(Length) + 1);
        if (Length < 0)
            return;
    }
    size_t Count = size_t(Length);

    const bool Finite = IsLong ? std::isfinite(LongValue) : std::isfinite(Value);

    // Where zeros of the extra precision go: before the exponent, else at the end.
    const char ExponentMark = IsHex ? 'p' : 'e';
    char* Exponent = nullptr;
    // Hex floats use 'p' because 'e' is a digit there. Subtracting 32 gives the upper-case mark.
    for (size_t I = 0; I < Count; ++I)
        if (Text[I] == ExponentMark || Text[I] == ExponentMark - 32)
            Exponent = Text + I;

    // At least three exponent digits: 1.5e+07 becomes 1.5e+007.
    if (Finite && !IsHex && Exponent && size_t(Text + Count - Exponent) == 4)
    {
        // The length of 4 means mark, sign and two digits. Both digits move right by one,
        // overlapping their old place, hence memmove. An exponent such as e+100 is longer and
        // stays as it is.
        memmove(Exponent + 3, Exponent + 2, 2);
        Exponent[2] = '0';
        Text[++Count] = 0;
    }

    const bool GStyle = Conv == 'g' || Conv == 'G';
    // %g drops trailing zeros unless '#' is given, so the extra ones go too; infinities and NaNs
    // have no digits to extend.
    if (!Finite || (GStyle && !S.Alt))
        ExtraZeros = 0;
    const size_t InsertAt = Exponent ? size_t(Exponent - Text) : Count;

    size_t SignLength = 0;
    if (Count && (Text[0] == '-' || Text[0] == '+' || Text[0] == ' '))
        SignLength = 1;
    if (IsHex && Count >= SignLength + 2 && Text[SignLength] == '0')
        SignLength += 2; // the 0x of hex floats stays in front of zero padding

    size_t Body = SaturatingAdd(Count, ExtraZeros);
    size_t ZeroPad = 0;
    // Infinities and NaNs are padded with blanks even when the zero flag is set.
    if (S.Zero && !S.Left && Finite && S.Width > Body)
    {
        ZeroPad = S.Width - Body;
        Body = S.Width;
    }
    // Order matters: sign or 0x, padding zeros, digits, extra precision zeros, exponent. "%012.2e"
    // with -1.5 has the text "-1.50e+000" of 10 characters, so two zeros follow the sign:
    // "-001.50e+000".
    PadAround(Out, S, Body, true);
    Out.PutRange(Text, SignLength);
    Out.Repeat('0', ZeroPad);
    Out.PutRange(Text + SignLength, InsertAt - SignLength);
    Out.Repeat('0', ExtraZeros);
    Out.PutRange(Text + InsertAt, Count - InsertAt);
    PadAround(Out, S, Body, false);
}

template <class CharT>
void Format(Sink<CharT>& Out, const CharT* Format, va_list Args)
{
    constexpr bool WideFormat = sizeof(CharT) == 2;
    ArgReader A;
    // Works on a copy, so the caller's list is not advanced. Each way out of this function must
    // reach va_end.
    va_copy(A.Args, Args);
    const CharT* P = Format;
    while (*P)
    {
        if (*P != CharT('%'))
        {
            Out.Put(uint32_t(std::make_unsigned_t<CharT>(*P++)));
            continue;
        }
        // Remembers the '%' so that an unknown conversion can be copied whole.
        const CharT* Start = P++;
        Spec S;
        // Flags may come in any order and repeat. A '0' here is a flag, so in "%08d" the width is
        // 8.
        for (;; ++P)
        {
            if (*P == CharT('-'))
                S.Left = true;
            else if (*P == CharT('+'))
                S.Plus = true;
            else if (*P == CharT(' '))
                S.Space = true;
            else if (*P == CharT('#'))
                S.Alt = true;
            else if (*P == CharT('0'))
                S.Zero = true;
            else
                break;
        }
        if (*P == CharT('*'))
        {
            ++P;
            const int W = va_arg(A.Args, int);
            if (W < 0)
                S.Left = true;
            // Widening before the negation makes the lowest int give a width of 2147483648 without
            // overflow.
            S.Width = W < 0 ? size_t(0) - size_t(int64_t(W)) : size_t(W);
        }
        else
            S.Width = ParseNumber(P);
        if (*P == CharT('.'))
        {
            ++P;
            // A '.' with no number after it means precision 0, not "none given".
            if (*P == CharT('*'))
            {
                ++P;
                const int Pr = va_arg(A.Args, int);
                S.Precision = Pr < 0 ? -1 : Pr;
            }
            else
                S.Precision = int(ParseNumber(P));
        }

        switch (*P)
        {
        case 'h':
            ++P;
            S.NarrowHint = true;
            S.Len = Length::Short;
            if (*P == CharT('h'))
                ++P, S.Len = Length::Char;
            break;
        case 'l':
            ++P;
            S.WideHint = true;
            S.Len = Length::Long;
            // "ll" clears the hint again, so "%lls" picks its character type as plain "%s" does.
            if (*P == CharT('l'))
                ++P, S.Len = Length::LongLong, S.WideHint = false;
            break;
        case 'w': ++P, S.WideHint = true, S.Len = Length::Long; break;
        case 'q': ++P, S.Len = Length::LongLong; break;
        case 'L': ++P, S.Len = Length::LongDouble; break;
        case 'z':
        case 'j':
        case 't': ++P, S.Len = Length::Size; break;
        case 'I':
            // P[2] is read only when P[1] has matched, so the lookahead cannot pass the
            // terminator.
            if (P[1] == CharT('6') && P[2] == CharT('4'))
                P += 3, S.Len = Length::LongLong;
            else if (P[1] == CharT('3') && P[2] == CharT('2'))
                P += 3, S.Len = Length::Long;
            else
                ++P, S.Len = Length::Size;
            break;
        default: break;
        }

        const CharT Conv = *P;
        switch (Conv)
        {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            // 'L' on an integer means 64 bits; otherwise FormatInteger would fall to its default
            // and read 32.
            if (S.Len == Length::LongDouble)
                S.Len = Length::LongLong;
            FormatInteger(Out, S, Conv, A);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': FormatFloat(Out, S, char(Conv), A); break;
        case 'p': FormatPointer(Out, S, A); break;
        case 's':
        case 'S':
        {
            // Lower case means the format's own character type, upper case the other one: in a
            // 16-bit format %s is wide and %S narrow, in an 8-bit format the reverse. A size
            // prefix overrides this.
            bool Wide = (Conv == CharT('s')) == WideFormat;
            if (S.NarrowHint)
                Wide = false;
            else if (S.WideHint)
                Wide = true;
            if (Wide)
                FormatString(Out, S, va_arg(A.Args, const char16_t*));
            else
                FormatString(Out, S, va_arg(A.Args, const char*));
            break;
        }
        case 'c':
        case 'C':
        {
            bool Wide = (Conv == CharT('c')) == WideFormat;
            if (S.NarrowHint)
                Wide = false;
            else if (S.WideHint)
                Wide = true;
            FormatCharacter(Out, S, Wide, A);
            break;
        }
        case '%': Out.Put('%'); break;
        default:
            // Not a conversion we know (or the format ended inside one): the
            // text is kept as it stands and no argument is consumed.
            if (!Conv)
            {
                // Returns here because the ++P below would step over the terminator. "100%" keeps
                // its final '%'.
                Out.PutRange(Start, size_t(P - Start));
                va_end(A.Args);
                return;
            }
            // The extra character is the unknown letter itself, so "%5n" comes out as "%5n".
            Out.PutRange(Start, size_t(P - Start) + 1);
            break;
        }
        ++P;
    }
    va_end(A.Args);
}

template <class CharT>
int FormatInto(CharT* Dest, size_t DestChars, const CharT* Fmt, va_list Args)
{
    // A null buffer counts as size 0, so nothing is written, not even a terminator.
    if (!Dest)
        DestChars = 0;
    Sink<CharT> Out;
    Out.Dest = Dest;
    // Keeps one place for the terminator; the test prevents 0 - 1 from wrapping to a huge
    // capacity.
    Out.Capacity = DestChars ? DestChars - 1 : 0;
    if (Fmt)
        Format(Out, Fmt, Args);
    if (DestChars)
        Dest[Out.Stored] = 0;
    // With DestChars 4, "abc" returns 3, while "abcd" stores "abc" and returns -1. With DestChars
    // 0 the result is -1 even for an empty text.
    if (Out.Total >= DestChars || Out.Total > size_t(INT_MAX))
        return -1;
    return int(Out.Total);
}

} // namespace

// Args is left unread by the copy made in Format, so a caller can measure with FormattedLengthV
// and then format with the same list.
int FormatTextV(char16_t* Dest, size_t DestChars, const char16_t* Format, va_list Args)
{
    return FormatInto(Dest, DestChars, Format, Args);
}

int FormatText(char16_t* Dest, size_t DestChars, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    const int Result = FormatTextV(Dest, DestChars, Format, Args);
    va_end(Args);
    return Result;
}

size_t FormattedLengthV(const char16_t* Fmt, va_list Args)
{
    // The default Sink has no buffer and capacity 0, so output is counted but not stored. A buffer
    // for the text needs one character more than the result.
    Sink<char16_t> Out;
    if (Fmt)
        Format(Out, Fmt, Args);
    return Out.Total;
}

size_t FormattedLength(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    const size_t Result = FormattedLengthV(Format, Args);
    va_end(Args);
    return Result;
}

int FormatAnsiV(char* Dest, size_t DestChars, const char* Format, va_list Args)
{
    return FormatInto(Dest, DestChars, Format, Args);
}

int FormatAnsi(char* Dest, size_t DestChars, const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    const int Result = FormatAnsiV(Dest, DestChars, Format, Args);
    va_end(Args);
    return Result;
}

} // namespace plat
