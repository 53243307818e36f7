// The value text format: the token reader, index markers, the text of every
// property kind and its reading back, hostile texts and malformed input.

#include "TextTestClasses.h"

#include "core/CommandParse.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/text/ValueText.h"

#include <memory>
#include <string>

namespace
{
// Tests the conversion of property values to text and back. The fixture makes objects in a shared
// package, exports a property's bytes to a string and imports a string into another object,
// returning how many characters the reader took. Most round trips follow one path: fill a source
// object, export, import into a second object, then compare both values and the count read. Other
// tests feed hand-written text to one object whose state carries over from case to case, so the
// order of cases matters where final values are checked. Messages reported on the way are looked
// up in Feedback.
class ValueTextTest : public TextSystemTest
{
protected:
    void SetUp() override
    {
        TextSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"ValuePkg"));
    }
    // The class handed to MakeObject is the one cast to, which is what makes the unchecked
    // static_cast valid. Callers give each object of a test its own name within the package.
    UTextSample* MakeSample(const char16_t* Name)
    {
        return static_cast<UTextSample*>(UObject::MakeObject(UTextSample::StaticClass(), Package, FName(Name), 0));
    }
    UTextPart* MakePart(const char16_t* Name)
    {
        return static_cast<UTextPart*>(UObject::MakeObject(UTextPart::StaticClass(), Package, FName(Name), 0));
    }
    // Most callers use the result without a null check, so the name must be that of a property
    // UTextSample really has.
    static UProperty* Prop(const char16_t* Name) { return FindNamedProperty(UTextSample::StaticClass(), Name); }
    // Properties work on raw memory: ElementIn takes this base address and an index and gives the
    // address of the element to read or write.
    static uint8_t* Bytes(UObject* Object) { return reinterpret_cast<uint8_t*>(Object); }
    static std::u16string Export(UProperty* Property, UObject* Object, uint32_t Flags = 0, int32_t Index = 0)
    {
        FString Text;
        Property->ExportValueText(Text, Property->ElementIn(Bytes(Object), Index), nullptr, Flags);
        return Text.CharsOrEmpty();
    }
    // Imports from a heap copy of exactly the text's size, so that reading
    // past its end is caught. Returns the number of characters read, or -1.
    static int64_t Import(UProperty* Property, UObject* Object, const std::u16string& Text, uint32_t Flags = 0,
                          int32_t Index = 0)
    {
        // One character more than the text, for the terminator. The importer gets no length, so
        // that zero is its only sign of the end, and new[] leaves the buffer uninitialised until
        // it is written.
        std::unique_ptr<char16_t[]> Copy(new char16_t[Text.size() + 1]);
        std::copy(Text.begin(), Text.end(), Copy.get());
        Copy[Text.size()] = 0;
        const char16_t* End = Property->ImportValueText(Copy.get(), Property->ElementIn(Bytes(Object), Index), Flags);
        // A null end pointer means failure. It becomes -1 because 0 is a valid result: the import
        // succeeded without taking a character.
        if (!End)
            return -1;
        EXPECT_GE(End, Copy.get());
        // Stopping on the terminator is allowed, stepping over it is not. This check runs for each
        // successful import, so tests that ignore the returned count still verify the bounds.
        EXPECT_LE(End, Copy.get() + Text.size());
        return End - Copy.get();
    }

    // Set in SetUp and used as the outer of the objects the tests make; its name is therefore part
    // of the object paths they expect.
    UPackage* Package = nullptr;
};

// Builds a section sign followed by the name's table index in parentheses, so index 12 gives
// "(12)" after the sign. The index is known only at run time, which is why expected texts are
// assembled instead of written as literals.
std::u16string Marker(FName Name)
{
    return u"\u00a7(" + std::u16string(FString::FromInt(Name.GetIndex()).CharsOrEmpty()) + u")";
}
// Looks the name up instead of adding it, so it suits only names that the test or its classes have
// already created.
std::u16string Marked(const char16_t* Name)
{
    return std::u16string(Name) + Marker(FName(Name, FNAME_Find));
}

// ReadToken into a buffer of exactly Capacity characters.
struct FTokenResult
{
    int64_t Read; // characters consumed, -1 for failure
    std::u16string Token;
};
// Capacity must be at least 1 here, because a successful read is expected to leave a terminated
// string in the buffer. On failure the buffer is not looked at, as it may still be uninitialised.
FTokenResult ReadTokenOf(const std::u16string& Text, int32_t Capacity, bool Dots)
{
    std::unique_ptr<char16_t[]> Copy(new char16_t[Text.size() + 1]);
    std::copy(Text.begin(), Text.end(), Copy.get());
    Copy[Text.size()] = 0;
    std::unique_ptr<char16_t[]> Token(new char16_t[size_t(Capacity)]);
    const char16_t* End = ReadToken(Copy.get(), Capacity, Dots, Token.get());
    if (!End)
        return {-1, u""};
    return {End - Copy.get(), Token.get()};
}
} // namespace

// Each case gives the input, the buffer size, whether dots may continue a word, the characters
// consumed and the token. In the first case the quoted part is nine characters long including both
// quotes: the doubled backslash yields one backslash and \41 yields character 0x41, an A, while
// "rest" stays unread.
TEST_F(ValueTextTest, TokenReaderForms)
{
    struct FCase
    {
        std::u16string Text;
        // Counts the terminator too: "abc" fits a capacity of 4, "abcdef" does not.
        int32_t Capacity;
        bool Dots;
        // A value of 0 with a token that is not empty means a single punctuation character was
        // reported but not consumed, so a caller that wants to get past it has to advance itself.
        int64_t Read;
        std::u16string Token;
    };
    const FCase Cases[] = {
        // Quoted: a backslash pair, then a backslash and two hex digits.
        {u"\"a\\\\b\\41\"rest", 64, false, 9, u"a\\bA"},
        {u"\"q\\22q\"", 64, false, 7, u"q\"q"},
        // Markers travel with the token, also right after the closing quote.
        {u"\"x\"\u00a7(12),", 64, false, 8, u"x\u00a7(12)"},
        {u"Name\u00a7(5).Sub", 64, false, 8, u"Name\u00a7(5)"},
        {u"Name\u00a7(5).Sub", 64, true, 12, u"Name\u00a7(5).Sub"},
        {u"\u00a7(7)abc def", 64, false, 7, u"\u00a7(7)abc"},
        // Something that only looks like a marker ends a word.
        {u"a\u00a7(12", 64, false, 1, u"a"},
        {u"under_score-dash!", 64, false, 16, u"under_score-dash"},
        // Any other character is a token of its own; the position stays.
        {u"(x", 64, false, 0, u"("},
        {u"", 64, false, 0, u""},
        // Too long for the buffer.
        {u"abcdef", 4, false, -1, u""},
        {u"\"abcdef\"", 4, false, -1, u""},
        {u"abc", 4, false, 3, u"abc"},
        // Unclosed quotes, also when a backslash stands last.
        {u"\"unclosed", 64, false, -1, u""},
        {u"\"ab\\", 64, false, -1, u""},
        {u"\"line\nbreak\"", 64, false, -1, u""},
    };
    for (const FCase& Case : Cases)
    {
        const FTokenResult Result = ReadTokenOf(Case.Text, Case.Capacity, Case.Dots);
        EXPECT_EQ(Result.Read, Case.Read) << std::string(Case.Text.begin(), Case.Text.end());
        // After a failure there is no token to compare, only the -1.
        if (Case.Read >= 0)
        {
            EXPECT_EQ(Result.Token, Case.Token);
        }
    }
    EXPECT_TRUE(Feedback.Contains(u"ReadToken: Bad quoted string"));
    // With no room even for a terminator the reader has to refuse before it touches the buffer,
    // which is null here.
    EXPECT_EQ(ReadToken(u"abc", 0, false, nullptr), nullptr);

    // The string variant has no capacity, so length alone can't make it fail.
    FString Long;
    EXPECT_NE(ReadTokenToString(u"\"no limit here\"", false, Long), nullptr);
    EXPECT_TRUE(Long == u"no limit here");
}

// Gives the source distinctive values, then runs each listed property through export and import,
// once plain and once quoted. Comparing property values and not texts shows that the data itself
// survived.
TEST_F(ValueTextTest, EveryKindReadsBackWhatItWrites)
{
    UTextSample* Source = MakeSample(u"Source");
    UTextPart* Part = MakePart(u"PartOne");
    Source->Mode = 2;
    Source->Raw = 200;
    Source->Count = -123456;
    Source->BoolWord = 2; // bOn clear, bOff set
    Source->Ratio = 0.125f;
    Source->Precise = -2.5;
    Source->Tag = FName(u"SomeTag");
    Source->Label = u"plain label";
    Source->Target = Part;
    Source->Kind = UTextSample::StaticClass();
    Source->OnPing.Object = Source;
    Source->OnPing.FunctionName = FName(u"Ping");
    // Emptied first so that the two items added are the whole array, whatever a new object starts
    // with.
    Source->Numbers.Empty();
    Source->Numbers.AddItem(-1);
    Source->Numbers.AddItem(7);
    Source->Words.AddItem(FString(u"first"));
    Source->Words.AddItem(FString(u"second word"));
    Source->Names.AddItem(FName(u"NameA"));
    // Element 0 stays zeroed and element 1 is filled, so an empty struct has to keep its place in
    // the array text as well.
    Source->Points.AddZeroed(2);
    Source->Points[1].X = 4;
    Source->Points[1].Note = u"pointed";
    Source->Points[1].Values.AddItem(8);
    Source->Where.X = 11;
    Source->Where.Pair[1] = 12;
    Source->Where.Inner.W = u"inner text";
    Source->Where.Ref = Part;
    Source->Fixed[0] = 1;
    Source->Fixed[2] = 3;
    Source->Static[0] = 5;
    Source->Part = Part;
    Source->Parts.AddItem(Part);
    // A null entry must come back as null and still count as an element.
    Source->Parts.AddItem(nullptr);
    Source->FixedPoints[1].Tag = FName(u"Fixed");

    const char16_t* Names[] = {u"Mode",    u"Raw",   u"Count", u"bOn",    u"bOff",       u"Ratio",
                               u"Precise", u"Tag",   u"Label", u"Target", u"Kind",       u"__OnPing__Delegate",
                               u"Numbers", u"Words", u"Names", u"Points", u"Where",      u"Fixed",
                               u"Static",  u"Map",   u"Part",  u"Parts",  u"FixedPoints"};
    for (const uint32_t Flags : {0u, uint32_t(ExportQuoted)})
    {
        // Each pass gets a fresh object; otherwise values left by the plain pass could hide a
        // quoted import that does nothing.
        UTextSample* Copy = MakeSample(Flags ? u"QuotedCopy" : u"PlainCopy");
        for (const char16_t* Name : Names)
        {
            UProperty* Property = Prop(Name);
            // Stops the test here, since the loop below dereferences the property.
            ASSERT_NE(Property, nullptr);
            // A property with several elements is handled one element at a time, with the same
            // index for export, import and comparison.
            for (int32_t I = 0; I < Property->ElementCount; ++I)
            {
                const std::u16string Text = Export(Property, Source, Flags, I);
                const int64_t Read = Import(Property, Copy, Text, Flags, I);
                const std::string Where(Text.begin(), Text.end());
                ASSERT_GE(Read, 0) << Where;
                // Texts read without quotes take the rest of the text and stay put.
                if (!Property->IsA(UStrProperty::StaticClass()) || Flags)
                {
                    EXPECT_EQ(Read, int64_t(Text.size())) << Where;
                }
                EXPECT_TRUE(Property->IdenticalValues(Property->ElementIn(Bytes(Copy), I),
                                                      Property->ElementIn(Bytes(Source), I)))
                    << Where;
            }
        }
    }
    // A few exact texts.
    EXPECT_EQ(Export(Prop(u"Mode"), Source), Marked(u"TM_Auto"));
    EXPECT_EQ(Export(Prop(u"Tag"), Source), Marked(u"SomeTag"));
    // With the quoting flag the marker stands after the closing quote, not inside it, which
    // matches what the token reader accepts.
    EXPECT_EQ(Export(Prop(u"Tag"), Source, ExportQuoted), u"\"SomeTag\"" + Marker(FName(u"SomeTag")));
    // An object is written as its class, then its path in single quotes, and each of the three
    // names carries its own marker.
    EXPECT_EQ(Export(Prop(u"Target"), Source),
              Marked(u"TextPart") + u"'" + Marked(u"ValuePkg") + u"." + Marked(u"PartOne") + u"'");
    EXPECT_EQ(Export(Prop(u"__OnPing__Delegate"), Source), u"Source.Ping");
    // Strings inside an array are quoted even without the flag, as a bare comma in one of them
    // could not be told from a separator.
    EXPECT_EQ(Export(Prop(u"Words"), Source), u"(\"first\",\"second word\")");
    EXPECT_EQ(Export(Prop(u"Label"), Source), u"plain label");
    EXPECT_EQ(Export(Prop(u"Ratio"), Source), u"0.125000");
    EXPECT_EQ(Export(Prop(u"Map"), Source), u"");
    // Writing a name also marks it as in use, so exporting has an effect beyond the returned text.
    EXPECT_TRUE(FName(u"SomeTag").GetFlags() & NAMEF_TaggedInUse);
}

// Sends awkward strings through a plain string, an array element and a struct member. The copy is
// not reset between texts, so each import must replace the previous value; the empty text, for
// example, has to clear the one before it.
TEST_F(ValueTextTest, HostileStringsAndNamesSurviveTheRoundTrip)
{
    std::u16string Long(10000, u'x');
    // Characters that need escaping stand both near the start and deep inside, so the long text
    // can't pass as one plain run.
    Long[17] = u'"';
    Long[5000] = u'\\';
    const std::u16string Texts[] = {
        u"back\\slash \\\\ double",
        u"quote \" inside \"\"",
        u"\\41 is not A",
        u"tab\tnew\nline\rreturn\x01\x1f",
        u"caf\u00e9 \u4e2d\u6587 \U0001F600",
        u"\u00a7(12) looks like a marker \u00a7(3)",
        u"ends with a backslash\\",
        u"'single' (paren, comma)",
        u"",
        Long,
    };
    UTextSample* Source = MakeSample(u"Hostile");
    UTextSample* Copy = MakeSample(u"HostileCopy");
    for (const std::u16string& Text : Texts)
    {
        // Failure messages show at most 40 characters, which keeps the 10000-character text out of
        // the output.
        const std::string Where(Text.begin(), Text.begin() + std::min<size_t>(Text.size(), 40));
        Source->Label = Text.c_str();
        // Emptied for each text, or the array would grow by two items per round.
        Source->Words.Empty();
        Source->Words.AddItem(FString(Text.c_str()));
        // This item arrives intact only if the reader ended the previous string at its real
        // closing quote.
        Source->Words.AddItem(FString(u"after"));
        Source->Where.Note = Text.c_str();
        for (const char16_t* Name : {u"Label", u"Words", u"Where"})
        {
            UProperty* Property = Prop(Name);
            const std::u16string Exported = Export(Property, Source, ExportQuoted);
            // The token reader rejects a raw line break inside quotes, so the exporter must write
            // it in escaped form.
            EXPECT_EQ(Exported.find(u'\n'), std::u16string::npos) << Where;
            EXPECT_EQ(Import(Property, Copy, Exported, ExportQuoted), int64_t(Exported.size())) << Where;
            EXPECT_TRUE(Property->IdenticalValues(Property->ElementIn(Bytes(Copy)), Property->ElementIn(Bytes(Source))))
                << Where;
        }
        EXPECT_EQ(std::u16string(Copy->Label.CharsOrEmpty()), Text) << Where; // exact, not just ignoring case
    }

    // Names that are not one plain word are quoted even at the top level.
    const char16_t* NameTexts[] = {u"has space", u"quote\"d", u"a.b", u"\u00a7(5)x", u"x\u00a7(5)", u"Plain_Name-1"};
    for (const char16_t* Text : NameTexts)
    {
        Source->Tag = FName(Text);
        for (const uint32_t Flags : {0u, uint32_t(ExportQuoted)})
        {
            // Cleared so that an import that leaves the tag alone can't pass on the value of the
            // previous round.
            Copy->Tag = FName();
            const std::u16string Exported = Export(Prop(u"Tag"), Source, Flags);
            EXPECT_EQ(Import(Prop(u"Tag"), Copy, Exported, Flags), int64_t(Exported.size()));
            EXPECT_EQ(Copy->Tag, Source->Tag) << std::string(Exported.begin(), Exported.end());
        }
    }
    // Letters, digits, underscore and dash still form one plain word, so this name goes out bare
    // with its marker.
    EXPECT_EQ(Export(Prop(u"Tag"), Source), Marked(u"Plain_Name-1"));
}

// Compares without a tolerance, so the text must carry enough digits to restore the number. Six
// decimals would turn 1e-7 into 0.000000, hence such values need a longer form than the usual one.
TEST_F(ValueTextTest, FloatingPointTextsAreExact)
{
    UTextSample* Source = MakeSample(u"Floats");
    UTextSample* Copy = MakeSample(u"FloatsCopy");
    // The range runs from the smallest normal float to nearly the largest one.
    for (const float Value : {0.5f, 0.1f, 1e-7f, -3.4e38f, 123456.789f, 1.17549435e-38f, -0.0f})
    {
        Source->Ratio = Value;
        const std::u16string Text = Export(Prop(u"Ratio"), Source);
        ASSERT_GE(Import(Prop(u"Ratio"), Copy, Text), 0);
        EXPECT_EQ(Copy->Ratio, Value) << std::string(Text.begin(), Text.end());
    }
    // One third has no finite binary or decimal form, and -4.9e-324 is the smallest subnormal
    // double, so both depend on the digits written.
    for (const double Value : {1e300, 0.1, 1.0 / 3.0, -4.9e-324, 2.5})
    {
        Source->Precise = Value;
        const std::u16string Text = Export(Prop(u"Precise"), Source);
        ASSERT_GE(Import(Prop(u"Precise"), Copy, Text), 0);
        EXPECT_EQ(Copy->Precise, Value) << std::string(Text.begin(), Text.end());
    }
    Source->Precise = 2.5;
    EXPECT_EQ(Export(Prop(u"Precise"), Source), u"2.500000"); // the usual form where it is exact
}

// The cases share one object and run in order, and the values are checked only after the loop. A
// later case that must keep the value is thus proved by the result of an earlier one: "abc" leaves
// the -12 that Count read before.
TEST_F(ValueTextTest, ScalarReadersStopWhereTheirValueEnds)
{
    UTextSample* Object = MakeSample(u"Scalars");
    struct FCase
    {
        const char16_t* Property;
        std::u16string Text;
        int64_t Read;
    };
    const FCase Cases[] = {
        {u"Count", u"  -12abc", 5},   {u"Count", u"abc", 0}, // no number: unchanged, no failure
        {u"Ratio", u"1.5 2", 3},                             // a space ends a float
        {u"Precise", u"1.5 2", 5},                           // but not a double
        {u"Precise", u"7,8", 1},      {u"Raw", u"300x", 3},  // truncated to 8 bits
        {u"Raw", u"-1", 0},                                  // no sign: skipped with a message
        {u"bOn", u"true)", 4},        {u"bOn", u"maybe", 5}, // unknown word: kept, reported
        {u"Tag", u"'Quoted'rest", 8}, {u"Tag", u"'Unclosed", -1}, {u"Tag", u",", -1}, {u"Tag", u"", 0},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Import(Prop(Case.Property), Object, Case.Text), Case.Read)
            << std::string(Case.Text.begin(), Case.Text.end());
    EXPECT_EQ(Object->Count, -12);
    // 300 keeps its low eight bits, 300 - 256 = 44, and the rejected "-1" that follows leaves it
    // there.
    EXPECT_EQ(Object->Raw, 300 & 0xFF);
    EXPECT_EQ(Object->Ratio, 1.5f);
    // Comes from the last text for this property, "7,8", where reading stops at the comma.
    EXPECT_EQ(Object->Precise, 7.0);
    EXPECT_EQ(Object->BoolWord & 1, 1u);
    EXPECT_TRUE(Feedback.Contains(u"Property 'Raw' : Skip unknown value '-1'!!!"));
    EXPECT_TRUE(Feedback.Contains(u"BOOL Property 'bOn' : Skip unknown value 'maybe'!!!"));
    // The empty text is a successful read of no characters, and the tag ends up as None although
    // an earlier case had read a quoted name.
    EXPECT_TRUE(Object->Tag.IsNone());
}

TEST_F(ValueTextTest, EnumeratedBytesAndMarkers)
{
    UTextSample* Object = MakeSample(u"Enums");
    UProperty* Mode = Prop(u"Mode");
    Object->Mode = 7;
    // A byte with no matching enumerator still exports as text, with a marker of index 0.
    EXPECT_EQ(Export(Mode, Object), u"(INVALID)\u00a7(0)");

    // The marker is cut before the lookup; its number is not used.
    EXPECT_EQ(Import(Mode, Object, u"TM_On\u00a7(99999)"), 13);
    EXPECT_EQ(Object->Mode, 1);
    // Enumerator names match without regard to case.
    EXPECT_EQ(Import(Mode, Object, u"tm_auto"), 7);
    EXPECT_EQ(Object->Mode, 2);

    // A number, an unknown word and a name from elsewhere keep the value.
    EXPECT_EQ(Import(Mode, Object, u"3"), 1);
    EXPECT_EQ(Import(Mode, Object, u"NoSuchWordAnywhere"), 18);
    // This word exists as a name, being a property's, but is no enumerator. It therefore gets a
    // different message from a word that is no name at all.
    EXPECT_EQ(Import(Mode, Object, u"Count"), 5);
    EXPECT_EQ(Object->Mode, 2);
    EXPECT_TRUE(Feedback.Contains(u"Enum Property 'Mode' : Value '3' is unknown !!!"));
    EXPECT_TRUE(Feedback.Contains(u"Enum Property 'Mode' : Value 'NoSuchWordAnywhere' is unknown !!!"));
    EXPECT_TRUE(Feedback.Contains(u"Enum Property 'Mode' : Value 'Count' doesn't exists in enum 'ETextMode' !!!"));
    EXPECT_TRUE(Feedback.Contains(u"Property 'Mode' : Skip unknown value 'Count'!!!"));
    // An unknown word is skipped and counts as read, but a token that can't be read makes the
    // whole import fail.
    EXPECT_EQ(Import(Mode, Object, u"\"unclosed"), -1);

    Object->Mode = 1;
    // Earlier steps may have set the flag already, so it is cleared to prove that the export sets
    // it.
    FName(u"TM_On").ClearFlags(NAMEF_TaggedInUse);
    EXPECT_EQ(Export(Mode, Object), Marked(u"TM_On"));
    EXPECT_TRUE(FName(u"TM_On").GetFlags() & NAMEF_TaggedInUse);
}

// Covers fixed arrays, which need the exact number of elements, and dynamic arrays, which take
// their size from the text. Both accept spaces and one trailing comma.
TEST_F(ValueTextTest, ArraysInTheirParentheses)
{
    UTextSample* Object = MakeSample(u"Arrays");
    UProperty* Fixed = Prop(u"Fixed");
    struct FCase
    {
        std::u16string Text;
        int64_t Read;
    };
    // In the third text the closing parenthesis is character 14 and reading ends right after it,
    // leaving " x". "(1,2)" fails because an element is missing.
    for (const FCase& Case :
         {FCase{u"(1,2,3)", 7}, FCase{u"(1,2,3,)", 8}, FCase{u" ( 1 , 2 , 3 ) x", 14}, FCase{u"(1,2)", -1},
          FCase{u"(1,2,3", -1}, FCase{u"1,2,3)", -1}, FCase{u"(1;2;3)", -1}, FCase{u"", -1}})
        EXPECT_EQ(Import(Fixed, Object, Case.Text), Case.Read) << std::string(Case.Text.begin(), Case.Text.end());
    // A failed import keeps what it read before the fault.
    EXPECT_EQ(Export(Fixed, Object), u"(1,0,0)");
    Import(Fixed, Object, u"(1,2,3)");
    EXPECT_EQ(Export(Fixed, Object), u"(1,2,3)");

    UProperty* Numbers = Prop(u"Numbers");
    EXPECT_EQ(Import(Numbers, Object, u"()"), 2);
    EXPECT_EQ(Object->Numbers.Num(), 0);
    // An empty array is written as a pair of parentheses, not as empty text, so that it can be
    // read back.
    EXPECT_EQ(Export(Numbers, Object), u"()");
    EXPECT_EQ(Import(Numbers, Object, u"( 1, 2, )"), 9);
    // The trailing comma adds no third element. The assertion also guards the indexing below.
    ASSERT_EQ(Object->Numbers.Num(), 2);
    EXPECT_EQ(Object->Numbers[1], 2);
    for (const char16_t* Bad : {u"(1,2", u"(", u"1,2)", u"(1 2)"})
        EXPECT_EQ(Import(Numbers, Object, Bad), -1);

    // Struct elements stand on their own: members equal to some default are
    // written too, since an imported element starts from zero.
    UProperty* Points = Prop(u"Points");
    // The third element, "()", names no members and still counts.
    const std::u16string PointsText = u"((X=1),(X=2,Note=\"two\"),())";
    EXPECT_EQ(Import(Points, Object, PointsText), int64_t(PointsText.size()));
    ASSERT_EQ(Object->Points.Num(), 3);
    EXPECT_EQ(Object->Points[1].X, 2);
    EXPECT_TRUE(Object->Points[1].Note == u"two");
    EXPECT_EQ(Import(Points, Object, u"((X=1),(X=2"), -1);
    EXPECT_EQ(Import(Points, Object, u"(X=1)"), -1); // elements must be structs

    UTextSample* Copy = MakeSample(u"ArraysCopy");
    Object->FixedPoints[0].Note = u"Default note";
    Object->FixedPoints[0].Inner.Z = 9;
    const std::u16string Text = Export(Prop(u"FixedPoints"), Object);
    ASSERT_GE(Import(Prop(u"FixedPoints"), Copy, Text), 0);
    EXPECT_TRUE(Copy->FixedPoints[0].Note == u"Default note");
    EXPECT_EQ(Copy->FixedPoints[0].Inner.Z, 9);
}

// Follows object references in their three forms: None, a class with a quoted path, and a bare
// path. It then separates texts that fail from those that are read but leave the reference null.
TEST_F(ValueTextTest, ObjectAndClassReferences)
{
    UTextSample* Object = MakeSample(u"Refs");
    UTextPart* Part = MakePart(u"Wall");
    UProperty* Target = Prop(u"Target");
    UProperty* PartRef = Prop(u"Part");

    Object->Target = Part;
    EXPECT_EQ(Import(Target, Object, u"none, next"), 4);
    EXPECT_EQ(Object->Target, nullptr);
    EXPECT_EQ(Export(Target, Object), u"None\u00a7(0)");

    const std::u16string Quoted = Marked(u"TextPart") + u"'" + Marked(u"ValuePkg") + u"." + Marked(u"Wall") + u"'";
    // The returned count must stop at the closing quote and leave ",x" to the caller.
    EXPECT_EQ(Import(Target, Object, Quoted + u",x"), int64_t(Quoted.size()));
    EXPECT_EQ(Object->Target, Part);
    // A space before the quote is accepted, and so is an object name without its package.
    EXPECT_EQ(Import(Target, Object, u"TextPart 'Wall'"), 15);
    EXPECT_EQ(Import(Target, Object, u"ValuePkg.Wall  ,"), 15); // the path form: position after the spaces
    EXPECT_EQ(Object->Target, Part);

    // Unknown class, unknown object, wrong class.
    EXPECT_EQ(Import(Target, Object, u"NoClass'ValuePkg.Wall'", ImportReportErrors), -1);
    EXPECT_TRUE(Feedback.Contains(u"unresolved cast in 'NoClass'ValuePkg.Wall''"));
    EXPECT_EQ(Import(Target, Object, u"TextPart'ValuePkg.Nothing'", ImportReportErrors), -1);
    // An unresolved reference clears the property, so a caller can't count on the old object after
    // a failure.
    EXPECT_EQ(Object->Target, nullptr);
    EXPECT_TRUE(Feedback.Contains(u"unresolved reference to 'TextPart'ValuePkg.Nothing''"));
    // Set first so that the null below can only come from the import.
    Object->Part = Part;
    // Finding an object of the wrong class is not a failure: all 25 characters are consumed, the
    // reference becomes null and a message is reported.
    EXPECT_EQ(Import(PartRef, Object, u"TextSample'ValuePkg.Refs'", ImportReportErrors), 25);
    EXPECT_EQ(Object->Part, nullptr);
    EXPECT_TRUE(Feedback.Contains(u"bad cast in 'TextSample'ValuePkg.Refs''"));
    EXPECT_EQ(Import(Target, Object, u"TextPart'Wall"), -1);
    EXPECT_EQ(Import(Target, Object, u"TextPart''"), -1);
    EXPECT_EQ(Import(Target, Object, u"Nowhere.Nothing"), -1);

    // Class references keep only classes below their base class.
    UProperty* Kind = Prop(u"Kind");
    EXPECT_EQ(Import(Kind, Object, u"Class'TextSample'"), 17);
    EXPECT_EQ(Object->Kind, UTextSample::StaticClass());
    EXPECT_EQ(Import(Kind, Object, u"Class'TextPart'"), 15);
    // TextPart is read in full, all 15 characters, but the reference is cleared.
    EXPECT_EQ(Object->Kind, nullptr);

    // Static mesh instances never come from text.
    UStruct* Holder = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"Holder"), 0));
    UObjectProperty* Mesh = DeclareProperty<UObjectProperty>(Holder, u"StaticMeshInstance", 0);
    // A local pointer serves as the memory of the property, so the test can see whether the
    // refused import wrote to it.
    UObject* Slot = Part;
    EXPECT_EQ(Mesh->ImportValueText(u"None", reinterpret_cast<uint8_t*>(&Slot), 0), nullptr);
    EXPECT_EQ(Slot, Part);
}

TEST_F(ValueTextTest, DelegatesBindOnlyToMatchingFunctions)
{
    UTextSample* Object = MakeSample(u"Caller");
    UProperty* Delegate = Prop(u"__OnPing__Delegate");

    EXPECT_EQ(Import(Delegate, Object, u"Caller.Ping,rest"), 11);
    EXPECT_EQ(Object->OnPing.Object, Object);
    EXPECT_EQ(Object->OnPing.FunctionName, FName(u"Ping"));
    EXPECT_EQ(Import(Delegate, Object, u"Caller.ping"), 11);
    EXPECT_EQ(Object->OnPing.FunctionName, FName(u"Ping"));

    // Bound to the class itself, the class's functions are searched.
    EXPECT_EQ(Import(Delegate, Object, u"TextSample.Ping"), 15);
    // The bound object is the class object itself, not an instance of it.
    EXPECT_EQ(Object->OnPing.Object, UTextSample::StaticClass());

    for (const char16_t* Unbound : {u"Caller.BadPing", u"Caller.Hidden2", u"Nobody.Ping", u"Caller", u"None", u""})
    {
        // Bound again before each text, because the check is that the import clears the old
        // binding and still reports success.
        Object->OnPing.Object = Object;
        EXPECT_GE(Import(Delegate, Object, Unbound), 0);
        EXPECT_EQ(Object->OnPing.Object, nullptr) << std::string(Unbound, Unbound + 3);
        EXPECT_TRUE(Object->OnPing.FunctionName.IsNone());
    }

    // A delegate without an object is written as None (and reads back unbound).
    Object->OnPing.FunctionName = FName(u"Ping");
    EXPECT_EQ(Export(Delegate, Object), u"None");
}

// Runs each text through the sample's own properties, with and without flags. Results are not
// compared, since a text that is malformed for one kind may be valid for another; the bounds
// checks in Import do the testing. All imports go into one object, so each starts from whatever
// the last one left.
TEST_F(ValueTextTest, MalformedTextNeverReadsPastItsEnd)
{
    // The texts break off inside quotes, markers, lists and struct members, or nest wrongly. The
    // twenty-digit index is larger than a 64-bit integer can hold.
    const std::u16string Texts[] = {
        u"",
        u"(",
        u")",
        u"\"",
        u"\"abc",
        u"(((",
        u"((X=1)",
        u"\u00a7(",
        u"\u00a7(12",
        u"'",
        u"None'",
        u"Class'",
        u"TextPart'ValuePkg",
        u"(X=\"unterminated)",
        u"(Pair[99999999999999999999]=1)",
        u"(Pair[2]=1)",
        u"(Pair[-1]=1)",
        u"\\",
        u"(X=1 Y=2)",
        u"(Unknown=(a,(b,c)),X=4)",
        u"(Unknown=(a,(b,c),X=4)",
        u"(Unknown=\"a,b)",
        u"(Values=(1,2,(3)))",
        u"(Inner=(Z=(1)))",
        u"((((((((((",
        u"(,,,,,)",
        u"(=,=,=)",
        u"(X",
        u"(X=",
        u"(X=1",
        u"(X=1,",
        u"(\u00a7(1)=1)",
        u"(X\u00a7(3=1)",
        u".",
        u"a.b.c.d",
        u"'a'b'",
        u"\"\\",
        u"\"\\4",
        u"(1,",
        u"(\"a\",\"b",
        u"-",
        u"--5",
        u"1e99999",
        u"nan",
        u"\u00a7(1)\u00a7(2)\u00a7(3)",
    };
    UTextSample* Object = MakeSample(u"Malformed");
    int32_t Checked = 0;
    for (TFieldIterator<UProperty> It(UTextSample::StaticClass()); It; ++It)
    {
        // Properties declared by UObject itself are left out, as overwriting them would damage the
        // object the test is running on.
        if (It->GetOuter() == UObject::StaticClass())
            continue;
        for (const std::u16string& Text : Texts)
            for (const uint32_t Flags : {0u, uint32_t(ExportQuoted | ImportReportErrors)})
            {
                Import(*It, Object, Text, Flags); // bounds are checked inside
                ++Checked;
            }
    }
    // Without this, a loop that found no properties would pass unnoticed.
    EXPECT_GT(Checked, 0);
    // The object is still whole: its values export and its array is usable.
    for (TFieldIterator<UProperty> It(UTextSample::StaticClass()); It; ++It)
        Export(*It, Object, ExportQuoted);
    // Growing the array makes use of its storage, which would be unusable if a failed import had
    // left it half built.
    Object->Numbers.AddItem(1);
}
