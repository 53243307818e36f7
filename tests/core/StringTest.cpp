/*
 * Checks the string class FString from two sides: the text and counts it gives, and, through a
 * recording allocator, the memory calls behind them. A count includes the closing zero, so "abc"
 * counts 4, while a string built from empty text counts 0 and owns no storage. Recorder.Take()
 * hands over the events so far and starts afresh, so its position decides which statements a
 * comparison covers. Building and assigning store text at its exact size, whereas appending leaves
 * room to grow. Strings padded with extra zeros show that the first zero, not the count, ends a
 * text.
 */
#include "core/String.h"

#include "core/RecordingAllocator.h"

#include <gtest/gtest.h>

#include "platform/win32/Text.h"

#include <random>
#include <string>

// Lets gtest show FString values in failure messages.
inline void PrintTo(const FString& Value, std::ostream* Out)
{
    *Out << '"';
    // Characters beyond ASCII print as '?', and the count is added because two strings can show
    // the same text and still differ in padding.
    for (const char16_t* C = Value.CharsOrEmpty(); *C; ++C)
        *Out << (*C < 128 ? char(*C) : '?');
    *Out << "\" (count " << Value.Num() << ")";
}

namespace
{
// Stops at the first zero, so padding is invisible here and tests check Num() separately.
std::u16string Text(const FString& Value)
{
    return Value.CharsOrEmpty();
}
} // namespace

using StringAllocation = RecordingAllocatorTest;

TEST_F(StringAllocation, ConstructionFromTextIsExact)
{
    FString Empty(u"");
    // The cast picks the 16-bit constructor; a bare nullptr would fit the 8-bit one as well.
    FString Null(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(Empty.Num(), 0);
    EXPECT_EQ(Empty.GetData(), nullptr);
    EXPECT_EQ(Null.Num(), 0);
    EXPECT_TRUE(Recorder.Take().empty());

    FString Abc(u"abc");
    EXPECT_EQ(Abc.Num(), 4);
    EXPECT_EQ(Abc.Capacity(), 4);
    EXPECT_EQ(Abc.Len(), 3);
    EXPECT_EQ(Abc.GetData()[3], 0);
    FString Copy(Abc);
    EXPECT_EQ(Copy.Capacity(), 4);
    // Four characters of two bytes make 8, once for the construction and once for the copy.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(8, u"TArray"), Alloc(8, u"TArray")}));

    Abc = u"";
    // Assigning empty text gives the storage back instead of keeping it for reuse.
    EXPECT_EQ(Abc.GetData(), nullptr);
    EXPECT_EQ(Abc.Capacity(), 0);
    EXPECT_EQ(Recorder.Take(), (FEvents{Freed()}));
}

TEST_F(StringAllocation, AssignmentOfTextStoresItExactly)
{
    FString Value;
    Value = u"hello";
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(12, u"FString::=")}));
    Value = u"hi";
    // Exactness also holds when text gets shorter: "hi" needs 3 characters, so the 12 bytes of
    // "hello" shrink to 6.
    EXPECT_EQ(Recorder.Take(), (FEvents{Realloc(6, u"TArray::Realloc")}));
    EXPECT_EQ(Value.Capacity(), 3);
    EXPECT_EQ(Value.Num(), 3);
    Value = Value.GetData(); // its own text: nothing happens
    FString Empty;
    Empty = u"";
    EXPECT_TRUE(Recorder.Take().empty());
    EXPECT_EQ(Text(Value), u"hi");

    Value = u"abcdef";
    // The source lies inside the storage being resized, so its four characters have to be brought
    // to the front before the storage shrinks to 5.
    Value = Value.GetData() + 2; // a tail of its own text
    EXPECT_EQ(Text(Value), u"cdef");
    EXPECT_EQ(Value.Capacity(), 5);
}

TEST_F(StringAllocation, AssignmentOfStringLeavesNoSlack)
{
    FString Source(u"abc");
    FString Empty, OtherEmpty;
    Recorder.Take();

    Empty = OtherEmpty;
    const FString& Same = Source;
    Source = Same;
    EXPECT_TRUE(Recorder.Take().empty());

    FString Target;
    Target = Source;
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(8, u"FString::=")}));
    // Appending leaves slack on purpose, so that the next assignment has something to trim back to
    // 8 bytes.
    Target.AppendText(u"defg");
    EXPECT_GT(Target.Capacity(), Target.Num());
    Recorder.Take();
    Target = Source;
    EXPECT_EQ(Recorder.Take(), (FEvents{Realloc(8, u"TArray::Realloc")}));
    EXPECT_EQ(Target.Capacity(), Target.Num());
    EXPECT_TRUE(Target == Source);

    Target = Empty;
    EXPECT_EQ(Recorder.Take(), (FEvents{Freed()}));
    EXPECT_EQ(Target.GetData(), nullptr);
    EXPECT_EQ(Target.Capacity(), 0);

    // A source with storage but no text empties the target.
    FString Slack;
    // Gives the string storage with a count of 0, so its data pointer is not null. Emptiness must
    // be judged by the count, or the target would get storage for no text.
    Slack.Empty(10);
    Target = Source;
    Target = Slack;
    EXPECT_EQ(Target.Num(), 0);
    EXPECT_EQ(Target.GetData(), nullptr);
    EXPECT_EQ(Text(Target), u"");
}

TEST_F(StringAllocation, AppendingGrowsByTheGrowthRule)
{
    FString Value(u"abc");
    Recorder.Take();
    Value.AppendText(u"de");
    EXPECT_EQ(Value.Num(), 6);
    // The capacities in this test fit count + 3 * count / 8 + 32 in whole numbers: 6 + 2 + 32 = 40
    // here, 3 + 1 + 32 = 36 and 2 + 0 + 32 = 34 below. Bytes are twice that.
    EXPECT_EQ(Value.Capacity(), 40);
    EXPECT_EQ(Text(Value), u"abcde");
    // Empty and null text add nothing, which is why just one event is recorded.
    Value.AppendText(u"");
    Value.AppendText(nullptr);
    EXPECT_EQ(Recorder.Take(), (FEvents{Realloc(80, u"TArray::Realloc")}));

    FString Empty;
    Empty += FString(u"xy");
    Recorder.Take();
    EXPECT_EQ(Empty.Num(), 3);
    EXPECT_EQ(Empty.Capacity(), 3 + 1 + 32);
    FString Fresh;
    Fresh += u"z";
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(34 * 2, u"TArray::Add")}));
    Fresh += FString();
    EXPECT_EQ(Text(Fresh), u"z");
}

TEST(String, AppendingItsOwnText)
{
    FString Value(u"abc");
    // The storage holds 4 characters and the result needs 7, so it has to grow and may move. The
    // source pointer into the old block must not be read after that.
    Value.AppendText(Value.GetData());
    EXPECT_EQ(Text(Value), u"abcabc");
    Value += Value;
    EXPECT_EQ(Text(Value), u"abcabcabcabc");
    Value.AppendText(Value.GetData() + 9);
    EXPECT_EQ(Text(Value), u"abcabcabcabcabc");
    EXPECT_EQ(Value.Num(), 16);
}

TEST(String, ConstructionFromEightBitTextAndFromAPrefix)
{
    // Each byte becomes the character with the same number, so E9 turns into U+00E9.
    FString Latin(static_cast<const char*>("caf\xE9"));
    EXPECT_EQ(Text(Latin), u"caf\u00E9");
    EXPECT_EQ(Latin.Num(), 5);
    EXPECT_EQ(FString(static_cast<const char*>("")).Num(), 0);

    FString First(3, u"hello");
    EXPECT_EQ(Text(First), u"hel");
    EXPECT_EQ(First.Num(), 4);
    EXPECT_EQ(FString(0, u"hello").Num(), 0);
    EXPECT_EQ(FString(-2, u"hello").Num(), 0);
    FString Short(5, u"ab"); // the text ends first: zeros fill the rest
    EXPECT_EQ(Short.Num(), 6);
    EXPECT_EQ(Text(Short), u"ab");
    EXPECT_EQ(Short.GetData()[4], 0);
}

TEST(String, SubStrings)
{
    const FString Hello(u"hello");
    struct FCase
    {
        const char* Operation;
        FString Result;
        const char16_t* Expected;
    };
    // Lengths that are too large are cut to the text, but a negative start or length gives an
    // empty result. Adding 2 to 0x7FFFFFFF would overflow an int32_t, so the end of a range cannot
    // be found by a plain sum.
    const FCase Cases[] = {
        {"Prefix(-1)", Hello.Prefix(-1), u""},
        {"Prefix(0)", Hello.Prefix(0), u""},
        {"Prefix(2)", Hello.Prefix(2), u"he"},
        {"Prefix(99)", Hello.Prefix(99), u"hello"},
        {"Suffix(-1)", Hello.Suffix(-1), u""},
        {"Suffix(3)", Hello.Suffix(3), u"llo"},
        {"Suffix(99)", Hello.Suffix(99), u"hello"},
        {"Substring(1, 3)", Hello.Substring(1, 3), u"ell"},
        {"Substring(3, 100)", Hello.Substring(3, 100), u"lo"},
        {"Substring(-1, 2)", Hello.Substring(-1, 2), u""},
        {"Substring(1, -1)", Hello.Substring(1, -1), u""},
        {"Substring(5, 1)", Hello.Substring(5, 1), u""},
        {"Substring(0, 5)", Hello.Substring(0, 5), u"hello"},
        {"Substring(2, 0x7FFFFFFF)", Hello.Substring(2, 0x7FFFFFFF), u"llo"},
        {"empty Prefix(3)", FString().Prefix(3), u""},
        {"empty Substring(0, 3)", FString().Substring(0, 3), u""},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Operation);
        EXPECT_EQ(Text(Case.Result), Case.Expected);
        // Results are built at their exact size; empty ones own nothing.
        EXPECT_EQ(Case.Result.Num(), Case.Expected[0] ? int32_t(std::u16string(Case.Expected).size() + 1) : 0);
        EXPECT_EQ(Case.Result.Capacity(), Case.Result.Num());
    }
}

TEST(String, FindText)
{
    const FString Hello(u"hello");
    struct FCase
    {
        const FString* Subject;
        const char16_t* Pattern;
        bool FromEnd;
        int32_t Expected;
    };
    const FString Empty;
    const FString Repeats(u"abcabcab");
    // Searching from the end returns the highest matching start, still counted from the front:
    // "ab" in "abcabcab" gives 6. A pattern longer than the subject must give -1, where a start
    // computed as length minus pattern length would be negative.
    const FCase Cases[] = {
        {&Hello, u"l", false, 2},    {&Hello, u"l", true, 3},        {&Empty, u"l", false, -1},
        {&Empty, u"l", true, -1},    {&Hello, u"lo", true, 3},       {&Hello, u"hello", false, 0},
        {&Hello, u"hello", true, 0}, {&Hello, u"hellos", false, -1}, {&Hello, u"hellos", true, -1},
        {&Hello, u"L", false, -1}, // case-sensitive
        {&Hello, u"", true, 4},    // an empty pattern matches at the last character
        {&Hello, u"", false, 0},     {&Repeats, u"abc", false, 0},   {&Repeats, u"abc", true, 3},
        {&Repeats, u"ab", true, 6},  {&Repeats, u"ca", false, 2},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "pattern length " << std::u16string(Case.Pattern).size()
                                        << (Case.FromEnd ? " from end" : ""));
        EXPECT_EQ(Case.Subject->FindText(Case.Pattern, Case.FromEnd), Case.Expected);
    }
}

TEST(String, CaseOperations)
{
    // Upper-casing changes ASCII letters only, while the caseless comparison further down does
    // treat U+00E9 and U+00C9 as equal. Comparing two upper-cased strings is therefore not the
    // same test.
    EXPECT_EQ(Text(FString(u"a\u00E9z").UpperCased()), u"A\u00E9Z");
    EXPECT_EQ(Text(FString(u"Hello, World 9").UpperCased()), u"HELLO, WORLD 9");
    EXPECT_EQ(FString().UpperCased().Num(), 0);

    EXPECT_TRUE(FString(u"Value").MatchesNoCase(FString(u"VALUE")));
    EXPECT_TRUE(FString(u"caf\u00E9").MatchesTextNoCase(u"CAF\u00C9"));
    EXPECT_FALSE(FString(u"abc").MatchesTextNoCase(u"abcd"));
    EXPECT_FALSE(FString(u"abcd").MatchesNoCase(FString(u"abc")));
    EXPECT_TRUE(FString().MatchesNoCase(FString(u"")));
    // Null text counts as empty.
    EXPECT_TRUE(FString().MatchesTextNoCase(nullptr));
    EXPECT_FALSE(FString(u"Value") == FString(u"VALUE"));
    EXPECT_TRUE(FString(u"Value") == u"Value");

    EXPECT_EQ(CharToUpper(u'q'), u'Q');
    EXPECT_EQ(CharToUpper(u'\u00E9'), u'\u00E9');
    EXPECT_TRUE(IsAlphaNumericChar(u'Z') && IsAlphaNumericChar(u'0') && IsAlphaNumericChar(u'm'));
    EXPECT_FALSE(IsAlphaNumericChar(u'_') || IsAlphaNumericChar(u'\u00E9'));
    EXPECT_TRUE(IsDigitChar(u'9'));
    EXPECT_FALSE(IsDigitChar(u'a'));
}

TEST_F(StringAllocation, ConcatenationCopiesTheLeftSideThenAppends)
{
    const FString Left(u"abc");
    Recorder.Take();
    FString Joined = Left + FString(u"de");
    EXPECT_EQ(Text(Joined), u"abcde");
    // The copy of "abc" is exact at first; appending then grows it for 6 characters, to 40.
    EXPECT_EQ(Joined.Capacity(), 40);
    EXPECT_EQ(Text(Left + u"!"), u"abc!");
    EXPECT_EQ(Text(u"<" + Left), u"<abc");
    EXPECT_EQ(Text(FString() + FString()), u"");
    EXPECT_EQ(Text(Left + FString()), u"abc");
    Recorder.Take();
}

TEST(String, EmptinessAndReading)
{
    FString Value;
    EXPECT_TRUE(Value.IsEmpty());
    EXPECT_EQ(*Value, std::u16string(u""));
    Value.Empty(8); // storage but no text still reads as empty
    EXPECT_TRUE(Value.IsEmpty());
    EXPECT_EQ(Text(Value), u"");
    Value = u"x";
    EXPECT_FALSE(Value.IsEmpty());
}

TEST(String, FromInt)
{
    EXPECT_EQ(Text(FString::FromInt(0)), u"0");
    EXPECT_EQ(Text(FString::FromInt(-45)), u"-45");
    // The positive counterpart of the smallest value does not exist in the same type, so negating
    // it before printing the digits would overflow.
    EXPECT_EQ(Text(FString::FromInt(INT32_MIN)), u"-2147483648");
    EXPECT_EQ(Text(FString::FromInt(INT64_MIN)), u"-9223372036854775808");
    EXPECT_EQ(Text(FString::FromInt(4096)), u"4096");
}

TEST(String, MovesLeaveTheSourceEmpty)
{
    FString Source(u"moved");
    FString Target(std::move(Source));
    // The storage itself changes hands, so the source is left with neither text nor pointer and
    // can be assigned again, as happens next.
    EXPECT_EQ(Source.Num(), 0);
    EXPECT_EQ(Source.GetData(), nullptr);
    Source = std::move(Target);
    EXPECT_EQ(Text(Source), u"moved");
    EXPECT_EQ(Target.Num(), 0);
}

TEST(String, AppendingAStringTakesItsTextUpToTheFirstZero)
{
    FString Padded(5, u"ab"); // count 6, text "ab"
    FString Value(u"x");
    // Going by the count of 6 would carry the padding zeros along; the text gives 1 + 2 characters
    // and one zero, so 4.
    Value += Padded;
    EXPECT_EQ(Text(Value), u"xab");
    EXPECT_EQ(Value.Num(), 4);
    // Lengths on and beside 4 and 8 would reveal a scan that works in blocks and slips at their
    // edges; 0 checks a string without storage.
    for (int32_t Length : {0, 1, 3, 4, 5, 8, 9, 17})
    {
        FString Long(Length, u"abcdefghijklmnopqrstuvwxyz");
        FString Target(u"<");
        Target += Long;
        EXPECT_EQ(Target.Len(), Length + 1) << Length;
        EXPECT_EQ(TextLengthWithin(Long.CharsOrEmpty(), Long.Num()), Length) << Length;
    }
}

TEST(String, CaseInsensitiveEqualityAgreesWithThePlatformComparison)
{
    // A fixed seed repeats the same pairs on each run, so a failure can be reproduced.
    std::mt19937 Random(7);
    // U+00F7 and U+00D7 lie 32 apart like a lower and upper case letter but are not a pair. U+00FF
    // has its capital outside Latin-1, at U+0178, so a rule made for Latin-1 alone would miss it.
    const char16_t Alphabet[] = u"aAbBzZ09_\u00E9\u00C9\u00F7\u00D7\u00FF\u0178\u0101\u0100";
    for (int Round = 0; Round < 5000; ++Round)
    {
        std::u16string A(Random() % 5, u' '), B;
        // The division counts the closing zero of the alphabet as well, and the - 1 keeps it from
        // being drawn.
        for (char16_t& C : A)
            C = Alphabet[Random() % (sizeof(Alphabet) / sizeof(char16_t) - 1)];
        // B starts as a copy and gets at most one changed character and one added, so equal and
        // nearly equal pairs are both frequent. Two independent texts would seldom match.
        B = A;
        if (!B.empty() && Random() % 2)
            B[Random() % B.size()] = Alphabet[Random() % (sizeof(Alphabet) / sizeof(char16_t) - 1)];
        if (Random() % 8 == 0)
            B += u'a';
        ASSERT_EQ(TextEqualsNoCase(A.c_str(), B.c_str()), plat::TextCompareNoCase(A.c_str(), B.c_str()) == 0);
    }
}

TEST(String, ComparisonsOfLongAndPaddedStrings)
{
    const FString Long(u"abcdefghijklmnopqrstuvwxyz0123456789");
    FString Other(Long);
    EXPECT_TRUE(Long == Other);
    // The only difference is at index 30, so a comparison that looked at just the first characters
    // would miss it.
    Other.GetData()[30] = u'#';
    EXPECT_FALSE(Long == Other);
    EXPECT_FALSE(Long.MatchesNoCase(Other));
    EXPECT_TRUE(Long.MatchesNoCase(Long.UpperCased()));
    // Texts end at their first zero, whatever the counts say.
    const FString Padded(12, u"abcdefgh");
    // The counts are 13 and 9, so unequal counts must not be taken as unequal texts.
    EXPECT_TRUE(Padded == FString(u"abcdefgh"));
    EXPECT_TRUE(Padded.MatchesNoCase(FString(u"ABCDEFGH")));
    EXPECT_FALSE(Padded.MatchesNoCase(FString(u"abcdefghi")));
    EXPECT_TRUE(FString(9, u"abcd").MatchesNoCase(FString(10, u"ABCD")));
}
