// Text buffers and their factory, commandlets, colour conversion, the
// memory-counting stream and the small utilities of the object system.

#include "object/text/ObjectUtilities.h"
#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "core/CommandParse.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/script/ScriptVM.h"
#include "object/startup/Commandlet.h"
#include "object/text/TextBuffer.h"

#include <string>

namespace
{
// A commandlet whose script calls are recorded: the "Main" function answers
// 42 and keeps the text it was given.
class UTestCommandlet : public UCommandlet
{
    MG_DECLARE_CLASS(UTestCommandlet, UCommandlet, u"TestCommandlet")

public:
    UTestCommandlet() = default;
    // Replaces the script call by reading the parameter block directly, so the test needs no
    // script code. UCommandlet::Main hands its text over in the block and returns the Result
    // written here, which is how 42 reaches the caller.
    void CallScriptFunction(UFunction* Function, void* Params, uint32_t) override
    {
        // This layout has to match the block UCommandlet::Main passes, the text first and the
        // 32-bit result after it. The cast below is unchecked, so a different order would read and
        // write the wrong bytes.
        struct FBlock
        {
            FString Text;
            int32_t Result;
        };
        FBlock* Block = static_cast<FBlock*>(Params);
        Called = Function->GetName();
        Received = Block->Text.CharsOrEmpty();
        Block->Result = 42;
    }
    // The two routes give different numbers, so a result tells which one ran: 7 comes from the
    // native override, 42 from the base Main by way of CallScriptFunction, and 0 from the base
    // Main when no script function is found.
    int32_t Main(const char16_t* Params) override { return NativeMain ? 7 : UCommandlet::Main(Params); }

    bool NativeMain = false;
    std::u16string Called;
    std::u16string Received;
};
MG_IMPLEMENT_CLASS(UTestCommandlet)

class ObjectUtilitiesTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to be up before the class is registered. The registration is then
        // processed at once, so that the tests can make UTestCommandlet objects.
        ObjectSystemTest::SetUp();
        RegisterNativeClass<UTestCommandlet>(FName(u"UtilTest"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        Package = FindOrMakePackage(nullptr, FName(u"UtilPkg"));
        ScriptsEnabled = 1; // script functions are found only while scripts run
    }
    void TearDown() override
    {
        // Undoes the switch made in SetUp before the base fixture is taken down, so the setting
        // does not outlast the test.
        ScriptsEnabled = 0;
        ObjectSystemTest::TearDown();
    }
    // Makes an object of T's own class, which is why the downcast needs no check. Without an outer
    // the object goes into the test package. A refused creation comes back as null, so callers
    // that go on to use the result can assert on it first.
    template <class T>
    T* Make(const char16_t* Name, UObject* InOuter = nullptr)
    {
        return static_cast<T*>(UObject::MakeObject(T::StaticClass(), InOuter ? InOuter : Package, FName(Name), 0));
    }

    UPackage* Package = nullptr;
};
} // namespace

// ---------------------------------------------------------------------------
// Text buffers.

TEST_F(ObjectUtilitiesTest, TextBufferCollectsEveryTextWrittenUnderAnyEvent)
{
    UTextBuffer* Buffer = Make<UTextBuffer>(u"Collector");
    ASSERT_NE(Buffer, nullptr);
    // Writing through the base pointer sends the texts along the route any log output takes, not
    // through members of the buffer type.
    FLogOutput* Output = Buffer;
    FLogOutput::WriteLine(Output, u"first");
    FLogOutput::WriteEventFormatted(Output, FName(NAME_Warning), u"[%i]", 2);
    Output->WriteEvent(u"third", FName(NAME_Error));
    Output->WriteWithPrefix(u"Prefix: ", u"dropped");
    Output->WriteEvent(nullptr, FName());
    Output->Flush();
    // The pieces are joined without separators or line ends, and the event names leave no trace.
    // The prefixed write and the null text add nothing, so "first", "[2]" and "third" are all that
    // remains.
    EXPECT_EQ(std::u16string(Buffer->Text.CharsOrEmpty()), u"first[2]third");
}

TEST_F(ObjectUtilitiesTest, TextBufferStreamsItsIntegersAndTextAndCountsItsMemory)
{
    UTextBuffer* Source = Make<UTextBuffer>(u"Source");
    // Two different values, one of them negative, reveal swapped fields or a lost sign. The text
    // holds a CR LF pair, which has to come back unchanged.
    Source->CaretPosition = 17;
    Source->TopLine = -3;
    Source->Text = u"line one\r\nline two";
    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    Source->SerializeContents(Writer);
    ASSERT_EQ(Writer.Error, 0);

    UTextBuffer* Copy = Make<UTextBuffer>(u"Copy");
    FTestStream Reader(Bytes, true);
    Copy->SerializeContents(Reader);
    EXPECT_EQ(Reader.Error, 0);
    // Ending exactly at the last byte shows that reading consumes what writing produced, with
    // nothing left over.
    EXPECT_EQ(Reader.Position, Bytes.Num());
    EXPECT_EQ(Copy->CaretPosition, 17);
    EXPECT_EQ(Copy->TopLine, -3);
    EXPECT_EQ(std::u16string(Copy->Text.CharsOrEmpty()), u"line one\r\nline two");

    // The memory of the object: its value block plus its text.
    const uint32_t Block = uint32_t(UTextBuffer::StaticClass()->GetValueBlockSize());
    FMemoryCountStream Count(Source);
    // A character takes two bytes, hence the factor. Bytes in use follow the length of the text,
    // while allocated bytes follow its capacity, so spare room shows up in the second figure
    // alone.
    EXPECT_EQ(Count.BytesInUse, Block + uint32_t(Source->Text.Num()) * 2);
    EXPECT_EQ(Count.BytesAllocated, Block + uint32_t(Source->Text.Capacity()) * 2);
    FMemoryCountStream Nothing(nullptr);
    EXPECT_EQ(Nothing.BytesInUse, 0u);
}

TEST_F(ObjectUtilitiesTest, TextBufferFactoryMakesBuffersFromText)
{
    UClass* FactoryClass = UTextBufferFactory::StaticClass();
    EXPECT_EQ(FactoryClass->GetSuperClass(), UFactory::StaticClass());
    EXPECT_TRUE(UFactory::StaticClass()->ClassBits & CLASS_Abstract);
    UTextBufferFactory* Defaults = static_cast<UTextBufferFactory*>(FactoryClass->GetDefaultObject());
    ASSERT_NE(Defaults, nullptr);
    EXPECT_EQ(Defaults->ProducedClass, UTextBuffer::StaticClass());
    // Masking with both flags and comparing with one checks two things at once: FACTORY_ReadsText
    // is set and FACTORY_CreatesNew is clear.
    EXPECT_EQ(Defaults->FactoryFlags & (FACTORY_CreatesNew | FACTORY_ReadsText), FACTORY_ReadsText);
    ASSERT_EQ(Defaults->Formats.Num(), 1);
    EXPECT_EQ(std::u16string(Defaults->Formats[0].CharsOrEmpty()), u"txt;Text files");

    // A factory object gets its configuration from the defaults and its constructor.
    UTextBufferFactory* Factory =
        static_cast<UTextBufferFactory*>(UObject::CreateAndConstruct(FactoryClass, GetTransientPackage(), FName(), 0));
    ASSERT_NE(Factory, nullptr);
    EXPECT_EQ(Factory->ProducedClass, UTextBuffer::StaticClass());
    ASSERT_EQ(Factory->Formats.Num(), 1);
    // The contents match but the storage must differ. If the factory shared the array memory of
    // the defaults, changing or destroying one would damage the other.
    EXPECT_NE(Factory->Formats.GetData(), Defaults->Formats.GetData());

    // The text is 5 + 1 + 5 = 11 characters long, so Text + 11 is the end of the input and points
    // at the terminator. Position is a separate variable, which keeps Text as the start to rewind
    // to before the second call.
    const char16_t* Text = u"hello\nworld";
    const char16_t* Position = Text;
    UObject* Made = Factory->CreateObjectFromText(nullptr, UTextBuffer::StaticClass(), Package, FName(u"Readme"),
                                                  OF_Public, nullptr, u"txt", Position, Text + 11, nullptr);
    UTextBuffer* Buffer = Cast<UTextBuffer>(Made);
    ASSERT_NE(Buffer, nullptr);
    EXPECT_EQ(Buffer->GetOuter(), Package);
    EXPECT_EQ(Buffer->GetFName(), FName(u"Readme", FNAME_Find));
    EXPECT_TRUE(Buffer->HasAnyFlags(OF_Public));
    EXPECT_EQ(std::u16string(Buffer->Text.CharsOrEmpty()), u"hello\nworld");

    // Without an outer no object can be made.
    Position = Text;
    EXPECT_EQ(Factory->CreateObjectFromText(nullptr, nullptr, nullptr, FName(u"Loose"), 0, nullptr, u"txt", Position,
                                            Text + 11, nullptr),
              nullptr);
    // The refusal is reported as well as returned: the null result comes with a message in
    // Feedback.
    EXPECT_TRUE(Feedback.Contains(u"Object is not packaged"));
}

// ---------------------------------------------------------------------------
// Commandlets.

TEST_F(ObjectUtilitiesTest, CommandletMainRunsTheScriptFunctionOrTheNativeOverride)
{
    UClass* Base = UCommandlet::StaticClass();
    // Comparing the masked bits with the full set demands all three flags, where a plain truth
    // test would pass with just one of them.
    EXPECT_EQ(Base->ClassBits & (CLASS_Abstract | CLASS_Transient | CLASS_Localized),
              CLASS_Abstract | CLASS_Transient | CLASS_Localized);
    EXPECT_EQ(Base->ObjectVtable, nullptr);
    EXPECT_EQ(UObject::MakeObject(Base, Package, FName(u"Refused"), 0), nullptr);

    UTestCommandlet* Commandlet = Make<UTestCommandlet>(u"Tool");
    ASSERT_NE(Commandlet, nullptr);
    EXPECT_TRUE(Commandlet->HasAnyFlags(OF_Transient)); // inherited from the base class

    // No script function "Main": nothing runs.
    EXPECT_EQ(Commandlet->Main(u"-quiet"), 0);
    // NativeMain is still false here, so the call went through the base Main. It returned 0
    // without ever reaching CallScriptFunction.
    EXPECT_TRUE(Commandlet->Called.empty());

    UClass* Class = UTestCommandlet::StaticClass();
    UFunction* Main =
        static_cast<UFunction*>(UObject::MakeObject(UFunction::StaticClass(), Class, FName(NAME_Main), 0));
    // Main finds the function by name, so the new child has to be linked to the class first and
    // the field hash rebuilt afterwards to include it.
    Class->AddChild(Main);
    Class->RebuildFieldHash();
    EXPECT_EQ(Commandlet->Main(u"-quiet file.txt"), 42);
    EXPECT_EQ(Commandlet->Called, u"Main");
    EXPECT_EQ(Commandlet->Received, u"-quiet file.txt");

    // The script native forwards to the object's Main and stores the result.
    FString Params(u"from script");
    // Starts at a value that none of the routes returns, so a result that was never stored would
    // show.
    int32_t Result = -1;
    UCommandlet::execMain(Commandlet, &Params, &Result, nullptr);
    EXPECT_EQ(Result, 42);
    EXPECT_EQ(Commandlet->Received, u"from script");
    Commandlet->NativeMain = true;
    UCommandlet::execMain(Commandlet, &Params, &Result, nullptr);
    // The native entry point calls Main virtually: with the override switched on, the same call
    // now gives 7 instead of 42.
    EXPECT_EQ(Result, 7);
    UCommandlet::execMain(Package, &Params, &Result, nullptr); // not a commandlet
    // Result still held 7 from the call before, so the 0 proves that it is written even when the
    // object is refused.
    EXPECT_EQ(Result, 0);
}

// ---------------------------------------------------------------------------
// Colours.

TEST_F(ObjectUtilitiesTest, ColourAndHueSaturationBrightnessConvert)
{
    const FColorHSB Red = ColorToHSB(FColor(255, 0, 0));
    EXPECT_EQ(Red.Hue, 0);
    // The saturation scale runs backwards: 0 is a full colour and 255 is grey. Brightness equals
    // the largest channel in these cases, 255 for red and 128 for the grey.
    EXPECT_EQ(Red.InvSaturation, 0);
    EXPECT_FLOAT_EQ(Red.Brightness, 255.0f);
    const FColorHSB Grey = ColorToHSB(FColor(128, 128, 128));
    EXPECT_EQ(Grey.Hue, 0);
    EXPECT_EQ(Grey.InvSaturation, 255);
    EXPECT_FLOAT_EQ(Grey.Brightness, 128.0f);
    const FColorHSB Black = ColorToHSB(FColor(0, 0, 0));
    // Black has no largest channel to divide by, so its saturation cannot be computed as a ratio.
    // It is reported like a grey.
    EXPECT_EQ(Black.InvSaturation, 255);
    EXPECT_FLOAT_EQ(Black.Brightness, 0.0f);
    // The full circle of 360 degrees is spread over 255 steps, so green at 120 degrees gives 85
    // and blue at 240 gives 170. Magenta lies at -60 degrees, or -42.5 steps; adding 255 gives
    // 212.5, which is cut to 212.
    EXPECT_EQ(ColorToHSB(FColor(0, 255, 0)).Hue, 85);
    EXPECT_EQ(ColorToHSB(FColor(0, 0, 255)).Hue, 170);
    EXPECT_EQ(ColorToHSB(FColor(255, 0, 255)).Hue, 212); // a negative hue wraps around

    // The initialiser order is brightness, hue, inverse saturation. Only the ranking of the
    // channels is checked here, not their exact values.
    const FColor Green = HSBToColor(FColorHSB{255.0f, 85, 0});
    EXPECT_GT(Green.G, Green.R);
    EXPECT_GT(Green.G, Green.B);
    EXPECT_EQ(Green.A, 255);
    EXPECT_EQ(HSBToColor(FColorHSB{255.0f, 0, 0}), FColor(255, 0, 0));
    // At inverse saturation 255 the hue of 40 has no effect, and all three channels take the
    // brightness.
    EXPECT_EQ(HSBToColor(FColorHSB{128.0f, 40, 255}), FColor(128, 128, 128));
    EXPECT_EQ(HSBToColor(FColorHSB{255.0f, 255, 0}), FColor(255, 0, 0)); // hue 360 is red again
    // Hue 250 is about 353 degrees, some 7 short of red. Blue fades out over the last 60 degrees,
    // so about 255 * 7 / 60 = 30 of it is left, below the limit of 40.
    EXPECT_LT(HSBToColor(FColorHSB{255.0f, 250, 0}).B, 40);              // the last sector runs into red

    // Round trips of saturated colours land within rounding of the original.
    for (const FColor& Colour : {FColor(200, 40, 10), FColor(10, 200, 90), FColor(60, 70, 250)})
    {
        // The tolerance of 8 comes from the byte-sized hue. One step is about 1.4 degrees, and
        // with a channel range of 190, as in the first colour, that moves the sliding channel by
        // 190 * 1.4 / 60, or between 4 and 5. Rounding the saturation adds a little more.
        const FColor Back = HSBToColor(ColorToHSB(Colour));
        EXPECT_NEAR(Back.R, Colour.R, 8);
        EXPECT_NEAR(Back.G, Colour.G, 8);
        EXPECT_NEAR(Back.B, Colour.B, 8);
    }
    // Brightness outside its range gives the nearest colour, never a wrapped byte.
    EXPECT_EQ(HSBToColor(FColorHSB{-50.0f, 0, 0}), FColor(0, 0, 0));
    EXPECT_EQ(HSBToColor(FColorHSB{1000.0f, 0, 255}), FColor(255, 255, 255));
    // NaN fails every ordered comparison, so a clamp written carelessly could let it through to
    // the byte conversion. The expected answer is black.
    EXPECT_EQ(HSBToColor(FColorHSB{std::numeric_limits<float>::quiet_NaN(), 0, 0}), FColor(0, 0, 0));
}

// ---------------------------------------------------------------------------
// Text helpers.

TEST_F(ObjectUtilitiesTest, SplitAtSubstringSplitsAtTheFirstOccurrenceFromTheStart)
{
    // Start is the index where the search begins. Left and Right matter only for cases that are
    // found.
    struct FCase
    {
        const char16_t* Text;
        const char16_t* Separator;
        int32_t Start;
        bool Found;
        const char16_t* Left;
        const char16_t* Right;
    };
    // The separator itself is dropped, and the left part counts from the beginning of the text,
    // not from Start. In "a::b::c" the separators stand at 1 and 4, so a start of 1 still finds
    // the first, while a start of 2 finds the one at 4 and leaves "a::b" on the left. A negative
    // start acts like 0, and an empty separator matches nothing.
    const FCase Cases[] = {
        {u"Key=Value", u"=", 0, true, u"Key", u"Value"},
        {u"a::b::c", u"::", 0, true, u"a", u"b::c"},
        {u"a::b::c", u"::", 1, true, u"a", u"b::c"},
        {u"a::b::c", u"::", 2, true, u"a::b", u"c"}, // the first one starts before 2
        {u"a=b", u"=", 2, false, u"", u""},          // only before the start
        {u"a=b", u"x", 0, false, u"", u""},
        {u"a=b", u"", 0, false, u"", u""},
        {u"=b", u"=", -5, true, u"", u"b"},
        {u"ab=", u"=", 0, true, u"ab", u""},
        {u"", u"=", 0, false, u"", u""},
        {u"aB", u"b", 0, false, u"", u""}, // exact comparison
    };
    for (const FCase& Case : Cases)
    {
        // Filled beforehand so that a failed search can be seen to leave the left result alone.
        FString Left(u"unchanged"), Right(u"unchanged");
        const bool Found = SplitAtSubstring(FString(Case.Text), Case.Separator, Case.Start, &Left, &Right);
        EXPECT_EQ(Found, Case.Found) << std::string(Case.Text, Case.Text + std::u16string(Case.Text).size());
        if (Found)
        {
            EXPECT_EQ(std::u16string(Left.CharsOrEmpty()), Case.Left);
            EXPECT_EQ(std::u16string(Right.CharsOrEmpty()), Case.Right);
        }
        else
        {
            EXPECT_EQ(std::u16string(Left.CharsOrEmpty()), u"unchanged");
        }
    }
    // Results may be left out, or be the text itself.
    FString Text(u"left|right");
    // Here the output is also the input, so the right part has to be taken before the text is
    // overwritten.
    EXPECT_TRUE(SplitAtSubstring(Text, u"|", 0, nullptr, &Text));
    EXPECT_EQ(std::u16string(Text.CharsOrEmpty()), u"right");
    EXPECT_TRUE(SplitAtSubstring(FString(u"x|y"), u"|", 0, nullptr, nullptr));
}

TEST_F(ObjectUtilitiesTest, IndexMarkerCopyTakesWholeMarkersOnly)
{
    // The rest of the array is zero-filled, so the text stays terminated after the copy. Position
    // is the write index, just behind the four letters of "Name".
    char16_t Output[16] = u"Name";
    int32_t Position = 4;
    // The marker is the first five characters, up to and including the closing parenthesis. The
    // "=5" behind it must stay in the source.
    const char16_t Marked[] = {IndexMarkerChar, u'(', u'1', u'2', u')', u'=', u'5', 0};
    const char16_t* After = CopyIndexMarker(Marked, Position, Output, 16);
    // The return value points behind the marker, and Position advances by the same five
    // characters, from 4 to 9.
    EXPECT_EQ(After, Marked + 5);
    EXPECT_EQ(Position, 9);
    EXPECT_EQ(std::u16string(Output), std::u16string(u"Name") + std::u16string(Marked, 5));

    // Not a marker, a marker without ")", or one that does not fit: nothing moves.
    const char16_t* Plain = u"(12)";
    // Getting the same source pointer back is how a caller learns that nothing was copied.
    EXPECT_EQ(CopyIndexMarker(Plain, Position, Output, 16), Plain);
    const char16_t Open[] = {IndexMarkerChar, u'(', u'1', 0};
    EXPECT_EQ(CopyIndexMarker(Open, Position, Output, 16), Open);
    // Position is 9 by now and the marker needs five more places, 14 in all, which is more than
    // the 12 allowed. No partial marker is written.
    EXPECT_EQ(CopyIndexMarker(Marked, Position, Output, 12), Marked);
    EXPECT_EQ(Position, 9);
    EXPECT_EQ(CopyIndexMarker(nullptr, Position, Output, 16), nullptr);
}

// ---------------------------------------------------------------------------
// Objects.

TEST_F(ObjectUtilitiesTest, FindObjectAnyClassFindsByNameWhateverTheClass)
{
    UTestObject* Object = Make<UTestObject>(u"Findable");
    // Puts Deep two levels down, as UtilPkg, Group, Deep, so that a search directly inside the
    // package can be told apart from a search everywhere.
    UPackage* Inner = FindOrMakePackage(Package, FName(u"Group"));
    UTestSubObject* Deep = Make<UTestSubObject>(u"Deep", Inner);
    EXPECT_EQ(FindObjectAnyClass(Package, FName(u"Findable")), Object);
    EXPECT_EQ(FindObjectAnyClass(ANY_PACKAGE, FName(u"Findable")), Object);
    // The extra names narrow a search over all packages, first by the outermost package and then
    // by the group inside it.
    EXPECT_EQ(FindObjectAnyClass(ANY_PACKAGE, FName(u"Deep"), FName(u"UtilPkg")), Deep);
    EXPECT_EQ(FindObjectAnyClass(ANY_PACKAGE, FName(u"Deep"), FName(u"UtilPkg"), FName(u"Group")), Deep);
    EXPECT_EQ(FindObjectAnyClass(Package, FName(u"Deep")), nullptr); // not directly inside
    EXPECT_EQ(FindObjectAnyClass(ANY_PACKAGE, FName(u"NoSuchObject")), nullptr);
}

TEST_F(ObjectUtilitiesTest, RootsAndFlaggedObjectsAreStreamedInOrder)
{
    UObject* Root = Make<UTestSubObject>(u"Root");
    AddToGlobalObjectList(Root);
    UObject* Both = Make<UTestSubObject>(u"Both");
    // One object carries both flags and two carry one each, which separates "has both" from "has
    // either". Only the first may appear in the stream.
    Both->SetFlags(OF_Marked | OF_TextExported);
    UObject* MarkedOnly = Make<UTestSubObject>(u"MarkedOnly");
    MarkedOnly->SetFlags(OF_Marked);
    UObject* ExportedOnly = Make<UTestSubObject>(u"ExportedOnly");
    ExportedOnly->SetFlags(OF_TextExported);

    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    SerializeRootsAndFlaggedObjects(Writer, OF_Marked, OF_TextExported);

    FTestStream Reader(Bytes, true);
    int32_t Count = 0;
    SerializeCompactIndex(Reader, Count);
    // The stream begins with a compact count and that many root references. The test stops if the
    // count is wrong, because the loop below uses it to index the root set.
    ASSERT_EQ(Count, GetRootSet().Num());
    for (int32_t I = 0; I < Count; ++I)
    {
        UObject* Read = nullptr;
        Reader.TransferObjectRef(Read);
        EXPECT_EQ(Read, GetRootSet()[I]);
    }
    std::vector<UObject*> Flagged;
    // The flagged objects follow without a count of their own, so they are read until the bytes
    // run out.
    while (Reader.Position < Bytes.Num())
    {
        UObject* Read = nullptr;
        Reader.TransferObjectRef(Read);
        Flagged.push_back(Read);
    }
    EXPECT_EQ(Flagged, std::vector<UObject*>{Both});
    EXPECT_EQ(Reader.Error, 0);

    // Root-set members appear as references (the walk's memory account too).
    FMemoryCountStream Counter(nullptr);
    SerializeRootsAndFlaggedObjects(Counter, 0, 0);
    // With both flag masks 0 no flagged object is added, and the count at the front costs nothing
    // in this account. What remains is one pointer size for each root.
    EXPECT_EQ(Counter.BytesInUse, uint32_t(GetRootSet().Num() * sizeof(UObject*)));
}

TEST_F(ObjectUtilitiesTest, PropertiesImportFromAParameterText)
{
    UTestObject* Object = Make<UTestObject>(u"Configured");
    const int32_t Imported = ImportPropertiesFromParams(
        Object, u"IntValue=12 FloatValue=2.5 StringValue=Hello NameValue=UtilImportedName Unknown=3 "
                u"ByteValue=(ignored");
    EXPECT_EQ(Object->IntValue, 12);
    EXPECT_FLOAT_EQ(Object->FloatValue, 2.5f);
    EXPECT_EQ(std::u16string(Object->StringValue.CharsOrEmpty()), u"Hello");
    // The name is looked up with FNAME_Find, and the parameter text is the only other place in
    // this test that spells it, so the import itself has to have created it.
    EXPECT_EQ(Object->NameValue, FName(u"UtilImportedName", FNAME_Find));
    // The four values checked above must be counted. The lower bound leaves open how the last two
    // entries, the unknown name and the unclosed parenthesis, affect the total.
    EXPECT_GE(Imported, 4);
    EXPECT_EQ(Object->StaticInts[2], 42); // untouched when absent

    // The inherited properties of a derived class count too.
    UTestDerived* Derived = Make<UTestDerived>(u"Derived");
    ImportPropertiesFromParams(Derived, u"Extra=9 IntValue=3");
    EXPECT_EQ(Derived->Extra, 9);
    EXPECT_EQ(Derived->IntValue, 3);
    // A missing object or a missing text is not an error: the import reports that it set nothing.
    EXPECT_EQ(ImportPropertiesFromParams(nullptr, u"IntValue=1"), 0);
    EXPECT_EQ(ImportPropertiesFromParams(Object, nullptr), 0);
}
