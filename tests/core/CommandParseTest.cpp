/*
 * Pins down how command text in UTF-16 is taken apart, from single values to whole lines. One
 * group of functions looks up KEY=value pairs, switches and words in a fixed text and gives back a
 * position, a copy or a converted value. The other group takes a stream pointer by reference and
 * moves it past what was read, so successive calls walk through one text. Tests that change the
 * true word, the object lookup or the name table restore or clear them at the end, because these
 * are globals that outlive a single test.
 */
#include "core/CommandParse.h"

#include "core/Localize.h"
#include "core/Names.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Turns null into a visible text, so that a missing result differs from an empty one and a failed
// comparison prints characters instead of addresses.
std::u16string Str(const char16_t* Text)
{
    return Text ? std::u16string(Text) : std::u16string(u"<null>");
}

// The value ReadParamString gives, or "<absent>".
std::u16string ParamValue(const char16_t* Text, const char16_t* Key, int32_t Capacity = 256)
{
    // Capacity must lie between 1 and 256: a larger value would allow writes past this array, and
    // with 0 nothing is written, so the return below would find no terminator.
    char16_t Buffer[256];
    // The filler makes a missing terminator or an unwritten buffer show up as '#' characters in
    // the comparison.
    for (char16_t& C : Buffer)
        C = u'#';
    if (!ReadParamString(Key, Text, Buffer, Capacity))
        return u"<absent>";
    return Buffer;
}

} // namespace

TEST(FindParamValue, KeysMustStartAWordAtTheTopLevel)
{
    // The first "LOG=" sits inside ABSLOG, right after a letter, so the search has to pass it and
    // go on to the second one.
    const char16_t* Text = u"ABSLOG=a.log LOG=b.log";
    const char16_t* Found = FindParamValue(Text, u"LOG=");
    ASSERT_NE(Found, nullptr);
    // The result points just behind the key into the same text; it is not a copy and runs on to
    // the end of that text.
    EXPECT_EQ(Str(Found), u"b.log");

    struct Case
    {
        const char16_t* Text;
        const char16_t* Key;
        const char16_t* Rest; // null: not found
    };
    // Rest is everything behind the key, not the cut-out value. That is why the X= row keeps its
    // closing parenthesis: ending the value is the task of ReadParamString.
    const Case Cases[] = {
        {u"log=x", u"LOG=", u"x"},                   // case ignored
        {u"\"LOG=quoted\" other", u"LOG=", nullptr}, // inside quotation marks
        {u"A=(LOG=inner)", u"LOG=", nullptr},        // inside parentheses
        {u"(X=1,Y=(Z=2))", u"X=", u"1,Y=(Z=2))"},    // a text in parentheses: one level in
        {u"(X=1,Y=(Z=2))", u"Z=", nullptr},          // two levels in
        {u"(X=1) Y=2", u"Y=", nullptr},              // back at level 0 after the group
        {u"a) LOG=1", u"LOG=", nullptr},             // unmatched ')' ends the search
        {u"\"open LOG=1", u"LOG=", nullptr},         // unmatched quote hides the rest
        {u"_LOG=1", u"LOG=", u"1"},                  // the underscore is a boundary
        {u"9LOG=1 LOG=2", u"LOG=", u"2"},            // a digit is not
        {u"", u"LOG=", nullptr},
        {u"LOG=", u"", nullptr},
    };
    // The row number is printed on failure, since several rows share the same key.
    for (const Case& C : Cases)
        EXPECT_EQ(Str(FindParamValue(C.Text, C.Key)), Str(C.Rest)) << "case " << (&C - Cases);
    EXPECT_EQ(FindParamValue(nullptr, u"A="), nullptr);
    EXPECT_EQ(FindParamValue(u"A=1", nullptr), nullptr);
}

TEST(ReadParamString, ValueRules)
{
    struct Case
    {
        const char16_t* Text;
        const char16_t* Key;
        const char16_t* Value;
    };
    // Unquoted values end at a blank, comma, tab, line end or unbalanced ')'. Quotation marks and
    // parentheses suspend these rules: in Loc=(X=1,Y=(2, 3)) the commas and the blank belong to
    // the value until the outer parenthesis closes.
    const Case Cases[] = {
        {u"game INI=My.ini USERINI=Me.ini", u"INI=", u"My.ini"},
        {u"game INI=My.ini USERINI=Me.ini", u"USERINI=", u"Me.ini"},
        {u"INI= next", u"INI=", u""},                  // a blank right after the key
        {u"NAME=\"a b, c\" X=1", u"NAME=", u"a b, c"}, // quotes keep blanks and commas
        {u"NAME=\"unterminated value", u"NAME=", u"unterminated value"},
        {u"NAME=ab\"cd ef\"gh", u"NAME=", u"abcd ef"}, // a mark opens, the next one ends
        {u"Loc=(X=1,Y=(2, 3)) Next", u"Loc=", u"(X=1,Y=(2, 3))"},
        {u"Loc=(A=\"x)\",B=2)", u"Loc=", u"(A=\"x)\",B=2)"}, // marks inside the group are kept
        {u"V=abc)def", u"V=", u"abc"},                       // unbalanced ')' ends the value
        {u"V=a,b", u"V=", u"a"},
        {u"V=a\tb", u"V=", u"a"},
        {u"V=a\r\nb", u"V=", u"a"},
        {u"nothing here", u"V=", u"<absent>"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(ParamValue(C.Text, C.Key), std::u16string(C.Value));
}

TEST(ReadParamString, CapacityIsRespected)
{
    // Capacity n stores at most n - 1 characters; a dropped quotation mark
    // counts towards them.
    EXPECT_EQ(ParamValue(u"K=abcdef", u"K=", 4), u"abc");
    // Capacity 4 leaves three places; the dropped opening mark uses one, so two letters remain.
    EXPECT_EQ(ParamValue(u"K=\"abcdef\"", u"K=", 4), u"ab");
    // Capacity 1 has room for the terminator alone: the key counts as found and the value is
    // empty.
    EXPECT_EQ(ParamValue(u"K=abcdef", u"K=", 1), u"");

    char16_t Guarded[8];
    for (char16_t& C : Guarded)
        C = u'#';
    // "012" and its terminator fill indexes 0 to 3, so indexes 4 to 7 must still hold the filler.
    ASSERT_TRUE(ReadParamString(u"K=", u"K=0123456789", Guarded, 4));
    EXPECT_EQ(std::u16string(Guarded), u"012");
    for (int I = 4; I < 8; ++I)
        EXPECT_EQ(Guarded[I], u'#') << "written past the capacity at " << I;

    // Capacity 0: the key is reported, nothing is written.
    Guarded[0] = u'#';
    EXPECT_TRUE(ReadParamString(u"K=", u"K=1", Guarded, 0));
    EXPECT_EQ(Guarded[0], u'#');

    // Absent key: the buffer stays as it was.
    EXPECT_FALSE(ReadParamString(u"Q=", u"K=1", Guarded, 8));
    EXPECT_EQ(Guarded[0], u'#');

    // A huge value into a small buffer.
    std::u16string Huge = u"K=\"" + std::u16string(100000, u'x');
    // The opening mark plus 14 letters make the 15 characters that capacity 16 allows. The value
    // also lacks its closing mark, so the capacity is what ends it.
    EXPECT_EQ(ParamValue(Huge.c_str(), u"K=", 16), std::u16string(14, u'x'));
}

TEST(ReadParam, NumbersBoolsAndStrings)
{
    // 77 appears in none of the texts, so it reveals whether a call wrote to the variable.
    int32_t Int = 77;
    // Blanks between key and number are skipped, and reading stops at the first character that is
    // not a digit.
    EXPECT_TRUE(ReadParamInt(u"X=", u"A=1 X=  -12abc", Int));
    EXPECT_EQ(Int, -12);
    // A key that is present but has no number still returns true and stores 0; just the absent key
    // further down returns false and leaves the variable alone.
    EXPECT_TRUE(ReadParamInt(u"X=", u"X=abc", Int));
    EXPECT_EQ(Int, 0);
    Int = 77;
    EXPECT_FALSE(ReadParamInt(u"Y=", u"X=1", Int));
    EXPECT_EQ(Int, 77);

    uint32_t Dword = 0;
    EXPECT_TRUE(ReadParamDword(u"N=", u"N=4294967295", Dword));
    // The largest 32-bit unsigned value, 2^32 - 1, does not fit a signed reading.
    EXPECT_EQ(Dword, 4294967295u);

    float Float = 0;
    EXPECT_TRUE(ReadParamFloat(u"F=", u"F=1.5e2 G=3", Float));
    EXPECT_FLOAT_EQ(Float, 150.0f);
    // The character is U+0100, whose low byte is 0; cutting it down to eight bits would turn it
    // into a terminator.
    EXPECT_TRUE(ReadParamFloat(u"F=", u"F=\x0100", Float)); // not a number, narrowed safely
    EXPECT_FLOAT_EQ(Float, 0.0f);

    struct BoolCase
    {
        const char16_t* Text;
        bool Value;
    };
    // The whole word has to match: "Onward" starts with "on" and still reads as false. An unknown
    // word such as "yes" or an empty value is false too, yet the call reports the key as found.
    const BoolCase Bools[] = {{u"B=on", true}, {u"B=TRUE", true}, {u"B=1", true},      {u"B=yes", false},
                              {u"B=0", false}, {u"B=", false},    {u"B=Onward", false}};
    for (const BoolCase& C : Bools)
    {
        // Starting from the opposite value makes a call that returns true without storing anything
        // fail.
        bool Value = !C.Value;
        // Mind the argument order: the text comes first and the key second here, while the Int,
        // Dword and Float readers take the key first.
        EXPECT_TRUE(ReadParamBool(C.Text, u"B=", Value));
        EXPECT_EQ(Value, C.Value);
    }
    // The current language's word for true counts too.
    const char16_t* Saved = GLocalizedTrueWord;
    // The lowercase "vrai" below also shows that case is ignored for this word. The checks in
    // between do not abort the test, so the restoring line is reached even when one fails.
    GLocalizedTrueWord = u"Vrai";
    bool Value = false;
    EXPECT_TRUE(ReadParamBool(u"B=vrai", u"B=", Value));
    EXPECT_TRUE(Value);
    GLocalizedTrueWord = Saved;
    EXPECT_FALSE(ReadParamBool(u"C=1", u"B=", Value));

    FString Text;
    EXPECT_TRUE(ReadParamFString(Text, u"MENUPAGE=\"Main Menu\"", u"MENUPAGE="));
    EXPECT_EQ(Text, u"Main Menu");
}

TEST(ReadParam, NamesAndObjects)
{
    // Clearing the table first gives the test the same starting point whatever ran before it.
    ShutdownNames();
    RegisterBuiltInNames();
    FName Name;
    // The index marker, U+00A7 followed by a number in parentheses, is cut off before the name is
    // made.
    EXPECT_TRUE(ReadParamName(u"Category=Advanced\u00A7(2)", u"Category=", Name));
    EXPECT_EQ(std::u16string(Name.GetText()), u"Advanced");
    EXPECT_FALSE(ReadParamName(u"X=1", u"Category=", Name));
    ShutdownNames();

    // The address of Name merely serves as a non-null value to compare with; the test does not
    // dereference it as an object.
    UObject* Object = reinterpret_cast<UObject*>(&Name);
    // "none" counts as a successful reading whose result is null, so the return value and the
    // pointer have to be looked at separately.
    EXPECT_TRUE(ReadParamObject(u"Class=none", Object, u"Class=", nullptr, nullptr));
    EXPECT_EQ(Object, nullptr);

    // Without a lookup installed nothing else is found.
    Object = reinterpret_cast<UObject*>(&Name);
    EXPECT_FALSE(ReadParamObject(u"Class=Engine.Pawn", Object, u"Class=", nullptr, nullptr));
    EXPECT_EQ(Object, reinterpret_cast<UObject*>(&Name));

    // Being static, Marker can be used in the lambda below without a capture. The address is made
    // up and just compared.
    static UObject* const Marker = reinterpret_cast<UObject*>(0x1000);
    GFindObjectByPath = [](UClass*, UObject*, const char16_t* Path) -> UObject*
    { return std::u16string(Path) == u"Engine.Pawn" ? Marker : nullptr; };
    EXPECT_TRUE(ReadParamObject(u"Class=Engine.Pawn", Object, u"Class=", nullptr, nullptr));
    EXPECT_EQ(Object, Marker);
    // A key that is present but names an object the lookup does not know gives false.
    EXPECT_FALSE(ReadParamObject(u"Class=Engine.Nothing", Object, u"Class=", nullptr, nullptr));
    // Removing the lookup matters because it is global, and the checks above for the state without
    // one would otherwise depend on test order.
    GFindObjectByPath = nullptr;
}

TEST(HasCommandSwitch, NeedsADashOrSlash)
{
    struct Case
    {
        const char16_t* Text;
        bool Found;
    };
    // The character right before the word decides: -NOSTRICT fails because an 'O' stands there,
    // not a dash or slash.
    const Case Cases[] = {
        {u"map.lvl -STRICT", true},
        {u"map.lvl /strict", true},
        {u"-Strict", true},
        {u"map.lvl STRICT", false},
        {u"STRICT", false},
        {u"map.lvl -NOSTRICT", false},
        {u"a STRICT b -STRICT", true}, // a later match counts
        {u"-STRICTER", true},          // whatever follows is accepted
        {u"\"-STRICT\"", false},       // quoted text is skipped
        {u"", false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(HasCommandSwitch(u"STRICT", C.Text), C.Found) << int(&C - Cases);
    EXPECT_FALSE(HasCommandSwitch(nullptr, u"-X"));
    EXPECT_FALSE(HasCommandSwitch(u"X", nullptr));
}

TEST(FindWord, MatchesAtWordStarts)
{
    // A dash and an underscore both count as the start of a word, while the 'x' in xNewWindow does
    // not. The search for NewWindow therefore skips that one and finds the part behind "a_".
    const char16_t* Line = u"game.exe -readini xNewWindow a_NewWindow";
    EXPECT_EQ(Str(FindWord(Line, u"READINI")), u"readini xNewWindow a_NewWindow");
    EXPECT_EQ(Str(FindWord(Line, u"NewWindow")), u"NewWindow");
    EXPECT_EQ(FindWord(Line, u"changevideo"), nullptr);
    // Only the start of the word is checked, so a shorter word also matches the beginning of a
    // longer one.
    EXPECT_EQ(Str(FindWord(u"TestRenDevice", u"TestRenDev")), u"TestRenDevice");
    EXPECT_EQ(FindWord(u"abc", u""), nullptr);
    EXPECT_EQ(FindWord(nullptr, u"a"), nullptr);
}

TEST(StreamScanners, TryConsumeCommand)
{
    // The word must not run on into a letter: SETX is refused for SET. Callers that try several
    // commands in turn can rely on the stream still standing at the word after a failure.
    const char16_t* Stream = u"  SETX 1";
    EXPECT_FALSE(TryConsumeCommand(u"SET", Stream));
    EXPECT_EQ(Str(Stream), u"SETX 1"); // the leading blanks stay consumed

    Stream = u"\tset \t Value";
    // Success also consumes the blanks behind the word, leaving the stream at the first argument.
    EXPECT_TRUE(TryConsumeCommand(u"SET", Stream));
    EXPECT_EQ(Str(Stream), u"Value");

    Stream = u"set_x";
    EXPECT_TRUE(TryConsumeCommand(u"SET", Stream));
    EXPECT_EQ(Str(Stream), u"_x");

    // The text ends before the command does; this is a plain mismatch that leaves the stream where
    // it was.
    Stream = u"SE";
    EXPECT_FALSE(TryConsumeCommand(u"SET", Stream));
    EXPECT_EQ(Str(Stream), u"SE");
}

TEST(StreamScanners, SkipBlanksAndComments)
{
    // Blanks, a comment up to its line end, more blanks and a second comment go in one call. The
    // last ';' stays because X comes before it.
    const char16_t* Stream = u" \t; comment\r\n  ;c2\nX ;";
    SkipBlanksAndComments(Stream);
    EXPECT_EQ(Str(Stream), u"X ;");
    Stream = u"; only a comment";
    SkipBlanksAndComments(Stream);
    EXPECT_EQ(Str(Stream), u"");
}

TEST(StreamScanners, ReadNextToken)
{
    char16_t Token[8];
    const char16_t* Stream = u"  first \"two words\" \"\" last";
    EXPECT_TRUE(ReadNextToken(Stream, Token, 8, false));
    EXPECT_EQ(std::u16string(Token), u"first");
    EXPECT_TRUE(ReadNextToken(Stream, Token, 8, false));
    // Seven characters and the terminator fill the buffer. Unlike an overlong unquoted token, the
    // rest is not dropped but stays in the stream.
    EXPECT_EQ(std::u16string(Token), u"two wor"); // capacity reached inside the quotes
    EXPECT_EQ(Str(Stream), u"ds\" \"\" last");

    Stream = u"\"\" rest";
    // False therefore does not prove that the text is used up; a loop that stops at it also stops
    // at an empty quoted token.
    EXPECT_FALSE(ReadNextToken(Stream, Token, 8, false)); // empty quotes: both marks consumed
    EXPECT_EQ(Str(Stream), u" rest");

    Stream = u"verylongtoken next";
    EXPECT_TRUE(ReadNextToken(Stream, Token, 5, false));
    EXPECT_EQ(std::u16string(Token), u"very");
    EXPECT_EQ(Str(Stream), u" next"); // the rest of the token was dropped

    Stream = u"ab\ncd ef"; // line ends do not end a token
    EXPECT_TRUE(ReadNextToken(Stream, Token, 8, false));
    EXPECT_EQ(std::u16string(Token), u"ab\ncd");

    Stream = u"\"a\\\"b\"";
    // The last argument switches on backslash escapes, so the marked quotation mark becomes part
    // of the token instead of ending it.
    EXPECT_TRUE(ReadNextToken(Stream, Token, 8, true));
    EXPECT_EQ(std::u16string(Token), u"a\"b");
    EXPECT_EQ(Str(Stream), u"");

    Stream = u"\"ab\\"; // a backslash at the very end: nothing read past the text
    EXPECT_TRUE(ReadNextToken(Stream, Token, 8, true));
    EXPECT_EQ(std::u16string(Token), u"ab");
    EXPECT_EQ(*Stream, 0);

    Stream = u"\"unterminated";
    EXPECT_TRUE(ReadNextToken(Stream, Token, 8, false));
    EXPECT_EQ(std::u16string(Token), u"untermi");

    Stream = u"   ";
    EXPECT_FALSE(ReadNextToken(Stream, Token, 8, false));
    // A failed read still empties the buffer, so no earlier token is left in it.
    EXPECT_EQ(Token[0], 0);

    FString Text;
    Stream = u" \"quoted text\" tail";
    EXPECT_EQ(ReadNextTokenFString(false, Text, Stream), u"quoted text");
    EXPECT_EQ(ReadNextTokenFString(false, Text, Stream), u"tail");
    // At the end of the text the result is an empty string, as there is no separate flag for it.
    EXPECT_TRUE(ReadNextTokenFString(false, Text, Stream).IsEmpty());
}

TEST(StreamScanners, ReadNextNamePart)
{
    char16_t Part[32];
    // Dots separate the parts, and quotation marks let a part contain a blank; the marks
    // themselves are not stored.
    const char16_t* Stream = u"Engine.\"My Group\".Pawn0";
    EXPECT_TRUE(ReadNextNamePart(Stream, Part, 32, false));
    EXPECT_EQ(std::u16string(Part), u"Engine");
    EXPECT_TRUE(ReadNextNamePart(Stream, Part, 32, false));
    EXPECT_EQ(std::u16string(Part), u"My Group");
    EXPECT_TRUE(ReadNextNamePart(Stream, Part, 32, false));
    EXPECT_EQ(std::u16string(Part), u"Pawn0");
    EXPECT_FALSE(ReadNextNamePart(Stream, Part, 32, false));
}

TEST(StreamScanners, ReadLineCommandMode)
{
    char16_t Line[64];
    // In this mode '|' separates commands and "//" drops the rest of the line. The blank before
    // the comment is kept, hence "b ".
    const char16_t* Stream = u"a|b //c";
    EXPECT_TRUE(ReadLine(Line, Stream, 64, false));
    EXPECT_EQ(std::u16string(Line), u"a");
    EXPECT_TRUE(ReadLine(Line, Stream, 64, false));
    EXPECT_EQ(std::u16string(Line), u"b ");
    EXPECT_FALSE(ReadLine(Line, Stream, 64, false));
    EXPECT_EQ(Line[0], 0);

    // Quotation marks protect both "//" and '|' and stay in the line. Reading this one line also
    // consumes the empty lines and separators after it.
    Stream = u"say \"http://x|y\" // c\r\n\r\n||next";
    EXPECT_TRUE(ReadLine(Line, Stream, 64, false));
    EXPECT_EQ(std::u16string(Line), u"say \"http://x|y\" ");
    EXPECT_EQ(Str(Stream), u"next"); // empty lines and separators skipped
}

TEST(StreamScanners, ReadLineExactModeAndCapacity)
{
    char16_t Line[64];
    // With the last argument true, "//" and '|' are ordinary text and an empty line is returned as
    // a line of its own; "\r\n" counts as one line end.
    const char16_t* Stream = u"ab // c|d\r\n\r\ncd";
    EXPECT_TRUE(ReadLine(Line, Stream, 64, true));
    EXPECT_EQ(std::u16string(Line), u"ab // c|d");
    EXPECT_TRUE(ReadLine(Line, Stream, 64, true));
    EXPECT_EQ(std::u16string(Line), u"");
    EXPECT_TRUE(ReadLine(Line, Stream, 64, true));
    EXPECT_EQ(std::u16string(Line), u"cd");
    EXPECT_FALSE(ReadLine(Line, Stream, 64, true));

    // A long line comes in pieces of capacity - 1.
    Stream = u"abcdefg\nh";
    EXPECT_TRUE(ReadLine(Line, Stream, 4, false));
    EXPECT_EQ(std::u16string(Line), u"abc");
    EXPECT_TRUE(ReadLine(Line, Stream, 4, false));
    EXPECT_EQ(std::u16string(Line), u"def");
    EXPECT_TRUE(ReadLine(Line, Stream, 4, false));
    EXPECT_EQ(std::u16string(Line), u"g");
    EXPECT_TRUE(ReadLine(Line, Stream, 4, false));
    EXPECT_EQ(std::u16string(Line), u"h");
    EXPECT_FALSE(ReadLine(Line, Stream, 4, false));

    // A buffer with room for the terminator only still gets through the text.
    Stream = u"abc\ndef|ghi";
    // With capacity 1 the three pieces abc, def and ghi give three empty results. The limit of 10
    // keeps a reader that makes no progress from looping forever.
    int32_t Calls = 0;
    while (ReadLine(Line, Stream, 1, false) && Calls < 10)
    {
        EXPECT_EQ(Line[0], 0);
        ++Calls;
    }
    EXPECT_EQ(Calls, 3);
}

TEST(ExtractIndexMarker, CutsTheFirstMarker)
{
    // The texts are arrays, not pointers to literals, because the marker is cut out in place.
    char16_t Text[] = u"Left\u00A7(12)Right";
    EXPECT_EQ(ExtractIndexMarker(Text), 12);
    EXPECT_EQ(std::u16string(Text), u"LeftRight");

    char16_t Two[] = u"A\u00A7(1)B\u00A7(2)";
    EXPECT_EQ(ExtractIndexMarker(Two), 1);
    EXPECT_EQ(std::u16string(Two), u"AB\u00A7(2)");

    char16_t Open[] = u"A\u00A7(5";
    // Without the closing parenthesis there is no marker: the result is 0, as for plain text, and
    // the text stays whole.
    EXPECT_EQ(ExtractIndexMarker(Open), 0);
    EXPECT_EQ(std::u16string(Open), u"A\u00A7(5");

    char16_t None[] = u"Plain";
    EXPECT_EQ(ExtractIndexMarker(None), 0);
    EXPECT_EQ(std::u16string(None), u"Plain");
    EXPECT_EQ(ExtractIndexMarker(nullptr), 0);
}

TEST(DecimalReadings, FollowTheCRules)
{
    EXPECT_EQ(ParseDecimalInt(u"  \t-42x"), -42);
    EXPECT_EQ(ParseDecimalInt(u"+7"), 7);
    EXPECT_EQ(ParseDecimalInt(u"x1"), 0);
    // 4294967297 is 2^32 + 1, so its low 32 bits give 1.
    EXPECT_EQ(ParseDecimalInt(u"4294967297"), 1); // wraps, no undefined overflow
    EXPECT_EQ(ParseDecimalInt(nullptr), 0);
    EXPECT_DOUBLE_EQ(ParseDecimalFloat(u" 2.5xyz"), 2.5);
    EXPECT_DOUBLE_EQ(ParseDecimalFloat(u"abc"), 0.0);
}
