// The object console commands: which lines they recognise, the texts they
// print, the dumps they write, and what SET, MARK, GARBAGE, REFS and
// DEPENDENCIES change or find.

#include "PackageTestSupport.h"

#include "core/CommandParse.h"
#include "core/LogEvents.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/packages/PackageSave.h"
#include "object/startup/ObjectCommands.h"
#include "object/text/ObjectUtilities.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/TextFormat.h"

#include <string>
#include <vector>

namespace
{
// Every line written to it, with its event.
class FLineRecorder final : public FLogOutput
{
public:
    // Only the text is kept and the prefix is dropped. No event is added, so Lines and Events have
    // matching positions only when all lines came through WriteEvent.
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName Event) override
    {
        Lines.push_back(Text);
        Events.push_back(Event.GetIndex());
    }
    // Compares whole lines, so column widths and padding count too.
    bool Has(const std::u16string& Line) const
    {
        for (const std::u16string& Written : Lines)
            if (Written == Line)
                return true;
        return false;
    }
    std::vector<std::u16string> Lines;
    std::vector<int32_t> Events;
};

// Builds expected texts with the platform's own formatter, so that 16-bit strings, widths and
// padding are treated as that formatter treats them. Expected lines must fit into the 1024
// characters of the buffer.
std::u16string Format(const char16_t* Format, ...)
{
    char16_t Buffer[1024];
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Buffer, 1024, Format, Args);
    va_end(Args);
    return Buffer;
}

// Turns 16-bit text into UTF-8 for failure messages, for parsing numbers and for comparison with
// the dump files, which are read as bytes.
std::string U8(const std::u16string& Text)
{
    return plat::ToUtf8(Text);
}

class ObjectCommandsTest : public PackageTest
{
protected:
    // Parameters name objects by path, as core start-up arranges it.
    void SetUp() override
    {
        PackageTest::SetUp();
        // Set after the base set-up and cleared before the base tear-down, so the hook exists only
        // while the fixture's objects do. Without it, parameters such as CLASS= or PACKAGE= would
        // have nothing to resolve their names.
        GFindObjectByPath = [](UClass* Class, UObject* Outer, const char16_t* Path)
        { return UObject::FindObjectByPath(Class, Outer, Path, false); };
    }
    void TearDown() override
    {
        GFindObjectByPath = nullptr;
        PackageTest::TearDown();
    }
    // Clears the recorder first, so checks after a call see the output of that one command. The
    // result says whether the line was recognised, not whether the command found anything to do.
    bool Run(const char16_t* Command)
    {
        Out.Lines.clear();
        Out.Events.clear();
        return ExecObjectCommand(Command, Out);
    }
    // A dump file as text, or "<none>".
    std::string File(const char16_t* Name)
    {
        // Checks for the file before reading it, so a dump that was not written shows up as
        // readable text in a failed comparison.
        if (!Files.Exists(Name))
            return "<none>";
        const std::vector<uint8_t>& Bytes = Files.Bytes(Name);
        return std::string(Bytes.begin(), Bytes.end());
    }
    static std::vector<std::string> SplitLines(const std::string& Text)
    {
        std::vector<std::string> Lines;
        size_t Start = 0;
        for (size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
            Lines.push_back(Text.substr(Start, End - Start));
        EXPECT_EQ(Start, Text.size()) << "every line ends with CR LF";
        return Lines;
    }
    // Without a class every object is counted; with one, only what the iterator yields for that
    // class.
    static int32_t CountObjects(UClass* Class = nullptr)
    {
        int32_t Count = 0;
        for (FObjectIterator It(Class); It; ++It)
            ++Count;
        return Count;
    }
    // The cast is unchecked, so Class must be UTestObject or a class derived from it.
    UTestObject* MakeTestObject(UClass* Class, UObject* Outer, const char16_t* Name)
    {
        return static_cast<UTestObject*>(UObject::MakeObject(Class, Outer, FName(Name), OF_Public));
    }

    FLineRecorder Out;
};

// A command counts only as a complete word: OBJECTS and MEMORY are refused although they begin
// with OBJ and MEM. Case and leading spaces make no difference.
TEST_F(ObjectCommandsTest, CommandsAreRecognisedByTheirWholeWord)
{
    struct FCase
    {
        const char16_t* Command;
        bool Handled;
    };
    // "GET Nothing Here" is handled although it names nothing that exists, while OBJ alone or with
    // an unknown second word is left for others to try.
    const FCase Cases[] = {
        {u"MEM", true},
        {u"  mem", true},
        {u"DUMPNATIVES", true},
        {u"GTIME", true},
        {u"HASHOBJECTINFO", true},
        {u"HASHOBJECTINFO VERBOSE", true},
        {u"OBJ MARKCHECK", true},
        {u"obj classes size", true},
        {u"OBJ CLASSES", true},
        {u"GET TestObject IntValue", true},
        {u"GET Nothing Here", true},
        {u"OBJ", false},
        {u"OBJ NOSUCH", false},
        {u"OBJECTS", false},
        {u"MEMORY", false},
        {u"OBJ LISTING", false},
        {u"", false},
        {u"FOO BAR", false},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Run(Case.Command), Case.Handled) << U8(Case.Command);
        // Nothing in this table may print, whether handled or not; a refused line must not leave a
        // message either.
        EXPECT_TRUE(Out.Lines.empty()) << U8(Case.Command);
    }
    EXPECT_FALSE(ExecObjectCommand(nullptr, Out));
    // "OBJ LISTING" would have written this file if it had been taken for LIST.
    EXPECT_FALSE(Files.Exists(u"ObjList.log"));
}

TEST_F(ObjectCommandsTest, HashPrintsTheNameTableStatistics)
{
    ASSERT_TRUE(Run(u"OBJ HASH"));
    ASSERT_EQ(Out.Lines.size(), 1u);
    EXPECT_EQ(Out.Lines[0], std::u16string(FormatNameHashStats().CharsOrEmpty()));
    // The first check compares with the same function the command may draw on; this one fixes the
    // start of the text independently.
    EXPECT_EQ(Out.Lines[0].rfind(u"Hash: ", 0), 0u);
}

TEST_F(ObjectCommandsTest, LinkersListsEveryLoadLinkerWithItsTables)
{
    // Run before any package is loaded, so only the heading may appear.
    ASSERT_TRUE(Run(u"OBJ LINKERS"));
    EXPECT_EQ(Out.Lines, std::vector<std::u16string>{u"Linkers:"});

    BuildPackageA();
    ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
    // The package is saved and then purged, so the load below has to build its objects from the
    // file and leaves a load linker to list.
    PurgePackage(u"PkgA");
    ASSERT_NE(LoadPackageFile(nullptr, u"PkgA.u", 0), nullptr);
    ULinkerLoad* Linker = ULinkerLoad::FindForRoot(Find(u"PkgA"));
    ASSERT_NE(Linker, nullptr);

    int32_t NameTextBytes = 0;
    for (const FName& Name : Linker->NameMap)
        if (!Name.IsNone())
            NameTextBytes += 14 + 2 * int32_t(std::u16string(Name.GetText()).size());
    const int32_t Names = Linker->NameMap.Num();
    const int32_t Imports = Linker->ImportMap.Num();
    const int32_t Exports = Linker->ExportMap.Num();
    // Guards against an empty linker, for which the comparison below would pass with nothing but
    // zeros.
    ASSERT_GT(Names, 0);
    ASSERT_GT(Exports, 0);
    ASSERT_TRUE(Run(u"OBJ LINKERS"));
    ASSERT_EQ(Out.Lines.size(), 2u);
    EXPECT_EQ(Out.Lines[0], u"Linkers:");
    EXPECT_EQ(Out.Lines[1],
              Format(u"PkgA.u (Package PkgA): Names=%i (%iK/%iK) Imports=%i (%iK) Exports=%i (%iK) Gen=1 Lazy=0", Names,
                     Names * int32_t(sizeof(FName)) / 1024, NameTextBytes / 1024, Imports,
                     Imports * int32_t(sizeof(FImportEntry)) / 1024, Exports,
                     Exports * int32_t(sizeof(FExportEntry)) / 1024));
}

TEST_F(ObjectCommandsTest, ListWithoutFiltersPrintsTheClassTableAndTheTotal)
{
    BuildPackageA();
    const int32_t Total = CountObjects();
    ASSERT_TRUE(Run(u"OBJ LIST"));

    // Three heading lines, an empty line and the total make five, the least that the fixed
    // positions below rely on.
    ASSERT_GE(Out.Lines.size(), 5u);
    EXPECT_EQ(Out.Lines[0], u"Objects:");
    EXPECT_EQ(Out.Lines[1], u"");
    EXPECT_EQ(Out.Lines[2], Format(u" %30s % 6s % 10s  % 10s ", u"Class", u"Count", u"NumBytes", u"MaxBytes"));
    EXPECT_EQ(Out.Lines[Out.Lines.size() - 2], u"");
    const std::u16string& TotalLine = Out.Lines.back();
    EXPECT_EQ(TotalLine.rfind(Format(u"%i Objects (", Total), 0), 0u) << U8(TotalLine);
    // One line per class: the counts add up to the total.
    int32_t Counted = 0;
    // Class rows start after the three heading lines and stop before the empty line and the total.
    // With ten lines, those are rows 3 to 7.
    for (size_t I = 3; I + 2 < Out.Lines.size(); ++I)
    {
        const std::u16string& Line = Out.Lines[I];
        // A row is 62 characters wide. The count starts at 32, after one space, 30 characters of
        // name and another space. The assertion comes first because substr throws when its start
        // lies past the end of the line.
        ASSERT_EQ(Line.size(), 1u + 30 + 1 + 6 + 1 + 10 + 2 + 10 + 1) << U8(Line);
        Counted += std::stoi(U8(Line.substr(32, 6)));
    }
    EXPECT_EQ(Counted, Total);
    // Zero K is expected in both columns, so all objects of this class together must stay below
    // one full K.
    EXPECT_TRUE(Out.Has(
        Format(u" %30s % 6i % 10iK % 10iK", u"TestSubObject", CountObjects(UTestSubObject::StaticClass()), 0, 0)));

    // The file has the same tables with CR LF line ends.
    const std::vector<std::string> Lines = SplitLines(File(u"ObjList.log"));
    ASSERT_GE(Lines.size(), 4u);
    EXPECT_EQ(Lines[0], "Objects :");
    EXPECT_EQ(Lines[1], "");
    // The heading in the file differs from the printed one: there is a space before the colon
    // above and no space at the end of this line.
    EXPECT_EQ(Lines[2], U8(Format(u" %30s % 6s % 10s  % 10s", u"Class", u"Count", u"NumBytes", u"MaxBytes")));
    EXPECT_EQ(Lines.size(), Out.Lines.size() - 1); // no empty line after the table in the file
    EXPECT_EQ(Lines.back(), U8(TotalLine));
}

TEST_F(ObjectCommandsTest, FiltersAddTheObjectTableSortedByAllocatedBytes)
{
    BuildPackageA();
    UPackage* Extra = FindOrMakePackage(nullptr, FName(u"Extra"));
    UTestObject* Big = MakeTestObject(UTestObject::StaticClass(), Extra, u"Big");
    ASSERT_NE(Big, nullptr);
    UTestDerived* Derived = static_cast<UTestDerived*>(MakeTestObject(UTestDerived::StaticClass(), Extra, u"Derived"));
    ASSERT_NE(Derived, nullptr);

    // The two filters add up instead of narrowing each other: an object is listed when either one
    // matches.
    ASSERT_TRUE(Run(u"OBJ LIST CLASS=TestObject PACKAGE=Extra"));
    // Objects of the class (derived ones too) and every object of the package.
    int32_t Passing = 0;
    for (FAllObjectsIterator It; It; ++It)
        if (It->IsA(UTestObject::StaticClass()) || It->GetOuter() == Extra)
            ++Passing;
    EXPECT_EQ(Out.Lines[2], Format(u"%60s % 10s % 10s", u"Object", u"NumBytes", u"MaxBytes"));
    std::vector<int32_t> MaxBytes;
    for (size_t I = 3; I < size_t(3 + Passing); ++I)
        MaxBytes.push_back(std::stoi(U8(Out.Lines[I].substr(72))));
    for (size_t I = 1; I < MaxBytes.size(); ++I)
        EXPECT_GE(MaxBytes[I - 1], MaxBytes[I]) << "sorted, largest first";
    // Measures the object again with a counting stream, so the row is compared with the object's
    // real sizes and not with fixed numbers.
    FMemoryCountStream BigBytes(Derived);
    const FString DerivedText(UObject::GetClassAndPath(Derived));
    EXPECT_TRUE(Out.Has(Format(u"%60s % 10i % 10i", DerivedText.CharsOrEmpty(), int32_t(BigBytes.BytesInUse),
                               int32_t(BigBytes.BytesAllocated))));
    EXPECT_EQ(Out.Lines[size_t(3 + Passing)], u"");
    EXPECT_EQ(Out.Lines.back().rfind(Format(u"%i Objects (", Passing), 0), 0u);

    // An INSIDE= filter counts the contents of nested packages.
    ASSERT_TRUE(Run(u"OBJ SUMMARY INSIDE=PkgA"));
    int32_t Inside = 0;
    for (FAllObjectsIterator It; It; ++It)
        if (UObject::IsInside(*It, Find(u"PkgA")))
            ++Inside;
    ASSERT_EQ(Out.Lines.size(), 3u); // the summary prints the total only
    EXPECT_EQ(Out.Lines[0], u"Objects:");
    EXPECT_EQ(Out.Lines[2].rfind(Format(u"%i Objects (", Inside), 0), 0u);

    // A filter that names nothing is no filter.
    ASSERT_TRUE(Run(u"OBJ SUMMARY CLASS=NoSuchClass"));
    // The total equals that of all objects; an unknown class does not lead to an empty list.
    EXPECT_EQ(Out.Lines[2].rfind(Format(u"%i Objects (", CountObjects()), 0), 0u);
}

TEST_F(ObjectCommandsTest, DetailWritesEveryObjectOfEachClassToItsFile)
{
    BuildPackageA();
    ASSERT_TRUE(Run(u"OBJ DETAIL CLASS=TestSubObject"));
    EXPECT_TRUE(Out.Lines.empty());
    const std::vector<std::string> Lines = SplitLines(File(u"ObjDetail.log"));
    const std::string Stars(90, '*');
    const int32_t Count = CountObjects(UTestSubObject::StaticClass());
    // Two heading lines, then a row of stars, the class line and a closing row of stars around the
    // objects. For 2 objects that makes 7 lines.
    ASSERT_EQ(Lines.size(), size_t(2 + 3 + Count));
    EXPECT_EQ(Lines[0], "Details on Objects :");
    EXPECT_EQ(Lines[1], "");
    EXPECT_EQ(Lines[2], Stars);
    EXPECT_EQ(Lines[3], U8(Format(u"Class = %30s - Count = %6i - NumBytes = %10iK - MaxBytes = %10iK", u"TestSubObject",
                                  Count, 0, 0)));
    // Skips the two headings, the first stars and the class line, and drops the closing stars,
    // which leaves exactly the object rows.
    std::vector<std::string> Objects(Lines.begin() + 4, Lines.end() - 1);
    std::vector<std::string> Expected;
    // The vectors are compared in order, so the dump must list the objects in the order of this
    // iterator.
    for (TObjectIterator<UTestSubObject> It; It; ++It)
    {
        FMemoryCountStream Sizes(*It);
        Expected.push_back(
            U8(Format(u" %30s %30s %10.2fK", u"TestSubObject", It->GetName(), double(Sizes.BytesInUse) / 1024.0)));
    }
    EXPECT_EQ(Objects, Expected);
    EXPECT_EQ(Lines.back(), Stars);
}

TEST_F(ObjectCommandsTest, AllWritesEveryObjectWithItsClass)
{
    BuildPackageA();
    ASSERT_TRUE(Run(u"OBJ ALL"));
    EXPECT_TRUE(Out.Lines.empty());
    const std::vector<std::string> Lines = SplitLines(File(u"ObjAll.log"));
    const int32_t Total = CountObjects();
    // Four lines come before the objects and one row of stars follows them.
    ASSERT_EQ(Lines.size(), size_t(Total + 5));
    EXPECT_EQ(Lines[0], "List of all Objects :");
    EXPECT_EQ(Lines[1], "");
    EXPECT_EQ(Lines[2], U8(Format(u"%40s - %80s", u"Class", u"Object")));
    EXPECT_EQ(Lines[3], std::string(90, '*'));
    EXPECT_EQ(Lines.back(), std::string(90, '*'));
    bool Found = false;
    for (const std::string& Line : Lines)
        Found |= Line == U8(Format(u"%40s - %80s", u"TestObject", u"PkgA.First"));
    EXPECT_TRUE(Found);
}

TEST_F(ObjectCommandsTest, ADumpThatCannotBeWrittenStillPrintsToTheDevice)
{
    BuildPackageA();
    // The printed output and the file are separate targets. Refusing the file must neither stop
    // the listing nor make the command count as unrecognised.
    Files.RefuseWrites = true;
    ASSERT_TRUE(Run(u"OBJ LIST"));
    EXPECT_FALSE(Files.Exists(u"ObjList.log"));
    EXPECT_EQ(Out.Lines[0], u"Objects:");
    EXPECT_EQ(Out.Lines.back().rfind(Format(u"%i Objects (", CountObjects()), 0), 0u);
    EXPECT_TRUE(Run(u"OBJ ALL"));
    EXPECT_TRUE(Run(u"OBJ DETAIL"));
    EXPECT_FALSE(Files.Exists(u"ObjAll.log"));
}

TEST_F(ObjectCommandsTest, RefsListsReferencersAndTheShortestWayFromARoot)
{
    UPackage* Refs = FindOrMakePackage(nullptr, FName(u"Refs"));
    UTestObject* Holder = MakeTestObject(UTestObject::StaticClass(), Refs, u"Holder");
    UTestObject* Middle = MakeTestObject(UTestObject::StaticClass(), Refs, u"Middle");
    UTestObject* Target = MakeTestObject(UTestObject::StaticClass(), Refs, u"Target");
    UTestObject* Loose = MakeTestObject(UTestObject::StaticClass(), Refs, u"Loose");
    // Target can be reached by two ways: from Holder through Middle, or directly from Loose. Which
    // of them counts depends on which object is a root, and the cases below switch that.
    Holder->ObjectRef = Middle;
    Middle->ObjectRef = Target;
    Loose->ObjectRef = Target; // refers to it, but nothing reaches Loose

    struct FCase
    {
        uint32_t HolderFlags;
        bool Rooted;
        const char16_t* Mark;
    };
    // An object is a root either by its native flag or by its place in the global object list.
    // Each case uses just one of these, and the mark in the output must name the right one.
    for (const FCase& Case : {FCase{OF_Native, false, u" (native)"}, FCase{0, true, u" (root)"}})
    {
        Holder->SetFlags(Case.HolderFlags);
        if (Case.Rooted)
            AddToGlobalObjectList(Holder);
        ASSERT_TRUE(Run(u"OBJ REFS CLASS=TestObject NAME=Refs.Target"));
        // Only direct referencers appear in the upper part, so Holder is missing there. The lower
        // part runs from the root down to the object itself.
        const std::vector<std::u16string> Expected = {
            u"",
            u"Referencers of TestObject Refs.Target:",
            u"   TestObject Refs.Middle",
            u"   TestObject Refs.Target", // an object's delegate names the object itself
            u"   TestObject Refs.Loose",
            u"",
            u"Shortest reachability from root to TestObject Refs.Target:",
            std::u16string(u"   TestObject Refs.Holder") + Case.Mark,
            u"   TestObject Refs.Middle",
            u"   TestObject Refs.Target",
            u"",
        };
        EXPECT_EQ(Out.Lines, Expected);
        // Undoes the root again. Otherwise Holder would still be native in the second case, and
        // the mark would no longer test the global list alone.
        Holder->ClearFlags(Case.HolderFlags);
        if (Case.Rooted)
            RemoveFromGlobalObjectList(Holder);
    }
    // The search leaves no working marks behind.
    for (FAllObjectsIterator It; It; ++It)
        EXPECT_FALSE(It->HasAnyFlags(OF_Tagged));

    // A shorter way found later replaces a longer one.
    Holder->SetFlags(OF_Native);
    // Now both are roots. The way from Loose has two steps and the one from Holder has three, so
    // Loose must win although Holder was made first.
    Loose->SetFlags(OF_Native);
    ASSERT_TRUE(Run(u"OBJ REFS CLASS=TestObject NAME=Refs.Target"));
    // One line fewer than before, because the way now has two entries instead of three.
    ASSERT_EQ(Out.Lines.size(), 10u);
    EXPECT_EQ(Out.Lines[7], u"   TestObject Refs.Loose (native)");
    EXPECT_EQ(Out.Lines[8], u"   TestObject Refs.Target");
    Holder->ClearFlags(OF_Native);
    Loose->ClearFlags(OF_Native);

    ASSERT_TRUE(Run(u"OBJ REFS CLASS=TestObject NAME=Refs.Target"));
    ASSERT_EQ(Out.Lines.size(), 9u);
    // The referencers are still listed; only the way from a root is replaced by this text.
    EXPECT_EQ(Out.Lines[7], u"   (Object is not currently rooted)");

    // Parameters that name nothing end the command quietly.
    for (const char16_t* Quiet :
         {u"OBJ REFS CLASS=NoClass NAME=Refs.Target", u"OBJ REFS CLASS=TestObject NAME=Refs.None",
          u"OBJ REFS NAME=Refs.Target", u"OBJ REFS CLASS=TestObject"})
    {
        EXPECT_TRUE(Run(Quiet));
        EXPECT_TRUE(Out.Lines.empty()) << U8(Quiet);
    }
}

TEST_F(ObjectCommandsTest, DependenciesListReferencesLeavingThePackage)
{
    UPackage* Other = FindOrMakePackage(nullptr, FName(u"Other"));
    UPackage* Third = FindOrMakePackage(nullptr, FName(u"Third"));
    UPackage* Deps = FindOrMakePackage(nullptr, FName(u"Deps"));
    UTestObject* Outside = MakeTestObject(UTestObject::StaticClass(), Other, u"Outside");
    UTestObject* Elsewhere = MakeTestObject(UTestObject::StaticClass(), Third, u"Elsewhere");
    UTestObject* Inner = MakeTestObject(UTestObject::StaticClass(), Deps, u"Inner");
    UTestObject* User = MakeTestObject(UTestObject::StaticClass(), Deps, u"User");
    // Uses three kinds of reference: a plain object property, one inside a struct value and the
    // object of a delegate. A search that looked only at plain properties would miss Elsewhere.
    User->ObjectRef = Outside;
    User->StructValue.Ref = Elsewhere;
    User->Delegate.Object = Inner; // inside the package: not listed
    Inner->ObjectRef = Inner;

    // The package itself is not listed; the class's package is.
    ASSERT_TRUE(Run(u"OBJ DEPENDENCIES PACKAGE=Deps"));
    // Inner is listed only because its class lives in another package; its reference to itself
    // stays inside. Elsewhere comes before Outside although Outside was made and assigned first,
    // so neither of those orders decides the output.
    EXPECT_EQ(Out.Lines,
              (std::vector<std::u16string>{u"Dependencies of Deps:", u"   TestObject Deps.Inner references:",
                                           u"      Class ObjTest.TestObject", u"   TestObject Deps.User references:",
                                           u"      Class ObjTest.TestObject", u"      TestObject Third.Elsewhere",
                                           u"      TestObject Other.Outside"}));

    // The numbers may have gaps, and EXCLUDE3 names a package that does not exist without harm.
    // With ObjTest excluded, Inner has nothing left to report, so its heading disappears as well.
    ASSERT_TRUE(Run(u"OBJ DEPENDENCIES PACKAGE=Deps EXCLUDE0=ObjTest EXCLUDE1=Other EXCLUDE3=Nowhere"));
    EXPECT_EQ(Out.Lines, (std::vector<std::u16string>{u"Dependencies of Deps:", u"   TestObject Deps.User references:",
                                                      u"      TestObject Third.Elsewhere"}));
    // Numbers up to 15 are read. With all three packages excluded, only the title remains.
    ASSERT_TRUE(Run(u"OBJ DEPENDENCIES PACKAGE=Deps EXCLUDE0=Other EXCLUDE7=ObjTest EXCLUDE15=Third"));
    EXPECT_EQ(Out.Lines, std::vector<std::u16string>{u"Dependencies of Deps:"});

    EXPECT_TRUE(Run(u"OBJ DEPENDENCIES PACKAGE=Missing"));
    EXPECT_TRUE(Out.Lines.empty());
}

TEST_F(ObjectCommandsTest, SetChangesEveryObjectOfTheClassAndItsDefaults)
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"SetPkg"));
    UTestObject* One = MakeTestObject(UTestObject::StaticClass(), Package, u"One");
    UTestDerived* Two = static_cast<UTestDerived*>(MakeTestObject(UTestDerived::StaticClass(), Package, u"Two"));
    // The default object is checked along with the others, since a value set only on existing
    // objects would not reach those made later.
    UTestObject* Defaults = static_cast<UTestObject*>(UTestObject::StaticClass()->GetDefaultObject());
    ASSERT_NE(Defaults, nullptr);

    EXPECT_TRUE(Run(u"SET TestObject IntValue 42"));
    EXPECT_TRUE(Out.Lines.empty());
    EXPECT_EQ(One->IntValue, 42);
    EXPECT_EQ(Two->IntValue, 42);
    EXPECT_EQ(Defaults->IntValue, 42);

    // One member of a struct value.
    One->StructValue.B = 1.5f;
    EXPECT_TRUE(Run(u"SET TestObject StructValue.A 7"));
    EXPECT_EQ(One->StructValue.A, 7);
    EXPECT_EQ(One->StructValue.B, 1.5f);
    EXPECT_EQ(Two->StructValue.A, 7);
    EXPECT_EQ(Defaults->StructValue.A, 7);
    EXPECT_TRUE(Run(u"SET TestObject StructValue.S. quoted"));
    EXPECT_TRUE(One->StructValue.S == u"quoted");

    // A member that is not there: the whole struct takes the text that follows.
    EXPECT_TRUE(Run(u"SET TestObject StructValue.Nope (A=3,B=2.5)"));
    // A changes from 7 to 3 and B from 1.5 to 2.5, so both members were really taken from the
    // text.
    EXPECT_EQ(One->StructValue.A, 3);
    EXPECT_EQ(One->StructValue.B, 2.5f);

    // Only objects of the class change.
    EXPECT_TRUE(Run(u"SET TestDerived Extra 5"));
    EXPECT_EQ(Two->Extra, 5);

    // A class that is not found: handled, silent.
    EXPECT_TRUE(Run(u"SET NoSuchClass IntValue 1"));
    EXPECT_TRUE(Out.Lines.empty());
    EXPECT_TRUE(Run(u"SET TestObject Nope 1"));
    // An unknown property is reported once, unlike an unknown class, and the earlier value 42 must
    // survive.
    ASSERT_EQ(Out.Lines.size(), 1u);
    EXPECT_EQ(Out.Lines[0], u"Unrecognized property Nope");
    EXPECT_EQ(Out.Events[0], NAME_ExecWarning.GetIndex());
    EXPECT_EQ(One->IntValue, 42);
}

TEST_F(ObjectCommandsTest, MarkAndGarbage)
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"Gc"));
    // Makes the package a root so that it survives the collection. The object inside it is not
    // referenced by anything, and lying in a live package does not keep it alive.
    AddToGlobalObjectList(Package);
    MakeTestObject(UTestObject::StaticClass(), Package, u"Unreferenced");

    ASSERT_TRUE(Run(u"OBJ MARK"));
    for (FAllObjectsIterator It; It; ++It)
        EXPECT_TRUE(It->HasAnyFlags(OF_Marked));

    // Collected on request even under "NOGC"; the switch stays as it was.
    GarbageCollectionDisabled = 1;
    ASSERT_TRUE(Run(u"OBJ GARBAGE"));
    EXPECT_EQ(GarbageCollectionDisabled, 1);
    GarbageCollectionDisabled = 0;
    // Checked by path and not through a pointer, because the object no longer exists after the
    // collection.
    EXPECT_EQ(Find(u"Gc.Unreferenced"), nullptr);
    EXPECT_NE(Find(u"Gc"), nullptr);
}
} // namespace
