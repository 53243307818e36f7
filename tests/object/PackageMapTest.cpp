// The package map over two real packages: numbering of objects and names,
// references and names streamed through the map, numbers from the network
// that point outside the list, older generations, class member caches, the
// signature, and the map's reference walk.

#include "PackageTestSupport.h"

#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectTable.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageMap.h"
#include "object/packages/PackageSave.h"
#include "object/text/ObjectUtilities.h"
#include "platform/win32/TextConvert.h"

#include <climits>

namespace
{
// A null pointer becomes an empty string here, because building a std::u16string from null is
// undefined. The UTF-8 result is what gtest can print in a failure message.
std::string U8(const char16_t* Text)
{
    return plat::ToUtf8(std::u16string(Text ? Text : u""));
}

// Adds two reloaded packages with an import between them, their linkers and a new map to the base
// fixture. The pointers stay null until LoadTwoPackages runs, so a test calls it first or, like
// the class member test, makes its own map.
class PackageMapTest : public PackageTest
{
protected:
    // PkgA (see the fixture) and PkgB, whose User refers to objects of PkgA,
    // saved and purged; PkgB is loaded back, which loads PkgA for its imports.
    void LoadTwoPackages(bool WholePackage = true)
    {
        BuildPackageA();
        ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
        UPackage* PackageB = FindOrMakePackage(nullptr, FName(u"PkgB"));
        UTestObject* User = static_cast<UTestObject*>(
            UObject::MakeObject(UTestObject::StaticClass(), PackageB, FName(u"User"), OF_Public));
        User->ObjectRef = Find(u"PkgA.Third");
        // Gives PkgB a name to stream that was not set on an object of PkgA.
        User->NameValue = FName(u"OnlyInB");
        UObject::MakeObject(UTestSubObject::StaticClass(), PackageB, FName(u"Spare"), OF_Public);
        ASSERT_EQ(1, SavePackageFile(PackageB, nullptr, OF_Public, u"PkgB.u", GWarningOutput));
        // User in PkgB still points at PkgA.Third, so the referring package is purged before the
        // one it refers to.
        PurgePackage(u"PkgB");
        PurgePackage(u"PkgA");

        // A whole load creates the objects of both packages, so tests may expect LoadedObject to
        // be set on every export. The other branch loads PkgB.User alone and leaves objects it
        // does not need, such as PkgA.Group.Grouped, uncreated.
        if (WholePackage)
        {
            ASSERT_NE(LoadPackageFile(nullptr, u"PkgB.u", 0), nullptr);
            ASSERT_NE(LoadPackageFile(nullptr, u"PkgA.u", 0), nullptr); // its linker is there already
        }
        else
            ASSERT_NE(UObject::LoadObjectByPath(UTestObject::StaticClass(), nullptr, u"PkgB.User"), nullptr);
        // Linkers are looked up by their root package, so both packages must be in memory by now.
        // After the partial load PkgA is there because User's ObjectRef is an import from it.
        LinkerA = ULinkerLoad::FindForRoot(Find(u"PkgA"));
        LinkerB = ULinkerLoad::FindForRoot(Find(u"PkgB"));
        ASSERT_NE(LinkerA, nullptr);
        ASSERT_NE(LinkerB, nullptr);

        // The map is not rooted here. The class member test, which collects garbage, adds its map
        // to the global object list itself.
        Map = Cast<UPackageMap>(UObject::MakeObject(UPackageMap::StaticClass(), GetTransientPackage(), FName(), 0));
        ASSERT_NE(Map, nullptr);
        // Tests go straight to Map->Data afterwards, so the data object has to exist before this
        // returns.
        ASSERT_NE(Map->EnsureData(), nullptr);
    }

    // Compares the bare object name and not the path, so the first export of that name is returned
    // whatever its outer is. The result is a position in this linker's export table, not a number
    // of the map; -1 means no match.
    int32_t ExportIndexOf(ULinkerLoad* Linker, const char16_t* Name)
    {
        for (int32_t I = 0; I < Linker->ExportMap.Num(); ++I)
            if (Linker->ExportMap[I].ObjectName == FName(Name, FNAME_Find))
                return I;
        return -1;
    }

    ULinkerLoad* LinkerA = nullptr;
    ULinkerLoad* LinkerB = nullptr;
    UPackageMap* Map = nullptr;
};

TEST_F(PackageMapTest, APackagePrecedesThePackagesItImportsAndBothAreNumbered)
{
    LoadTwoPackages();
    UPackageMapData* Data = Map->Data;
    // Adding PkgB also adds what it imports: PkgB takes place 0 and PkgA goes in behind it at
    // place 1. The value returned is the place of the linker passed in, not of the last entry
    // added.
    EXPECT_EQ(Data->AppendLinker(LinkerB), 0);
    ASSERT_EQ(Data->Packages.Num(), 2);
    EXPECT_EQ(Data->Packages[1].Linker, LinkerA); // reached through PkgB's import of PkgA
    EXPECT_EQ(Data->AppendLinker(LinkerA), 1);    // already listed: its place stays
    EXPECT_EQ(Data->Packages.Num(), 2);

    EXPECT_EQ(Data->Packages[0].ObjectBase, -1); // not numbered yet
    // Numbering lays the packages end to end in list order. With 3 exports in PkgB and 10 in PkgA,
    // PkgB has 0 to 2, export 2 of PkgA has 3 + 2 = 5, and ObjectTotal is 13.
    Data->NumberPackages();
    const int32_t CountB = LinkerB->ExportMap.Num();
    const int32_t CountA = LinkerA->ExportMap.Num();
    EXPECT_EQ(Data->Packages[0].ObjectBase, 0);
    EXPECT_EQ(Data->Packages[0].ObjectCount, CountB);
    EXPECT_EQ(Data->Packages[1].ObjectBase, CountB);
    EXPECT_EQ(Data->Packages[1].ObjectCount, CountA);
    EXPECT_EQ(Data->ObjectTotal, CountA + CountB);
    // Names have a running base of their own, built the same way from the sizes of the name tables
    // and independent of the object bases.
    EXPECT_EQ(Data->Packages[1].NameBase, LinkerB->NameMap.Num());
    EXPECT_EQ(Data->NameTotal, LinkerA->NameMap.Num() + LinkerB->NameMap.Num());
    EXPECT_EQ(Data->Packages[0].Parent, Find(u"PkgB"));
    EXPECT_TRUE(Data->Packages[1].Guid == LinkerA->Header.Guid);
    EXPECT_EQ(Data->Packages[1].RemoteGeneration, 1); // 0 becomes the local generation

    // Every export of both packages has its number, and the number finds it again.
    for (ULinkerLoad* Linker : {LinkerB, LinkerA})
    {
        // The expected base is worked out from the list order instead of being read from
        // ObjectBase, so the check does not lean on the value it tests.
        const int32_t Base = Linker == LinkerB ? 0 : CountB;
        for (int32_t I = 0; I < Linker->ExportMap.Num(); ++I)
        {
            UObject* Object = Linker->ExportMap[I].LoadedObject;
            ASSERT_NE(Object, nullptr);
            EXPECT_EQ(Map->IndexForObject(Object), Base + I) << U8(Object->GetName());
            // The second argument 0 asks for an object already in memory. That is enough here
            // because both packages were loaded whole.
            EXPECT_EQ(Map->ObjectForIndex(Base + I, 0), Object);
        }
    }
    EXPECT_EQ(Map->IndexForObject(nullptr), -1);
    EXPECT_EQ(Map->IndexForObject(UTestObject::StaticClass()), -1); // native: no linker
    EXPECT_EQ(Map->IndexForObject(GetTransientPackage()), -1);
    EXPECT_EQ(Map->SupportsPackage(Find(u"PkgA")), 1);
    EXPECT_EQ(Map->SupportsPackage(GetTransientPackage()), 0);

    // Names: the first package that holds a name numbers it.
    for (ULinkerLoad* Linker : {LinkerB, LinkerA})
    {
        const int32_t Base = Linker == LinkerB ? 0 : LinkerB->NameMap.Num();
        for (int32_t J = 0; J < Linker->NameMap.Num(); ++J)
        {
            const FName Name = Linker->NameMap[J];
            // None is skipped because it has no number of its own; it is sent as NameTotal.
            if (Name.IsNone())
                continue;
            // A name in both tables keeps its PkgB slot, since PkgB is numbered first; its PkgA
            // slot still counts towards NameTotal. With 20 names in PkgB, a name at slot 4 there
            // and slot 7 in PkgA is expected at 4, not at 27.
            const int32_t InB = LinkerB->NameMap.FindItemIndex(Name);
            const int32_t Expected = InB != INDEX_NONE ? InB : Base + J;
            // NameIndices is indexed by the name's place in the global name table and holds its
            // number in the map.
            EXPECT_EQ(Data->NameIndices[Name.GetIndex()], Expected) << U8(Name.GetText());
        }
    }
    // The loop would also pass if the packages had no name in common. So one shared name is
    // checked by hand, and one that must be numbered from PkgA's base.
    const FName Shared(u"TestObject");
    ASSERT_NE(LinkerA->NameMap.FindItemIndex(Shared), INDEX_NONE);
    ASSERT_NE(LinkerB->NameMap.FindItemIndex(Shared), INDEX_NONE);
    EXPECT_EQ(Data->NameIndices[Shared.GetIndex()], LinkerB->NameMap.FindItemIndex(Shared));
    EXPECT_EQ(Data->NameIndices[FName(u"LabelName").GetIndex()],
              LinkerB->NameMap.Num() + LinkerA->NameMap.FindItemIndex(FName(u"LabelName")));
}

TEST_F(PackageMapTest, ReferencesAndNamesRoundTripThroughTheMap)
{
    LoadTwoPackages();
    // A name the load context dropped reads as None in the name table; None
    // must not take that slot's number (the other side has a name there).
    LinkerB->NameMap[0] = FName();
    // NameIndices is filled from the name tables when the packages are numbered, so the slot has
    // to be emptied before that.
    Map->Data->AppendLinker(LinkerB);
    Map->Data->NumberPackages();
    // None has index 0 in the global name table, so this reads None's own number.
    EXPECT_EQ(Map->Data->NameIndices[0], -1);

    // The paths cover both packages, an instance of a script class (Third) and an object nested in
    // a group.
    const std::vector<const char16_t*> Paths = {u"PkgA.First", u"PkgA.Third", u"PkgB.User", u"PkgA.Group.Grouped"};
    const std::vector<FName> Names = {FName(u"OnlyInB"), FName(u"Hello"), FName(u"TestObject"), FName()};
    TArray<uint8_t> Bytes;
    {
        // FTestStream takes false to write and true to read. The reader below must follow the same
        // order: four objects, four names, then the unlisted name.
        FTestStream Writer(Bytes, false);
        for (const char16_t* Path : Paths)
        {
            UObject* Object = Find(Path);
            EXPECT_TRUE(Map->StreamObjectIndex(Writer, UObject::StaticClass(), Object)) << U8(Path);
        }
        // The reader has no matching step for this call, so a stray byte written here would shift
        // all the names that follow.
        UObject* Native = UTestObject::StaticClass();
        EXPECT_FALSE(Map->StreamObjectIndex(Writer, UObject::StaticClass(), Native)); // no number: nothing written
        // None and the unlisted name return 0 but still write the number NameTotal. Unlike an
        // object without a number they take up space in the stream, so they have to be read back.
        for (FName Name : Names)
            EXPECT_EQ(Map->StreamName(Writer, Name), Name.IsNone() ? 0 : 1) << U8(Name.GetText());
        FName Unlisted(u"NameNoPackageHolds");
        EXPECT_EQ(Map->StreamName(Writer, Unlisted), 0);
    }
    FTestStream Reader(Bytes, true);
    for (const char16_t* Path : Paths)
    {
        UObject* Object = nullptr;
        EXPECT_TRUE(Map->StreamObjectIndex(Reader, UObject::StaticClass(), Object));
        EXPECT_EQ(Object, Find(Path)) << U8(Path);
    }
    for (FName Name : Names)
    {
        // Starting from a stale name shows that None is really assigned; a default FName would
        // hide a read that changed nothing.
        FName Read(u"Stale");
        // A read returns 1 for None too, although writing the same value returned 0.
        EXPECT_EQ(Map->StreamName(Reader, Read), 1);
        EXPECT_TRUE(Read == Name) << U8(Read.GetText());
    }
    FName Read(u"Stale");
    Map->StreamName(Reader, Read);
    EXPECT_TRUE(Read.IsNone()); // sent as NameTotal
    EXPECT_EQ(Reader.Error, 0);
    // Ending exactly at the last byte shows that reads and writes used the same widths and that
    // the native class left nothing behind.
    EXPECT_EQ(Reader.Position, Bytes.Num());

    // A reference of the wrong class arrives as none.
    {
        TArray<uint8_t> One;
        FTestStream Writer(One, false);
        UObject* First = Find(u"PkgA.First");
        Map->StreamObjectIndex(Writer, UObject::StaticClass(), First);
        FTestStream OneReader(One, true);
        // First is a TestObject and no TestSubObject, so its number is found but the class check
        // fails. Object starts as First to show that the failure clears the pointer instead of
        // leaving the caller's value.
        UObject* Object = First;
        EXPECT_FALSE(Map->StreamObjectIndex(OneReader, UTestSubObject::StaticClass(), Object));
        EXPECT_EQ(Object, nullptr);
    }
}

TEST_F(PackageMapTest, NumbersFromTheNetworkOutsideTheListFindNothing)
{
    LoadTwoPackages();
    UPackageMapData* Data = Map->Data;
    Data->AppendLinker(LinkerB);
    Data->NumberPackages();
    const int32_t Total = Data->ObjectTotal;

    // Valid numbers run from 0 to Total - 1, so Total is the first one outside. INT_MIN and
    // INT_MAX would expose range checks that overflow when a base is added or subtracted.
    for (const int32_t Index : {-1, INT_MIN, Total, Total + 1, INT_MAX})
        EXPECT_EQ(Map->ObjectForIndex(Index, 1), nullptr) << Index;
    // The last valid number must still resolve, which rules out a limit that is one too low.
    EXPECT_NE(Map->ObjectForIndex(Total - 1, 1), nullptr);

    // Numbers of any width from a stream that is not bounded.
    auto RawNumber = [](uint32_t Value)
    {
        // FMemoryWriter stores the full 32 bits, so values reach the map that a write limited to
        // the list could not produce.
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        Writer << Value;
        return Bytes;
    };
    // 0x7FFFFFFF is the largest int32_t and 0xFFFFFFFF becomes -1 when taken as signed. Both must
    // miss in the same way as Total.
    for (const uint32_t Value : {uint32_t(Total), uint32_t(Total) + 7, 0x7FFFFFFFu, 0xFFFFFFFFu})
    {
        TArray<uint8_t> Bytes = RawNumber(Value);
        FTestStream Reader(Bytes, true);
        UObject* Object = Find(u"PkgA.First");
        EXPECT_FALSE(Map->StreamObjectIndex(Reader, nullptr, Object)) << Value;
        EXPECT_EQ(Object, nullptr);
    }
    const uint32_t NameTotal = uint32_t(Data->NameTotal);
    // NameTotal is the number that stands for None, and larger values are treated alike: the call
    // returns 1 and yields None, where an object out of range returns false.
    for (const uint32_t Value : {NameTotal, NameTotal + 1, 0x80000000u, 0xFFFFFFFFu})
    {
        TArray<uint8_t> Bytes = RawNumber(Value);
        FTestStream Reader(Bytes, true);
        FName Name(u"Stale");
        EXPECT_EQ(Map->StreamName(Reader, Name), 1);
        EXPECT_TRUE(Name.IsNone()) << Value;
    }
    {
        TArray<uint8_t> Bytes = RawNumber(NameTotal - 1); // the last name of PkgA
        FTestStream Reader(Bytes, true);
        FName Name;
        Map->StreamName(Reader, Name);
        // With 20 names in PkgB and 30 in PkgA, number 49 is slot 49 - 20 = 29, the last of PkgA's
        // table.
        EXPECT_TRUE(Name == LinkerA->NameMap.Last());
    }

    // A short stream: nothing is resolved.
    TArray<uint8_t> Short;
    // One byte where a four-byte number is expected. The read must set Error and give None, not
    // the name that number 3 would select.
    Short.AddItem(3);
    FTestStream ShortReader(Short, true);
    FName Name(u"Stale");
    Map->StreamName(ShortReader, Name);
    EXPECT_TRUE(Name.IsNone());
    EXPECT_NE(ShortReader.Error, 0);

    // The other side claiming generations the file does not have changes nothing.
    for (const int32_t Claimed : {-3, 5})
    {
        // Neither -3 nor 5 is a generation of a file saved once. Numbering again also shows that
        // the totals are computed afresh and do not add up from call to call.
        Data->Packages[1].RemoteGeneration = Claimed;
        Data->NumberPackages();
        EXPECT_EQ(Data->ObjectTotal, Total);
    }

    // A package reset while the list names it: its numbers find nothing.
    const int32_t FirstOfA = Map->IndexForObject(Find(u"PkgA.First"));
    // FirstOfA is taken before this call, because an object without a linker has no number to ask
    // for.
    DetachLoaders(Find(u"PkgA"), 0, 1);
    // Loading is allowed here, so the miss comes from the detached linker and not from a load that
    // was not permitted.
    EXPECT_EQ(Map->ObjectForIndex(FirstOfA, 1), nullptr);
    // Constructing the stream is what serializes Data; the variable is not used again. That pass
    // clears the entry's Linker and drops its key from LinkerIndices.
    FMemoryCountStream Walk(Data); // the map's reference walk forgets the dead linker
    EXPECT_EQ(Data->Packages[1].Linker, nullptr);
    for (const auto& Pair : Data->LinkerIndices)
        EXPECT_NE(Pair.Key, LinkerA);
    // The key that remains is PkgB's, whose linker was not detached.
    EXPECT_EQ(Data->LinkerIndices.Num(), 1);
}

TEST_F(PackageMapTest, AnObjectNotInMemoryIsLoadedForItsNumber)
{
    LoadTwoPackages(false);
    Map->Data->AppendLinker(LinkerB);
    Map->Data->NumberPackages();
    const int32_t Export = ExportIndexOf(LinkerA, u"Grouped"); // nothing PkgB needs refers to it
    ASSERT_NE(Export, -1);
    ASSERT_EQ(LinkerA->ExportMap[Export].LoadedObject, nullptr);
    // Worked out from the package's base and the export position, because IndexForObject would
    // need the object that does not exist yet.
    const int32_t Index = Map->Data->Packages[1].ObjectBase + Export;

    // This call has to come before the loading one, which would create the object and make the
    // lookup succeed. It also shows that a plain lookup creates nothing.
    EXPECT_EQ(Map->ObjectForIndex(Index, 0), nullptr);
    UTestSubObject* Grouped = Cast<UTestSubObject>(Map->ObjectForIndex(Index, 1));
    ASSERT_NE(Grouped, nullptr);
    EXPECT_EQ(Grouped, Find(u"PkgA.Group.Grouped"));
    EXPECT_EQ(Grouped->Payload, 5); // its data was read when the load round closed
    EXPECT_FALSE(Grouped->HasAnyFlags(OF_DataPending));
    EXPECT_EQ(Map->IndexForObject(Grouped), Index);
}

TEST_F(PackageMapTest, OlderGenerationsAndServerSidePackages)
{
    LoadTwoPackages();
    UPackageMapData* Data = Map->Data;

    // A package that is not shared is never added.
    const uint32_t SavedFlags = LinkerA->Header.PackageFlags;
    // AppendLinker looks at the header in memory, so switching the flag there is enough to try
    // both cases without saving another file.
    LinkerA->Header.PackageFlags |= PKG_ServerSideOnly;
    EXPECT_EQ(Data->AppendLinker(LinkerA), -1);
    EXPECT_EQ(Data->AppendLinker(LinkerB), 0);
    EXPECT_EQ(Data->Packages.Num(), 1); // its import of PkgA is left out too
    EXPECT_EQ(Data->AppendLinker(nullptr), -1);
    LinkerA->Header.PackageFlags = SavedFlags;
    // PkgA now goes in by a call of its own, at place 1, since PkgB was added while its import was
    // refused.
    EXPECT_EQ(Data->AppendLinker(LinkerA), 1);

    // PkgA saved three times; the other side has the second save.
    const int32_t Exports = LinkerA->ExportMap.Num();
    const int32_t NameCount = LinkerA->NameMap.Num();
    // A record holds the export count, then the name count. Generations count from 1, so
    // RemoteGeneration 2 selects Generations[1], which is two exports and four names short of the
    // present tables.
    LinkerA->Header.Generations.Empty();
    LinkerA->Header.Generations.AddItem(FGenerationRecord{2, 3});
    LinkerA->Header.Generations.AddItem(FGenerationRecord{Exports - 2, NameCount - 4});
    LinkerA->Header.Generations.AddItem(FGenerationRecord{Exports, NameCount});
    Data->Packages[1].RemoteGeneration = 2;
    // The older generation limits both counts. With 10 exports and 30 names in the file, 8 and 26
    // are numbered.
    Data->NumberPackages();
    EXPECT_EQ(Data->Packages[1].LocalGeneration, 3);
    EXPECT_EQ(Data->Packages[1].ObjectCount, Exports - 2);
    EXPECT_EQ(Data->Packages[1].NameCount, NameCount - 4);
    EXPECT_EQ(Data->ObjectTotal, LinkerB->ExportMap.Num() + Exports - 2);
    // Exports the other side does not know have no number.
    for (int32_t I = 0; I < Exports; ++I)
    {
        // The cut is at the end of the table: exports 0 to Exports - 3 keep their numbers and the
        // last two answer -1.
        if (UObject* Object = LinkerA->ExportMap[I].LoadedObject)
        {
            EXPECT_EQ(Map->IndexForObject(Object) != -1, I < Exports - 2) << I;
        }
    }

    // A generation record with larger (or damaged) counts never raises them.
    LinkerA->Header.Generations[1] = FGenerationRecord{Exports + 50, -7};
    // The two counts are limited separately. Exports + 50 comes down to Exports and -7 goes up to
    // 0, which leaves the package with objects but without names.
    Data->NumberPackages();
    EXPECT_EQ(Data->Packages[1].ObjectCount, Exports);
    EXPECT_EQ(Data->Packages[1].NameCount, 0);

    Data->EmptyPackages();
    EXPECT_EQ(Data->Packages.Num(), 0);
    // Numbering an empty list must bring the total back to 0, and First, still in memory, must not
    // keep its old number.
    Data->NumberPackages();
    EXPECT_EQ(Data->ObjectTotal, 0);
    EXPECT_EQ(Map->IndexForObject(Find(u"PkgA.First")), -1);
}

TEST_F(PackageMapTest, AnEmptyListNumbersNothing)
{
    UPackageMap* Empty =
        Cast<UPackageMap>(UObject::MakeObject(UPackageMap::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Empty, nullptr);
    // Without data every operation answers "nothing".
    EXPECT_EQ(Empty->IndexForObject(GetTransientPackage()), -1);
    EXPECT_EQ(Empty->ObjectForIndex(0, 1), nullptr);
    EXPECT_EQ(Empty->GetClassNetMembers(UTestObject::StaticClass()), nullptr);

    UPackageMapData* Data = Empty->EnsureData();
    ASSERT_NE(Data, nullptr);
    // A second call has to return the same object; a new one would lose the list built so far.
    EXPECT_EQ(Empty->EnsureData(), Data);
    Data->NumberPackages();
    // Signatures are compared with each other and never with a fixed value, so the test depends on
    // their behaviour and not on the formula.
    const uint32_t Start = Data->ComputeSignature();

    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    FName Name(u"Hello");
    // With no packages NameTotal is 0, so the number that stands for None is 0 as well, and it is
    // still written.
    EXPECT_EQ(Empty->StreamName(Writer, Name), 0);
    // Any value but 0 would do here; it shows that the read below replaced it.
    uint32_t Sent = 99;
    FMemoryReader Back(Bytes);
    Back << Sent;
    EXPECT_EQ(Sent, 0u); // NameTotal, with bound 1

    // The signature follows the identities and their order.
    FPackageMapEntry One, Two;
    // Entries with nothing but a Guid are enough, as the signature is computed here without
    // linkers and without numbering again.
    One.Guid = FGuid(1, 2, 3, 4);
    Two.Guid = FGuid(5, 6, 7, 8);
    Data->Packages.AddItem(One);
    const uint32_t WithOne = Data->ComputeSignature();
    Data->Packages.AddItem(Two);
    const uint32_t OneTwo = Data->ComputeSignature();
    Data->Packages.Empty();
    Data->Packages.AddItem(Two);
    Data->Packages.AddItem(One);
    const uint32_t TwoOne = Data->ComputeSignature();
    EXPECT_NE(WithOne, Start);
    EXPECT_NE(OneTwo, WithOne);
    EXPECT_NE(OneTwo, TwoOne);
    Data->Packages.Empty();
    Data->Packages.AddItem(One);
    Data->Packages.AddItem(Two);
    // The first order gives the first signature again, so the result depends on the present
    // entries and not on what the list held before.
    EXPECT_EQ(Data->ComputeSignature(), OneTwo);
    Data->EmptyPackages();
    EXPECT_EQ(Data->ComputeSignature(), Start);
}

// A script class hierarchy in package "NetPkg": Base with four int members,
// Derived with none of its own.
TEST_F(PackageMapTest, ClassMembersAreNumberedAfterThoseOfTheirAncestors)
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"NetPkg"));
    auto MakeClass = [&](const char16_t* Name, UClass* Super)
    {
        UClass* Class =
            static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(Name), OF_Public));
        // The super class has to be set before the properties are linked, since a class lays out
        // its own members behind the inherited ones.
        Class->BaseField = Super;
        Class->ClassBits = Super->ClassBits & CLASS_InheritMask;
        Class->WithinClass = UObject::StaticClass();
        return Class;
    };
    auto Finish = [](UClass* Class)
    {
        // Linking comes first because GetValueBlockSize, which sizes the default object, depends
        // on the linked properties.
        FSerializer Empty;
        Class->LinkProperties(Empty, 1);
        Class->BindNativeCode();
        Class->PrepareDefaultObject(Class->GetValueBlockSize());
    };
    UClass* Base = MakeClass(u"NetBase", UTestObject::StaticClass());
    // The test fills NetMembers itself further down, so the order in which the members are created
    // here does not decide their numbers.
    for (const char16_t* Name : {u"D", u"C", u"B", u"A"})
        Base->AddChild(
            static_cast<UField*>(UObject::MakeObject(UIntProperty::StaticClass(), Base, FName(Name), OF_Public)));
    // NetBase is finished before NetDerived is made, because the derived class builds on its
    // layout.
    Finish(Base);
    Finish(MakeClass(u"NetDerived", Base));
    ASSERT_EQ(1, SavePackageFile(Package, nullptr, OF_Public, u"NetPkg.u", GWarningOutput));
    // The classes have to come back from a file: an object gets its number through its linker, and
    // a class just built in memory has none.
    PurgePackage(u"NetPkg");
    ASSERT_NE(LoadPackageFile(nullptr, u"NetPkg.u", 0), nullptr);

    UClass* LoadedBase = Cast<UClass>(Find(u"NetPkg.NetBase"));
    UClass* Derived = Cast<UClass>(Find(u"NetPkg.NetDerived"));
    ASSERT_NE(LoadedBase, nullptr);
    ASSERT_NE(Derived, nullptr);
    std::vector<UField*> Members;
    for (const char16_t* Name : {u"NetPkg.NetBase.A", u"NetPkg.NetBase.B", u"NetPkg.NetBase.C", u"NetPkg.NetBase.D"})
    {
        Members.push_back(Cast<UField>(Find(Name)));
        ASSERT_NE(Members.back(), nullptr) << U8(Name);
    }
    // A member the other side does not know (a native property) takes no number.
    UField* Native = FindNamedProperty(UTestObject::StaticClass(), u"IntValue");
    // The native field is put between A and B on purpose. It takes no number and leaves no gap, so
    // A, B, C and D get 0, 1, 2 and 3.
    LoadedBase->NetMembers.Empty();
    LoadedBase->NetMembers.AddItem(Members[0]);
    LoadedBase->NetMembers.AddItem(Native);
    for (int32_t I = 1; I < 4; ++I)
        LoadedBase->NetMembers.AddItem(Members[I]);
    Derived->NetMembers.Empty();

    UPackageMapData* Data = nullptr;
    Map = Cast<UPackageMap>(UObject::MakeObject(UPackageMap::StaticClass(), GetTransientPackage(), FName(), 0));
    Data = Map->EnsureData();
    AddToGlobalObjectList(Map);
    Data->AppendLinker(ULinkerLoad::FindForRoot(Find(u"NetPkg")));
    Data->NumberPackages();

    // Asking for the derived class builds the cache of its super class too. NetBase has four
    // numbered members, so members of NetDerived would start at 4.
    FClassNetMembers* DerivedCache = Map->GetClassNetMembers(Derived);
    ASSERT_NE(DerivedCache, nullptr);
    EXPECT_EQ(DerivedCache->FieldsBase, 4);
    EXPECT_EQ(DerivedCache->Fields.Num(), 0);
    EXPECT_EQ(DerivedCache->CacheClass, Derived);
    FClassNetMembers* BaseCache = DerivedCache->SuperCache;
    ASSERT_NE(BaseCache, nullptr);
    EXPECT_EQ(BaseCache, Map->GetClassNetMembers(LoadedBase)); // built once
    EXPECT_EQ(BaseCache->SuperCache, nullptr);                 // the native super class is unknown over there
    EXPECT_EQ(BaseCache->FieldsBase, 0);
    ASSERT_EQ(BaseCache->Fields.Num(), 4);
    for (int32_t I = 0; I < 4; ++I)
    {
        EXPECT_EQ(BaseCache->Fields[I].Field, Members[size_t(I)]);
        EXPECT_EQ(BaseCache->Fields[I].NetIndex, I);
        ASSERT_NE(BaseCache->FindField(Members[size_t(I)]), nullptr);
        EXPECT_EQ(BaseCache->FindField(Members[size_t(I)])->NetIndex, I);
        // A lookup in the derived cache goes on to the super cache and returns the entry held
        // there, not a copy.
        EXPECT_EQ(DerivedCache->FindByNetIndex(I), &BaseCache->Fields[I]);
    }
    EXPECT_EQ(BaseCache->FindField(Native), nullptr);
    for (const int32_t Hostile : {-1, 4, 1000})
        EXPECT_EQ(DerivedCache->FindByNetIndex(Hostile), nullptr) << Hostile;
    // The native class has no number in the map, so it gets no cache.
    EXPECT_EQ(Map->GetClassNetMembers(UTestObject::StaticClass()), nullptr);

    // The caches keep their classes alive and go with the data.
    CollectGarbageOnRequest();
    // Looked up by path, because reading through Derived would be invalid if the class had been
    // collected.
    EXPECT_EQ(Find(u"NetPkg.NetDerived"), Derived);
    // DerivedCache and BaseCache must not be used after this call, which frees what they point to.
    Data->FreeClassCaches();
    EXPECT_EQ(Data->ClassCaches.Num(), 0);
    EXPECT_NE(Map->GetClassNetMembers(Derived), nullptr); // built again on demand

    // The package goes while the map still lists it (preloaded content
    // released): the references the map held are cleared, its caches freed.
    UObject* NetPackage = Find(u"NetPkg");
    // The linker, the package and everything inside it are flagged as preloaded content, which the
    // release below then removes although the map still refers to it.
    LinkerToObject(ULinkerLoad::FindForRoot(NetPackage))->SetFlags(OF_ContentSetLoaded);
    for (FAllObjectsIterator It; It; ++It)
        if (*It == NetPackage || UObject::IsInside(*It, NetPackage))
            It->SetFlags(OF_ContentSetLoaded);
    ReleasePreloadedContent();
    // LoadedBase, Derived and Members are dangling from here on, so the checks use paths and the
    // map's own data.
    EXPECT_EQ(Find(u"NetPkg.NetDerived"), nullptr);
    EXPECT_EQ(Data->ClassCaches.Num(), 0);
    EXPECT_EQ(Data->LinkerIndices.Num(), 0);
    // The entry itself stays with its pointers cleared. Lookups and a new numbering must cope with
    // a package without a linker, which adds no objects to the total.
    ASSERT_EQ(Data->Packages.Num(), 1);
    EXPECT_EQ(Data->Packages[0].Parent, nullptr);
    EXPECT_EQ(Data->Packages[0].Linker, nullptr);
    EXPECT_EQ(Map->ObjectForIndex(0, 1), nullptr);
    EXPECT_EQ(Map->SupportsPackage(GetTransientPackage()), 0);
    Data->NumberPackages();
    EXPECT_EQ(Data->ObjectTotal, 0);
}

TEST_F(PackageMapTest, TheMapKeepsItsPackagesAndLinkersAlive)
{
    LoadTwoPackages();
    Map->Data->AppendLinker(LinkerB);
    Map->Data->NumberPackages();
    AddToGlobalObjectList(Map);

    // The reference walk reaches the data, the packages and the linkers.
    FReferenceCollector Collector;
    Map->SerializeContents(Collector);
    ASSERT_FALSE(Collector.References.empty());
    EXPECT_EQ(Collector.References.back(), Map->Data);
    FReferenceCollector DataCollector;
    // Packages and linkers are reported by the data object and not looked for in the map's own
    // references, so the walk is taken one step further with a second collector.
    Map->Data->SerializeContents(DataCollector);
    auto Holds = [&](UObject* Object)
    {
        for (UObject* Reference : DataCollector.References)
            if (Reference == Object)
                return true;
        return false;
    };
    EXPECT_TRUE(Holds(Find(u"PkgA")));
    EXPECT_TRUE(Holds(Find(u"PkgB")));
    EXPECT_TRUE(Holds(LinkerToObject(LinkerA)));
    EXPECT_TRUE(Holds(LinkerToObject(LinkerB)));

    // A lower bound: the two list entries must be counted, while spare capacity and the other
    // containers may add more.
    FMemoryCountStream Memory(Map->Data);
    EXPECT_GE(Memory.BytesInUse, uint32_t(sizeof(FPackageMapEntry) * 2));
}
} // namespace
