/*
 * Tests a printf-like formatter for 16-bit text and its 8-bit counterpart, whose conventions are
 * those of the older Windows C runtime: %I64d, %S for the other string width, exponents of at
 * least three digits. Table rows go through helpers that format into a fixed buffer and check the
 * returned count before the text is compared. Cutting, length counting and very long numbers call
 * the formatter directly, because there the buffer size or the return value is what matters.
 */
#include "platform/win32/TextFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Arguments are taken by value, so string literals reach the formatter as pointers, as a variadic
// function needs. A cut result returns -1, which fails both checks, but the shortened text is
// still handed back and the test goes on.
template <class... Args>
std::u16string Format(const char16_t* Fmt, Args... A)
{
    char16_t Buffer[512];
    const int Count = plat::FormatText(Buffer, 512, Fmt, A...);
    EXPECT_GE(Count, 0) << "format was cut";
    EXPECT_EQ(size_t(Count), std::u16string(Buffer).size());
    return Buffer;
}

template <class... Args>
std::string FormatAnsi(const char* Fmt, Args... A)
{
    char Buffer[512];
    EXPECT_GE(plat::FormatAnsi(Buffer, 512, Fmt, A...), 0);
    return Buffer;
}

// Widens one char at a time, which is right for ASCII only: where char is signed, 0xE9 would
// become 0xFFE9. The digits, signs and points that snprintf writes here stay within ASCII.
std::u16string Widen(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

struct Case
{
    std::u16string Actual;
    std::u16string Expected;
};

void CheckTable(const std::vector<Case>& Cases)
{
    // The Format calls have all run by the time this loop starts, so the row number is what links
    // a mismatch to its line in the table.
    for (size_t I = 0; I < Cases.size(); ++I)
        EXPECT_EQ(Cases[I].Actual, Cases[I].Expected) << "row " << I;
}

} // namespace

// Precision sets the least number of digits and switches off zero padding, so 7 with %08.3d gives
// five spaces and 007. A # prefix counts towards the width: 255 with %#08x is 0x0000ff. Short
// sizes keep the low bits, 70000 - 65536 = 4464 for %hd, and %ld reads 32 bits as on Windows. A
// negative * width means left-justified, a negative * precision counts as none.
TEST(PlatformTextFormat, Integers)
{
    CheckTable({
        {Format(u"%d|%i", 42, -42), u"42|-42"},
        {Format(u"%5d|%-5d|%05d", 42, 42, 42), u"   42|42   |00042"},
        {Format(u"%+d|% d|%+d|% d", 5, 5, -5, -5), u"+5| 5|-5|-5"},
        {Format(u"%.3d|%8.3d|%08.3d|%-8.3d|", 7, -7, 7, 7), u"007|    -007|     007|007     |"},
        {Format(u"[%.0d][%5.0d]", 0, 0), u"[][     ]"},
        {Format(u"%05d|%-05d|", -42, -42), u"-0042|-42  |"},
        {Format(u"%i|%d", INT_MIN, INT_MAX), u"-2147483648|2147483647"},
        {Format(u"%u|%+u|% u", -1, 1, 1), u"4294967295|1|1"},
        {Format(u"%x|%X|%#x|%#X|%#x|%#08x", 255, 255, 255, 255, 0, 255), u"ff|FF|0xff|0XFF|0|0x0000ff"},
        {Format(u"%o|%#o|%#o|%#.3o|%#.0o", 8, 8, 0, 8, 0), u"10|010|0|010|0"},
        {Format(u"%hd|%hu|%hhd|%hhu", 70000, 65537, 257, 511), u"4464|1|1|255"},
        {Format(u"%ld|%lu|%lx", 2147483647, 4294967295u, 0xdeadbeefu), u"2147483647|4294967295|deadbeef"},
        {Format(u"%lld|%I64d|%I64u|%llx", LLONG_MIN, -5LL, ULLONG_MAX, 0x123456789abcdefULL),
         u"-9223372036854775808|-5|18446744073709551615|123456789abcdef"},
        {Format(u"%zu|%Iu|%I32d|%jd|%td", size_t(1) << 40, size_t(7), -3, intmax_t(-9), ptrdiff_t(-2)),
         u"1099511627776|7|-3|-9|-2"},
        {Format(u"%*d|%-*d|%*d|%.*d|%.*d", 4, 1, 4, 2, -4, 3, 3, 4, -1, 5), u"   1|2   |3   |004|5"},
        {Format(u"%p", reinterpret_cast<void*>(uintptr_t(0x1234abcd))), u"000000001234ABCD"},
        {Format(u"[%20p]", static_cast<void*>(nullptr)), u"[    0000000000000000]"},
    });
}

// In a 16-bit format %s takes 16-bit text and %S 8-bit text, while h, l and w fix the width
// whatever the case of the letter. %hc keeps the low eight bits, so 0x141 prints as A (0x41).
// Precision also cuts the text shown for a null pointer, which leaves "(nu" for %.3s.
TEST(PlatformTextFormat, StringsAndCharacters)
{
    const char16_t* NullWide = nullptr;
    const char* NullNarrow = nullptr;
    // There is no terminator here: a formatter that measured the string before applying the
    // precision would read past the array.
    const char16_t Unterminated[3] = {u'x', u'y', u'z'};
    CheckTable({
        {Format(u"%s", u"h\u00e9llo \u4e16"), u"h\u00e9llo \u4e16"},
        {Format(u"%S", "ab\xe9"), u"ab\u00e9"}, // 8-bit bytes widen as Latin-1
        {Format(u"%hs|%ls|%ws|%hS", "nar", u"wide", u"w", "n"), u"nar|wide|w|n"},
        {Format(u"%5.2s|%-4s|%.0s|%.10s", u"abcdef", u"a", u"gone", u"short"), u"   ab|a   ||short"},
        {Format(u"%s|%S|%.3s", NullWide, NullNarrow, NullWide), u"(null)|(null)|(nu"},
        {Format(u"%.3s", Unterminated), u"xyz"}, // precision bounds the read
        {Format(u"%c%C%c", u'\u03a9', 'x', u'!'), u"\u03a9x!"},
        {Format(u"%C|%hc|%lc|%wc", 0xe9, 0x141, 0x3a9, 0x3a9), u"\u00e9|A|\u03a9|\u03a9"},
        {Format(u"%3c|%-3c|", u'a', u'b'), u"  a|b  |"},
        {Format(u"%%|100%%|%5%"), u"%|100%|%"},
        {Format(u"%y|%-5y|%n|50%"), u"%y|%-5y|%n|50%"}, // unknown conversions stay as written
    });
}

// Exact halves round to the even digit: 0.5 gives 0, 2.25 gives 2.2 and 1234.5 gives 1.234e+003.
// Decimal exponents get at least three digits, but the binary exponent of %a is not padded. Zero
// padding does not apply to infinity, so -inf in %05f gets a leading space.
TEST(PlatformTextFormat, Floats)
{
    CheckTable({
        {Format(u"%f|%.2f|%.0f|%#.0f", 1.5, 3.14159, 0.5, 3.0), u"1.500000|3.14|0|3."},
        {Format(u"%e|%E|%.2e", 12345.678, 1e-10, 0.0), u"1.234568e+004|1.000000E-010|0.00e+000"},
        {Format(u"%e|%e", 1e100, -1.5e-300), u"1.000000e+100|-1.500000e-300"},
        {Format(u"%g|%g|%G|%g|%#g|%g", 1e20, 0.0001, 1e-5, 100.0, 1.0, 123456789.0),
         u"1e+020|0.0001|1E-005|100|1.00000|1.23457e+008"},
        {Format(u"%10.3f|%-10.1f|%010.2f|%+.1f|% .1f", -2.5, 2.25, -1.5, 2.0, 2.0),
         u"    -2.500|2.2       |-000001.50|+2.0| 2.0"},
        {Format(u"%+012.3e|%-12.2E|", 1234.5, -0.5), u"+01.234e+003|-5.00E-001  |"},
        {Format(u"%f|%F|%05f|%-6f|", INFINITY, INFINITY, -INFINITY, NAN), u"inf|INF| -inf|nan   |"},
        {Format(u"%a|%A|%010a", 1.0, 0.5, 1.0), u"0x1p+0|0X1P-1|0x00001p+0"},
        {Format(u"%Lf|%.3Le", 1.5L, 2.0L), u"1.500000|2.000e+000"},
        {Format(u"%*.*f", 8, 2, 3.14159), u"    3.14"},
    });
}

// The size counts the terminator: hello fits in 6 units, while 5 units keep hell and return -1.
TEST(PlatformTextFormat, CutOutputIsTerminatedAndReportsMinusOne)
{
    char16_t Buffer[8];
    EXPECT_EQ(plat::FormatText(Buffer, 6, u"hello"), 5);
    EXPECT_EQ(std::u16string(Buffer), u"hello");
    EXPECT_EQ(plat::FormatText(Buffer, 5, u"hello"), -1);
    EXPECT_EQ(std::u16string(Buffer), u"hell");
    EXPECT_EQ(plat::FormatText(Buffer, 4, u"%10d", 5), -1);
    EXPECT_EQ(std::u16string(Buffer), u"   ");
    // Two letters and the first digit fill the three usable units, so a conversion can be cut in
    // its middle.
    EXPECT_EQ(plat::FormatText(Buffer, 4, u"%s%d", u"ab", 12345), -1);
    EXPECT_EQ(std::u16string(Buffer), u"ab1");
    EXPECT_EQ(plat::FormatText(Buffer, 1, u""), 0);
    EXPECT_EQ(plat::FormatText(Buffer, 1, u"x"), -1);
    EXPECT_EQ(Buffer[0], 0);

    Buffer[0] = u'#';
    EXPECT_EQ(plat::FormatText(Buffer, 0, u"x"), -1);
    EXPECT_EQ(Buffer[0], u'#'); // nothing is written without room
    EXPECT_EQ(plat::FormatText(nullptr, 10, u"x"), -1);

    // 3 + 1 + 5 characters: the length is counted without a buffer and leaves out the terminator.
    EXPECT_EQ(plat::FormattedLength(u"%s=%d", u"abc", 12345), 9u);
    EXPECT_EQ(plat::FormattedLength(u"%-300s|", u"a"), 301u);
}

TEST(PlatformTextFormat, HugeWidthAndPrecisionStayBounded)
{
    char16_t Buffer[16];
    EXPECT_EQ(plat::FormatText(Buffer, 16, u"%2147483647d", 5), -1);
    EXPECT_EQ(std::u16string(Buffer), std::u16string(15, u' '));
    EXPECT_EQ(plat::FormattedLength(u"%2147483647d", 5), size_t(INT_MAX));
    EXPECT_EQ(plat::FormattedLength(u"%99999999999999999999d", 5), size_t(INT_MAX)); // saturates
    // The magnitude of INT_MIN does not fit in an int, so the width has to be negated in a wider
    // type to give 2^31.
    EXPECT_EQ(plat::FormattedLength(u"%*d", INT_MIN, 5), size_t(1) << 31);
    EXPECT_EQ(plat::FormattedLength(u"%.2147483647d", 5), size_t(INT_MAX));
    EXPECT_EQ(plat::FormattedLength(u"%.2147483647s", u"abc"), 3u);
    EXPECT_EQ(plat::FormattedLength(u"%.2147483647f", 1.0), size_t(INT_MAX) + 2);
    EXPECT_EQ(plat::FormatText(Buffer, 16, u"%.2147483647f", 1.0), -1);
    EXPECT_EQ(std::u16string(Buffer), u"1.0000000000000");
    // Sign, digit and point make 3 and the exponent e+000 makes 5, so the total is INT_MAX + 8 and
    // the width adds nothing.
    EXPECT_EQ(plat::FormattedLength(u"%2147483647.2147483647e", -1.0), size_t(INT_MAX) + 8);
}

TEST(PlatformTextFormat, LongFloatOutputMatchesTheCRuntimeDigits)
{
    // Precision past the exact expansion only adds zeros, and very long
    // numbers take the large-buffer path; both must agree with snprintf.
    struct Row
    {
        const char16_t* Wide;
        const char* Narrow;
        double Value;
    };
    // The rows use %f, or %g where it picks fixed notation, because exponents would differ: at
    // least three digits here, at least two from snprintf.
    const Row Rows[] = {
        {u"%.1200f", "%.1200f", 0.1},    {u"%.1100f", "%.1100f", 5e-324}, {u"%.300f", "%.300f", 1e308},
        {u"%.40f", "%.40f", -1.0 / 3.0}, {u"%#.1500g", "%#.1500g", 0.1},  {u"%.1500g", "%.1500g", 0.1},
    };
    // The longest results are 1e4000 with 4001 digits and %.2000e with 2007 characters, so 4096
    // leaves room for the terminator.
    std::vector<char16_t> Buffer(4096);
    std::vector<char> Expected(4096);
    for (const Row& R : Rows)
    {
        ASSERT_GE(plat::FormatText(Buffer.data(), Buffer.size(), R.Wide, R.Value), 0) << R.Narrow;
        const int N = snprintf(Expected.data(), Expected.size(), R.Narrow, R.Value);
        ASSERT_GT(N, 0);
        EXPECT_EQ(std::u16string(Buffer.data()), Widen(Expected.data())) << R.Narrow;
    }

    // The exponent keeps its three digits after the added zeros.
    ASSERT_EQ(plat::FormatText(Buffer.data(), Buffer.size(), u"%.2000e", 1.0), 2007);
    EXPECT_EQ(std::u16string(Buffer.data()), u"1." + std::u16string(2000, u'0') + u"e+000");

    // A long double far beyond the small buffer.
    ASSERT_GE(plat::FormatText(Buffer.data(), Buffer.size(), u"%.0Lf", 1e4000L), 4000);
    ASSERT_GT(snprintf(Expected.data(), Expected.size(), "%.0Lf", 1e4000L), 0);
    EXPECT_EQ(std::u16string(Buffer.data()), Widen(Expected.data()));
}

// Here %s takes 8-bit and %S 16-bit text. Characters outside Latin-1 become 0x7F, so U+03A9 is
// replaced while U+00E9 is kept as one byte.
TEST(PlatformTextFormat, AnsiFormsSwapTheStringRoles)
{
    EXPECT_EQ(FormatAnsi("%s|%S|%c|%C|%5.1s|%d", "ab", u"c\u03a9\u00e9", 'x', u'\u00e9', "zz", 7),
              "ab|c\x7f\xe9|x|\xe9|    z|7");
    EXPECT_EQ(FormatAnsi("%ls|%hs|%e", u"w", "n", 2.0), "w|n|2.000000e+000");
    char Small[4];
    EXPECT_EQ(plat::FormatAnsi(Small, sizeof(Small), "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(Small), "abc");
}
