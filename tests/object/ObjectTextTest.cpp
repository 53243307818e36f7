// Objects as text: exporters, the "Begin Object" blocks with their property
// lines and sub-objects, reading them back, and objects made from files by
// factories.

#include "TextTestClasses.h"

#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/PosixTestFileService.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/text/ObjectText.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Gives each test a package, TextPkg, and helpers that make objects in it and take exported text
// apart.
class ObjectTextTest : public TextSystemTest
{
protected:
    void SetUp() override
    {
        TextSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"TextPkg"));
    }
    // Makes an object of class T in the given outer, or in Package when none is given. The cast
    // holds because the object is made from T's own class.
    template <class T>
    T* Make(const char16_t* Name, UObject* Outer = nullptr)
    {
        return static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer ? Outer : Package, FName(Name), 0));
    }
    // Splits the text at each CR LF and leaves the line ends out. A tail without a line end is not
    // returned but fails the check: for "a" CR LF "b", Start stops at 3 while the size is 4.
    static std::vector<std::u16string> Lines(const FString& Text)
    {
        std::vector<std::u16string> Result;
        std::u16string All = Text.CharsOrEmpty();
        size_t Start = 0;
        for (size_t End; (End = All.find(u"\r\n", Start)) != std::u16string::npos; Start = End + 2)
            Result.push_back(All.substr(Start, End - Start));
        EXPECT_EQ(Start, All.size()) << "every line ends with CR LF";
        return Result;
    }
    // Counts the places where Part occurs. The search goes on one character after each hit, so
    // overlapping hits count as well.
    static size_t Count(const FString& Text, const std::u16string& Part)
    {
        const std::u16string All = Text.CharsOrEmpty();
        size_t N = 0;
        for (size_t At = All.find(Part); At != std::u16string::npos; At = All.find(Part, At + 1))
            ++N;
        return N;
    }

    UPackage* Package = nullptr;
};
} // namespace

TEST_F(ObjectTextTest, CoreExporterAndFactoryClasses)
{
    UClass* Exporter = UExporter::StaticClass();
    UClass* T3D = UObjectExporterT3D::StaticClass();
    UClass* Factory = UFactory::StaticClass();
    EXPECT_TRUE(Exporter->ClassBits & CLASS_Abstract);
    EXPECT_EQ(Exporter->ObjectVtable, nullptr);
    EXPECT_TRUE(Factory->ClassBits & CLASS_Abstract);
    EXPECT_FALSE(T3D->ClassBits & CLASS_Abstract);
    EXPECT_EQ(T3D->GetSuperClass(), Exporter);
    EXPECT_EQ(T3D->GetOuter()->GetFName(), FName(20)); // Core

    const UObjectExporterT3D* Defaults = static_cast<const UObjectExporterT3D*>(T3D->GetDefaultObject());
    EXPECT_EQ(Defaults->ExportedClass, UObject::StaticClass());
    EXPECT_TRUE(Defaults->IsTextExporter());
    ASSERT_EQ(Defaults->Formats.Num(), 1);
    EXPECT_TRUE(Defaults->Formats[0] == u"T3D");

    UArrayProperty* Formats = Cast<UArrayProperty>(FindNamedProperty(Exporter, u"Formats"));
    ASSERT_NE(Formats, nullptr);
    // The element property of an array is an object of its own, and its name is made from its
    // class with a number.
    EXPECT_EQ(Formats->ElementProperty->GetFName(), FName(u"StrProperty0"));
    EXPECT_TRUE(Formats->ElementProperty->IsA(UStrProperty::StaticClass()));
    for (const char16_t* Name : {u"Description", u"InContextCommand", u"OutOfContextCommand", u"Formats"})
        EXPECT_NE(FindNamedProperty(Factory, Name), nullptr);

    // The stream form of the formats list.
    UObjectExporterT3D* Made = Make<UObjectExporterT3D>(u"Streamed");
    Made->ExportedClass = UTextSample::StaticClass();
    // The new object starts with the one default format, so this entry lands at index 1, which is
    // checked after reading.
    Made->Formats.AddItem(FString(u"Extra"));
    TArray<uint8_t> Bytes;
    {
        FTestStream Writer(Bytes, false);
        Made->SerializeContents(Writer);
    }
    UObjectExporterT3D* Read = Make<UObjectExporterT3D>(u"Read");
    // Works on the same byte array as the writer but starts at position 0 with a clear error
    // state.
    FTestStream Reader(Bytes, true);
    Read->SerializeContents(Reader);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Read->ExportedClass, UTextSample::StaticClass());
    ASSERT_EQ(Read->Formats.Num(), 2);
    EXPECT_TRUE(Read->Formats[1] == u"Extra");
}

TEST_F(ObjectTextTest, ExporterLookupPrefersTheNearestClass)
{
    UTextSample* Sample = Make<UTextSample>(u"Looked");
    UTextActor* Actor = Make<UTextActor>(u"Actor");
    // Expected is the class of the exporter that the lookup should return; null means that no
    // exporter fits.
    struct FCase
    {
        UObject* Object;
        const char16_t* Format;
        UClass* Expected;
    };
    const FCase Cases[] = {
        {Sample, u"T3D", UObjectExporterT3D::StaticClass()},
        {Sample, u"t3d", UObjectExporterT3D::StaticClass()},
        {Sample, u"XYZ", nullptr},
        {Actor, u"T3D", UTextActorExporter::StaticClass()}, // the exporter of the nearer class
        {Actor, u"XYZ", UTextActorExporter::StaticClass()}, // "*" matches any format
        {nullptr, u"T3D", nullptr},
    };
    for (const FCase& Case : Cases)
    {
        // Each successful lookup makes a new exporter in the transient package.
        UExporter* Exporter = LookupExporterClass(Case.Object, Case.Format);
        EXPECT_EQ(Exporter ? Exporter->GetClass() : nullptr, Case.Expected);
        if (!Exporter)
            continue;
        EXPECT_EQ(Exporter->GetOuter(), GetTransientPackage());
        EXPECT_EQ(Exporter->GetFName(), FName(NAME_DynamicObject));
        EXPECT_TRUE(Exporter->IsTextExporter());
        EXPECT_NE(Exporter->ExportedClass, nullptr);
        // The caller owns what the lookup returned. Left alone, one exporter would stay behind for
        // each case.
        delete Exporter;
    }
    FStringLogOutput Out;
    EXPECT_EQ(ExportObjectAsText(Actor, u"T3D", Out, &Feedback), 1);
    // The actor's own exporter writes this single line, so no "Begin Object" block appears. That
    // shows that the nearer exporter was used and not only found.
    EXPECT_TRUE(Out.Collected == u"Actor Actor\r\n");
    // No exporter knows the format, and 0 tells the caller so.
    EXPECT_EQ(ExportObjectAsText(Sample, u"XYZ", Out, &Feedback), 0);
}

TEST_F(ObjectTextTest, BlocksWriteOnlyWhatDiffersWithTheirIndentation)
{
    UTextSample* Sample = Make<UTextSample>(u"Fmt");
    UObjectExporterT3D* Exporter = Make<UObjectExporterT3D>(u"Writer");
    FStringLogOutput Plain;
    // A fresh object equals its class defaults, so nothing is left between the first and the last
    // line.
    EXPECT_EQ(Exporter->ExportText(Sample, u"T3D", Plain, &Feedback), 1);
    EXPECT_EQ(Lines(Plain.Collected),
              (std::vector<std::u16string>{u"Begin Object Class=TextSample Name=Fmt", u"End Object"}));

    Sample->Count = 9;
    Sample->Static[0] = 5; // element 1 keeps its default
    // The quotes inside the value must not end the quoted text, so each is written as \22, the
    // hexadecimal code of the character.
    Sample->Label = u"say \"hi\"";
    // Shifts the whole block: the first and last line get 2 blanks, and the property lines get 6,
    // four more than the block around them.
    Exporter->IndentCount = 2;
    FStringLogOutput Out;
    Exporter->ExportText(Sample, u"T3D", Out, &Feedback);
    const std::vector<std::u16string> Got = Lines(Out.Collected);
    ASSERT_EQ(Got.size(), 5u);
    EXPECT_EQ(Got.front(), u"  Begin Object Class=TextSample Name=Fmt");
    EXPECT_EQ(Got.back(), u"  End Object");
    // A set, because only the content of the lines matters here and not the order in which the
    // properties are visited.
    const std::set<std::u16string> Properties(Got.begin() + 1, Got.end() - 1);
    EXPECT_EQ(Properties,
              (std::set<std::u16string>{u"      Count=9", u"      Static(0)=5", u"      Label=\"say \\22hi\\22\""}));

    // Without defaults of a class derived from the struct, every value is written.
    FStringLogOutput All;
    ExportObjectPropertyText(All, UTextSample::StaticClass(), reinterpret_cast<uint8_t*>(Sample), 0,
                             UTextActor::StaticClass(), UTextActor::StaticClass()->GetDefaults(), 0);
    const std::vector<std::u16string> AllLines = Lines(All.Collected);
    // Ratio and Numbers were never changed on this object. They show up only because there are no
    // fitting defaults to leave them out against.
    EXPECT_NE(std::find(AllLines.begin(), AllLines.end(), u" Ratio=0.250000"), AllLines.end());
    EXPECT_NE(std::find(AllLines.begin(), AllLines.end(), u" Numbers(1)=20"), AllLines.end());
    // Editable-only writes only editable properties.
    FStringLogOutput Editable;
    ExportObjectPropertyText(Editable, UTextSample::StaticClass(), reinterpret_cast<uint8_t*>(Sample), 1, nullptr,
                             nullptr, 1);
    // Label and Static(0) hold values too but are not editable, so only Count comes out. An
    // indentation of 1 gives two blanks here.
    EXPECT_EQ(Lines(Editable.Collected), (std::vector<std::u16string>{u"  Count=9"}));
}

TEST_F(ObjectTextTest, SubObjectsAreWrittenOnceInNestedBlocks)
{
    UTextSample* Sample = Make<UTextSample>(u"Owner");
    UTextPart* First = Make<UTextPart>(u"First");
    UTextPart* Second = Make<UTextPart>(u"Second");
    First->Value = 1;
    // Makes Second reachable in two ways, through First and through Parts. It must appear at the
    // first meeting only.
    First->Back = Second; // owned: written inside First's block
    Second->Value = 2;
    // Following this reference without a check would write Owner again inside its own block and
    // never finish.
    Second->Back = Sample; // a cycle back to the object being written
    Sample->Part = First;
    Sample->Parts.AddItem(First);
    Sample->Parts.AddItem(Second);

    FStringLogOutput Out;
    ASSERT_EQ(ExportObjectAsText(Sample, u"T3D", Out, &Feedback), 1);
    // One block each for Owner, First and Second, although five references lead from one to
    // another.
    EXPECT_EQ(Count(Out.Collected, u"Begin Object"), 3u);
    EXPECT_EQ(Count(Out.Collected, u"End Object"), 3u);
    EXPECT_EQ(Count(Out.Collected, u"Name=First"), 1u);
    EXPECT_EQ(Count(Out.Collected, u"Name=Second"), 1u);
    const std::vector<std::u16string> Got = Lines(Out.Collected);
    // Nested blocks sit one blank deeper than the property lines around them.
    EXPECT_NE(std::find(Got.begin(), Got.end(), u"    Begin Object Class=TextPart Name=First"), Got.end());
    EXPECT_NE(std::find(Got.begin(), Got.end(), u"        Begin Object Class=TextPart Name=Second"), Got.end());
    // Second's header has 8 blanks and its property lines have four more, which makes 12.
    EXPECT_NE(std::find(Got.begin(), Got.end(), std::u16string(12, u' ') + u"Value=2"), Got.end());
    // A sub-object's block comes before the line that names it.
    const std::u16string All = Out.Collected.CharsOrEmpty();
    // With this order a reader going from top to bottom has already made the object when it
    // reaches the line that refers to it.
    EXPECT_LT(All.find(u"Name=First"), All.find(u" Part="));
    EXPECT_TRUE(First->HasAnyFlags(OF_TextExported));

    // Without an exporter the sub-object is reported and still marked.
    UObjectExporterT3D* Defaults =
        static_cast<UObjectExporterT3D*>(UObjectExporterT3D::StaticClass()->GetDefaultObject());
    UObjectExporterT3D* Writer = Make<UObjectExporterT3D>(u"Writer");
    // Must come before the defaults are emptied. Writer keeps the T3D format for itself, while the
    // lookup for the sub-objects no longer finds an exporter for it.
    Writer->TakeSettingsFromDefaults();
    Defaults->Formats.Empty();
    // The marks of the first export are still set, and marked objects count as written. Without
    // this loop the second export would pass over the parts and report nothing.
    for (FAllObjectsIterator It; It; ++It)
        It->ClearFlags(OF_TextExported);
    FStringLogOutput Missing;
    Writer->ExportText(Sample, u"T3D", Missing, &Feedback);
    // The default object is shared by later lookups, so the format is put back as soon as the
    // export is done.
    Defaults->Formats.AddItem(FString(u"T3D"));
    // The message lands in the exported text. Part and Parts(0) both name First, but the mark set
    // at the first meeting keeps the message from coming twice.
    EXPECT_EQ(Count(Missing.Collected, u"No T3D exporter found for TextPart TextPkg.First"), 1u);
    EXPECT_EQ(Count(Missing.Collected, u"Begin Object"), 1u);
    EXPECT_TRUE(First->HasAnyFlags(OF_TextExported));
}

TEST_F(ObjectTextTest, ObjectsReadBackFromTheirText)
{
    // These objects stay in a package that is not exported or renamed. References to them travel
    // as paths and must lead back to the very same objects.
    UPackage* Other = FindOrMakePackage(nullptr, FName(u"OtherPkg"));
    UTextSample* Pinger = Make<UTextSample>(u"Pinger", Other);
    UTextPart* Outside = Make<UTextPart>(u"Outside", Other);

    UTextSample* Source = Make<UTextSample>(u"Source");
    UTextPart* First = Make<UTextPart>(u"First");
    UTextPart* Second = Make<UTextPart>(u"Second");
    First->Value = 1;
    First->Text = u"one, \"1\"";
    First->Back = Second;
    Second->Value = 2;
    Second->Back = Source;
    Source->Mode = 1;
    Source->Raw = 255;
    Source->Count = -7;
    Source->BoolWord = 2;
    // With six decimals, as in 0.250000, this would be written as zero. It checks that small
    // values keep their digits.
    Source->Ratio = 1e-7f;
    // Has no short decimal form, so the text must carry enough digits to give the same value back.
    Source->Precise = 1.0 / 3.0;
    Source->Tag = FName(u"odd name");
    // Puts a line break, a backslash, quotes and characters outside ASCII into one value, each of
    // which could break a line-based text form.
    Source->Label = u"line\nbreak \\ and \"quotes\" \u00e9\u4e2d";
    Source->Target = Outside;
    Source->Kind = UTextSample::StaticClass();
    Source->OnPing.Object = Pinger;
    Source->OnPing.FunctionName = FName(u"Ping");
    // An empty list differs from the defaults and must leave a trace in the text; without it the
    // copy would keep the two default numbers.
    Source->Numbers.Empty(); // the defaults hold two numbers
    Source->Words.AddItem(FString(u"a \"quoted\" word"));
    Source->Words.AddItem(FString(u""));
    Source->Names.AddItem(FName(u"NameOne"));
    Source->Points.AddZeroed(2);
    Source->Points[0].Note = u"Default note";
    Source->Points[1].X = 3;
    Source->Points[1].Values.AddItem(4);
    Source->Where.Pair[0] = 6;
    Source->Where.Inner.W = u"deep";
    Source->Where.Ref = Outside;
    Source->Fixed[1] = 8;
    Source->Static[1] = 0; // the default is 4
    Source->Part = First;
    Source->Parts.AddItem(First);
    Source->Parts.AddItem(Second);
    // A null at the end could easily be lost; the copy must still have three elements.
    Source->Parts.AddItem(nullptr);
    Source->FixedPoints[1].Tag = FName(u"FixedTag");

    FStringLogOutput Out;
    ASSERT_EQ(ExportObjectAsText(Source, u"T3D", Out, &Feedback), 1);

    // Read into a fresh package of the same name: the old one moves aside so
    // that references by path find the new objects.
    ASSERT_TRUE(Package->Rename(FName(u"OldTextPkg")));
    UPackage* Fresh = FindOrMakePackage(nullptr, FName(u"TextPkg"));
    // Drops earlier messages, so that the check for an empty list below speaks of the import
    // alone.
    Feedback.Messages.clear();
    UObject* Created = nullptr;
    // Points into Out.Collected, which must stay unchanged while Text and End are in use.
    const char16_t* Text = Out.Collected.CharsOrEmpty();
    const char16_t* End = ImportObjectText(Text, Fresh, 0, &Feedback, Created);
    ASSERT_NE(End, nullptr);
    // The returned pointer stands where reading stopped. A zero there means that the whole text
    // was used.
    EXPECT_EQ(*End, 0);
    EXPECT_TRUE(Feedback.Messages.empty())
        << std::string(Feedback.Messages[0].Text.begin(), Feedback.Messages[0].Text.end());
    UTextSample* Copy = Cast<UTextSample>(Created);
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->GetOuter(), Fresh);
    EXPECT_EQ(Copy->GetFName(), FName(u"Source"));

    // Walks the properties of the class, so a property added to it later is compared without a
    // change here. Part and Parts are left out because they must point to new objects and not to
    // the old ones; they are checked below.
    for (TFieldIterator<UProperty> It(UTextSample::StaticClass()); It; ++It)
    {
        if (It->GetFName() == FName(u"Part") || It->GetFName() == FName(u"Parts"))
            continue;
        // Fixed arrays are compared element by element; a single value is the case with one
        // element.
        for (int32_t I = 0; I < It->ElementCount; ++I)
            EXPECT_TRUE(It->IdenticalValues(It->ElementIn(reinterpret_cast<uint8_t*>(Copy), I),
                                            It->ElementIn(reinterpret_cast<uint8_t*>(Source), I)))
                << std::string(It->GetName(), It->GetName() + std::char_traits<char16_t>::length(It->GetName()));
    }
    EXPECT_EQ(std::u16string(Copy->Label.CharsOrEmpty()), std::u16string(Source->Label.CharsOrEmpty()));
    EXPECT_EQ(Copy->OnPing.Object, Pinger);
    EXPECT_EQ(Copy->Numbers.Num(), 0);

    // The sub-objects were made again in the fresh package and linked up.
    UTextPart* NewFirst = Cast<UTextPart>(Copy->Part);
    ASSERT_NE(NewFirst, nullptr);
    // The old First still lives in the renamed package. Getting it here would mean that the
    // reference went to the old object.
    EXPECT_NE(NewFirst, First);
    EXPECT_EQ(NewFirst->GetOuter(), Fresh);
    EXPECT_EQ(NewFirst->Value, 1);
    EXPECT_TRUE(NewFirst->Text == First->Text.CharsOrEmpty());
    UTextPart* NewSecond = Cast<UTextPart>(NewFirst->Back);
    ASSERT_NE(NewSecond, nullptr);
    EXPECT_EQ(NewSecond->GetFName(), FName(u"Second"));
    // Second's block stands inside that of its owner, so this reference is read while the owner is
    // still being filled. The owner must therefore exist before its property lines are read.
    EXPECT_EQ(NewSecond->Back, Copy);
    ASSERT_EQ(Copy->Parts.Num(), 3);
    EXPECT_EQ(Copy->Parts[0], NewFirst);
    EXPECT_EQ(Copy->Parts[1], NewSecond);
    EXPECT_EQ(Copy->Parts[2], nullptr);

    // Exporting the copy gives the same text but for nothing.
    FStringLogOutput Again;
    ExportObjectAsText(Copy, u"T3D", Again, &Feedback);
    // The copy sits in a package of the same name, so the paths match too and the whole text can
    // be compared.
    EXPECT_TRUE(Again.Collected == Out.Collected);
}

TEST_F(ObjectTextTest, MalformedBlocksAreReportedAndNeverOverrun)
{
    // Message has to occur within one of the reported messages. Succeeds tells whether an object
    // is returned all the same, so a case can succeed and still report something.
    struct FCase
    {
        std::u16string Text;
        bool Succeeds;
        const char16_t* Message;
    };
    // Two kinds of faults are told apart. A missing or unknown block header, in a nested block
    // too, or a missing end makes the import fail. A bad property line is only reported, and the
    // object still comes back.
    const FCase Cases[] = {
        {u"", false, u"ImportObjectText: No Begin Object in: "},
        {u"\r\n  \r\n", false, u"ImportObjectText: No Begin Object in: "},
        {u"Hello there\r\n", false, u"ImportObjectText: Expected Begin Object in: Hello there"},
        {u"Begin Object Class=NoSuchClass Name=A\r\nEnd Object\r\n", false, u"ImportObjectText: Unknown class in: "},
        {u"Begin Object Name=A\r\nEnd Object\r\n", false, u"ImportObjectText: Unknown class in: "},
        {u"Begin Object Class=TextSample Name=A\r\n Count=5\r\n", false,
         u"ImportObjectText: Missing End Object for TextSample TextPkg.A"},
        {u"Begin Object Class=TextSample Name=A\r\n Bogus=1\r\nEnd Object", true,
         u"ImportObjectText: Unknown property Bogus in TextSample"},
        {u"Begin Object Class=TextSample Name=A\r\n Count\r\nEnd Object", true,
         u"ImportObjectText: Missing '=' in: Count"},
        {u"Begin Object Class=TextSample Name=A\n Numbers(99999999)=1\nEnd Object", true,
         u"ImportObjectText: Array index out of bounds in: Numbers(99999999)=1"},
        {u"Begin Object Class=TextSample Name=A\n Numbers(99999999999999999999)=1\nEnd Object", true,
         u"ImportObjectText: Array index out of bounds in: Numbers(99999999999999999999)=1"},
        {u"Begin Object Class=TextSample Name=A\n Static(2)=1\nEnd Object", true,
         u"ImportObjectText: Array index out of bounds in: Static(2)=1"},
        {u"Begin Object Class=TextSample Name=A\n Static(x)=1\nEnd Object", true,
         u"ImportObjectText: Bad index in: Static(x)=1"},
        {u"Begin Object Class=TextSample Name=A\n Label=\"open\nEnd Object", true,
         u"ImportObjectText: Bad value for Label in: Label=\"open"},
        {u"Begin Object Class=TextSample Name=A\n Where=(X=1\nEnd Object", true,
         u"ImportObjectText: Bad value for Where in: Where=(X=1"},
        {u"Begin Object Class=TextSample Name=A\n Part=TextPart'Nowhere.None1'\nEnd Object", true,
         u"ImportObjectText: Bad value for Part in: Part=TextPart'Nowhere.None1'"},
        {u"Begin Object Class=TextSample Name=A\n Begin Object Class=Nope Name=B\n End Object\nEnd Object", false,
         u"ImportObjectText: Unknown class in:  Begin Object Class=Nope Name=B"},
    };
    for (const FCase& Case : Cases)
    {
        Feedback.Messages.clear();
        // The buffer holds exactly the text and its zero. A read past the end then leaves the
        // allocation, where a memory checker can see it, instead of landing in spare room.
        std::unique_ptr<char16_t[]> Copy(new char16_t[Case.Text.size() + 1]);
        std::copy(Case.Text.begin(), Case.Text.end(), Copy.get());
        Copy[Case.Text.size()] = 0;
        UObject* Created = nullptr;
        const char16_t* End = ImportObjectText(Copy.get(), Package, 0, &Feedback, Created);
        // Only names the case when a check fails. The texts are plain ASCII, so narrowing the
        // characters loses nothing.
        const std::string Where(Case.Text.begin(), Case.Text.end());
        EXPECT_EQ(End != nullptr, Case.Succeeds) << Where;
        if (End)
        {
            // On success the reader must stop at the closing zero, also where no line end follows
            // "End Object".
            EXPECT_EQ(End, Copy.get() + Case.Text.size()) << Where;
            EXPECT_NE(Created, nullptr);
        }
        EXPECT_TRUE(Feedback.Contains(Case.Message)) << Where;
    }
    // Lines after a bad one are still read; a huge index allocates nothing.
    UObject* Created = nullptr;
    EXPECT_NE(ImportObjectText(u"Begin Object Class=TextSample Name=B\n Numbers(70000)=1\n Bogus=2\n Count=12\n"
                               u" Numbers(1)=5\nEnd Object\n",
                               Package, 0, &Feedback, Created),
              nullptr);
    UTextSample* Sample = Cast<UTextSample>(Created);
    ASSERT_NE(Sample, nullptr);
    // Count comes after two bad lines, so the value 12 shows that reading went on.
    EXPECT_EQ(Sample->Count, 12);
    ASSERT_EQ(Sample->Numbers.Num(), 2); // the text replaced the defaults' numbers
    // Numbers(1)=5 is the only accepted line for this list. It makes the list two long and leaves
    // element 0 at zero, and the refused index 70000 has added nothing.
    EXPECT_EQ(Sample->Numbers[0], 0);
    EXPECT_EQ(Sample->Numbers[1], 5);

    // Blocks nested too deeply stop the reader instead of the stack.
    std::u16string Deep;
    // Opens 100 blocks and closes none. The message checked below shows that the reader stopped
    // because of the depth and not at the end of the text.
    for (int32_t I = 0; I < 100; ++I)
        Deep += u"Begin Object Class=TextPart Name=Deep" + std::u16string(FString::FromInt(I).CharsOrEmpty()) + u"\n";
    EXPECT_EQ(ImportObjectText(Deep.c_str(), Package, 0, &Feedback, Created), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"ImportObjectText: Blocks nested too deeply in: "));
}

TEST_F(ObjectTextTest, FactoriesAreTriedByPriority)
{
    FScopedTempFolder Folder("mg_objtext_");
    FPosixTestFileService Files;
    FFileService* SavedFiles = GFileService;
    GFileService = &Files;
    {
        // Each stream is a temporary that closes at the end of its statement, so the content is on
        // disk before the import reads it.
        std::ofstream(Folder.GetPath() / "Thing.t3d") << "Begin Object Class=TextSample Name=FromFile\r\n Count=41\r\n"
                                                         "End Object\r\n";
        std::ofstream(Folder.GetPath() / "Data.bin") << "raw bytes";
        std::filesystem::create_directory(Folder.GetPath() / "sub");
        std::ofstream(Folder.GetPath() / "sub" / "Page.htm") << "<html/>";
    }
    // Reads the log anew at each call and keeps the order of the calls, so it shows which
    // factories were tried and when.
    auto Names = []
    {
        std::vector<std::u16string> Result;
        for (const FFactoryCall& Call : FactoryLog())
            Result.push_back(Call.Factory);
        return Result;
    };

    // A file: every factory that reads files, lowest priority first.
    UObject* FromFile = ImportObjectFromFile(nullptr, UTextSample::StaticClass(), Package, FName(u"Ignored"), 0,
                                             u"Thing.t3d", nullptr, u"Description=hello", &Feedback);
    ASSERT_NE(Cast<UTextSample>(FromFile), nullptr);
    // The name comes from the text of the file; the name passed to the call gives way to it.
    EXPECT_EQ(FromFile->GetFName(), FName(u"FromFile"));
    EXPECT_EQ(static_cast<UTextSample*>(FromFile)->Count, 41);
    // TextBytesFactory was asked first but delivered no object, so the search went on to
    // TextT3DFactory.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"TextBytesFactory", u"TextT3DFactory"}));
    for (const FFactoryCall& Call : FactoryLog())
    {
        // The type is the file's extension without the dot. Each factory asked also gets the
        // Description from the parameter text and a zero behind the data.
        EXPECT_EQ(Call.FileType, u"t3d");
        EXPECT_TRUE(Call.ZeroAtEnd);
        EXPECT_EQ(Call.Description, u"hello");
        EXPECT_EQ(Call.Text.substr(0, 12), u"Begin Object");
    }
    // The candidates made for the call are gone again.
    for (TObjectIterator<UFactory> It; It; ++It)
        ADD_FAILURE() << "factory left behind";

    // No file: only factories that create new objects.
    FactoryLog().clear();
    // The empty file name is what selects this path. There is no text to supply a name, so the one
    // passed in is used.
    UObject* New = ImportObjectFromFile(nullptr, UTextSample::StaticClass(), Package, FName(u"Fresh"), 0, u"", nullptr,
                                        nullptr, &Feedback);
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(New->GetFName(), FName(u"Fresh"));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"TextNewFactory"}));

    // Bytes, with a zero after them.
    FactoryLog().clear();
    UTextSample* FromBytes = Cast<UTextSample>(ImportObjectFromFile(
        nullptr, UTextSample::StaticClass(), Package, FName(u"Bytes"), 0, u"Data.bin", nullptr, nullptr, &Feedback));
    ASSERT_NE(FromBytes, nullptr);
    EXPECT_TRUE(FromBytes->Label == u"raw bytes");
    // The first factory takes these bytes, so the search ends and the second one is not asked.
    ASSERT_EQ(FactoryLog().size(), 1u);
    EXPECT_TRUE(FactoryLog()[0].ZeroAtEnd);

    // An HTM file gets its folder instead of the text end.
    FactoryLog().clear();
    EXPECT_EQ(ImportObjectFromFile(nullptr, UTextSample::StaticClass(), Package, FName(u"Page"), 0, u"sub/Page.htm",
                                   nullptr, nullptr, &Feedback),
              nullptr);
    // Both factories that read files are asked and neither makes an object, which is why the call
    // returns null. The second one was given "sub", the folder part of sub/Page.htm.
    ASSERT_EQ(FactoryLog().size(), 2u);
    EXPECT_EQ(FactoryLog()[1].Text, u"sub");

    // Nothing applies: the file is reported.
    Feedback.Messages.clear();
    EXPECT_EQ(ImportObjectFromFile(nullptr, UTextSample::StaticClass(), Package, FName(u"None1"), 0, u"Missing.t3d",
                                   nullptr, nullptr, &Feedback),
              nullptr);
    EXPECT_TRUE(Feedback.Contains(u"Can't find file 'Missing.t3d' for import"));
    // The file exists, but without a class to make there is no factory to choose.
    EXPECT_EQ(
        ImportObjectFromFile(nullptr, nullptr, Package, FName(u"None2"), 0, u"Thing.t3d", nullptr, nullptr, &Feedback),
        nullptr);
    // The file exists here as well, but no factory that reads files makes this class.
    EXPECT_EQ(ImportObjectFromFile(nullptr, UTextActor::StaticClass(), Package, FName(u"None3"), 0, u"Thing.t3d",
                                   nullptr, nullptr, &Feedback),
              nullptr);

    // A factory with a negative priority is never chosen, but works when named.
    FactoryLog().clear();
    UFactory* Hidden = Make<UTextHiddenFactory>(u"Hidden");
    // Fills the new factory from its class defaults; the priority of -1 checked next is among
    // these settings.
    Hidden->TakeSettingsFromDefaults();
    EXPECT_EQ(Hidden->Priority, -1);
    UObject* ByHidden = ImportObjectFromFile(nullptr, UTextSample::StaticClass(), Package, FName(u"ByHidden"), 0,
                                             u"Data.bin", Hidden, nullptr, &Feedback);
    ASSERT_NE(ByHidden, nullptr);
    // Passing the factory in skips the choice by priority, so it is the only one called, although
    // others could read the same file.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"TextHiddenFactory"}));
    EXPECT_TRUE(UObject::IsValidObject(Hidden)); // a factory passed in is not destroyed

    GFileService = SavedFiles;
}
