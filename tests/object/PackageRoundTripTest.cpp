// Packages end to end: a package saved, purged and loaded back equal; a
// package importing another; conform saves; the package file's own layout.

#include "PackageTestSupport.h"

#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageFormat.h"
#include "object/packages/PackageSave.h"

#include <cstring>

namespace
{
// memcpy avoids an unaligned read, and the value is taken in the byte order of the machine. Offset
// + 4 must lie within the data; the layout test reads up to offset 60 and first requires more than
// 64 bytes.
int32_t ReadInt(const std::vector<uint8_t>& Bytes, size_t Offset)
{
    int32_t Value = 0;
    std::memcpy(&Value, Bytes.data() + Offset, 4);
    return Value;
}

TEST_F(PackageTest, SavedPackageLoadsBackEqual)
{
    BuildPackageA();
    ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
    EXPECT_TRUE(Files.Exists(u"PkgA.u"));
    // The temporary file of the save must be gone once the save has succeeded.
    EXPECT_FALSE(Files.Exists(u"PkgA.Save.tmp"));
    PurgePackage(u"PkgA");
    // Without this check the lookups below could find the original objects, and the test would
    // pass with nothing loaded.
    ASSERT_EQ(nullptr, Find(u"PkgA.First"));

    UPackage* Loaded = LoadPackageFile(nullptr, u"PkgA.u", 0);
    ASSERT_NE(Loaded, nullptr);
    // 0x29 is 0x20, 0x08 and 0x01 together, so the other package flags are left out of the
    // comparison.
    EXPECT_EQ(Loaded->PackageFlags & 0x29u, 0x01u); // saved with 0x01, without 0x08 and 0x20

    UTestObject* First = Cast<UTestObject>(Find(u"PkgA.First"));
    UTestDerived* Second = Cast<UTestDerived>(Find(u"PkgA.Second"));
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->Extra, 11);
    EXPECT_EQ(First->ByteValue, 3);
    EXPECT_EQ(First->IntValue, 99);
    // 2 is bit 1 alone. Comparing the whole word also shows that no neighbouring bit was set.
    EXPECT_EQ(First->BoolWord, 2u);
    // 2.5, like 2.0 and 0.125 below, is exact in binary, so comparing for equality is sound.
    EXPECT_EQ(First->FloatValue, 2.5f);
    // References inside the package must come back as pointers to the reloaded object, which is
    // why identity is compared.
    EXPECT_EQ(First->ObjectRef, Second);
    EXPECT_TRUE(First->NameValue == FName(u"Hello"));
    EXPECT_EQ(First->Delegate.Object, Second);
    EXPECT_TRUE(First->Delegate.FunctionName == FName(u"OnSecond"));
    EXPECT_EQ(First->ClassRef, UTestDerived::StaticClass()); // an import of a native class
    ASSERT_EQ(First->IntArray.Num(), 3);
    EXPECT_EQ(First->IntArray[2], 6);
    EXPECT_EQ(First->StructValue.A, 1);
    EXPECT_EQ(First->StructValue.B, 2.0f);
    EXPECT_TRUE(First->StructValue.S == u"x");
    EXPECT_TRUE(First->StructValue.N == FName(u"Nm"));
    EXPECT_EQ(First->StructValue.Ref, Second);
    EXPECT_EQ(First->DoubleValue, 0.125);
    // U+0101 does not fit in 8 bits, so this fails if the text is narrowed on the way.
    EXPECT_TRUE(First->StringValue == u"wide \u0101 text");
    EXPECT_EQ(First->FixedInts[1], 8);
    ASSERT_EQ(First->StringArray.Num(), 2);
    EXPECT_TRUE(First->StringArray[1] == u"two");
    EXPECT_EQ(First->StaticInts[3], 17);
    EXPECT_EQ(First->StaticInts[2], 42); // the default, never written
    ASSERT_NE(First->Instanced, nullptr);
    // The outer is checked as well, since this object belongs to First and not directly to the
    // package.
    EXPECT_EQ(First->Instanced->GetOuter(), First);
    EXPECT_EQ(First->Instanced->Payload, 77);
    EXPECT_TRUE(First->Instanced->Label == u"inner");
    ASSERT_EQ(First->StructArray.Num(), 2);
    EXPECT_EQ(First->StructArray[1].A, 21);
    EXPECT_TRUE(First->StructArray[1].S == u"second");
    EXPECT_TRUE(First->TransientText == u"Fresh"); // transient values are not saved

    // The script class, its function's code and an instance of it.
    UClass* Script = Cast<UClass>(Find(u"PkgA.ScriptThing"));
    ASSERT_NE(Script, nullptr);
    EXPECT_EQ(Script->GetSuperClass(), UTestObject::StaticClass());
    UIntProperty* ScriptInt = Cast<UIntProperty>(FindNamedProperty(Script, u"ScriptInt"));
    UObjectProperty* ScriptRef = Cast<UObjectProperty>(FindNamedProperty(Script, u"ScriptRef"));
    ASSERT_NE(ScriptInt, nullptr);
    ASSERT_NE(ScriptRef, nullptr);
    // The native part of an instance ends at sizeof(UTestObject). A script property with a smaller
    // offset would overlap native fields.
    EXPECT_GE(ScriptInt->ValueOffset, int32_t(sizeof(UTestObject)));
    // ElementIn turns the start of a value block into the address of the property's value. Here
    // the block is the class defaults; for Third below it is the object itself.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(ScriptInt->ElementIn(Script->GetDefaults())), 5);
    UFunction* Run = Cast<UFunction>(Find(u"PkgA.ScriptThing.Run"));
    ASSERT_NE(Run, nullptr);
    // The program holds a handle to Second and the index of a name, and both depend on the running
    // process. The expected bytes are therefore built after loading and not kept from before the
    // purge.
    const std::vector<uint8_t> Expected = ScriptProgram(MakeBytecodeHandle(Second), FName(u"LabelName").GetIndex());
    // The size is asserted first because memcmp below reads Expected.size() bytes from both sides.
    ASSERT_EQ(Run->Bytecode.Num(), int32_t(Expected.size())); // positions as stored
    EXPECT_EQ(0, std::memcmp(Run->Bytecode.GetData(), Expected.data(), Expected.size()));

    UObject* Third = Find(u"PkgA.Third");
    ASSERT_NE(Third, nullptr);
    EXPECT_EQ(Third->GetClass(), Script);
    // No C++ type declares the script members, so they are reached through the loaded properties.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(ScriptInt->ElementIn(reinterpret_cast<uint8_t*>(Third))), 123);
    EXPECT_EQ(*reinterpret_cast<UObject**>(ScriptRef->ElementIn(reinterpret_cast<uint8_t*>(Third))), First);
    // ScriptThing derives from UTestObject, which makes this cast valid and shows that the native
    // part of the object was read too.
    EXPECT_EQ(static_cast<UTestObject*>(Third)->IntValue, 3);

    UTestSubObject* Grouped = Cast<UTestSubObject>(Find(u"PkgA.Group.Grouped"));
    ASSERT_NE(Grouped, nullptr);
    EXPECT_EQ(Grouped->Payload, 5);

    // Everything finished: data read, after-load run, bound to the linker.
    for (UObject* Object : {static_cast<UObject*>(First), static_cast<UObject*>(Second), Third,
                            static_cast<UObject*>(Script), static_cast<UObject*>(Run)})
    {
        EXPECT_FALSE(Object->HasAnyFlags(OF_DataPending | OF_NeedAfterLoad | OF_BeingLoaded));
        EXPECT_TRUE(Object->HasAnyFlags(OF_BaseReached));
        EXPECT_NE(Object->GetLinker(), nullptr);
    }
}

TEST_F(PackageTest, LoadingOneObjectByPathCreatesOnlyWhatItNeeds)
{
    BuildPackageA();
    ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
    PurgePackage(u"PkgA");

    UObject* Second = UObject::LoadObjectByPath(UTestDerived::StaticClass(), nullptr, u"PkgA.Second", nullptr, 0);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(static_cast<UTestDerived*>(Second)->Extra, 11);
    EXPECT_EQ(Find(u"PkgA.Third"), nullptr); // not asked for, not needed

    // The verify flag only tests.
    EXPECT_EQ(UObject::LoadObjectByPath(UTestObject::StaticClass(), nullptr, u"PkgA.First", nullptr, LOAD_Verify),
              LoadExportExistsMarker);
    // With LOAD_Verify the result is LoadExportExistsMarker and not an object, so it is to be
    // compared and never read through. First must still be absent.
    EXPECT_EQ(Find(u"PkgA.First"), nullptr);

    // A nested load batch finishes only at the outermost close.
    OpenLoadBatch();
    // The load has a batch of its own inside the open one, so it returns First before its
    // after-load step has run.
    UObject* First = UObject::LoadObjectByPath(UTestObject::StaticClass(), nullptr, u"PkgA.First", nullptr, 0);
    ASSERT_NE(First, nullptr);
    EXPECT_TRUE(First->HasAnyFlags(OF_NeedAfterLoad));
    // Fields of First are read below this line, because its data is sure to be complete once the
    // outermost batch has closed.
    CloseLoadBatch();
    EXPECT_FALSE(First->HasAnyFlags(OF_NeedAfterLoad | OF_DataPending));
    // The reference must bind to the Second that was loaded earlier, not to another copy.
    EXPECT_EQ(static_cast<UTestObject*>(First)->ObjectRef, Second);
}

TEST_F(PackageTest, PackageImportingAnotherBindsItsObjects)
{
    BuildPackageA();
    ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));

    UPackage* PackageB = FindOrMakePackage(nullptr, FName(u"PkgB"));
    UTestObject* User =
        static_cast<UTestObject*>(UObject::MakeObject(UTestObject::StaticClass(), PackageB, FName(u"User"), OF_Public));
    User->ObjectRef = Find(u"PkgA.Third");
    // A reference inside a struct must become an import just as the plain property above does.
    User->StructValue.Ref = Find(u"PkgA.Group.Grouped");
    ASSERT_EQ(1, SavePackageFile(PackageB, nullptr, OF_Public, u"PkgB.u", GWarningOutput));
    PurgePackage(u"PkgB");
    // PkgA has to leave memory as well; otherwise the import could bind to the objects still there
    // and its file would not be needed.
    PurgePackage(u"PkgA");

    ASSERT_NE(LoadPackageFile(nullptr, u"PkgB.u", 0), nullptr);
    UTestObject* Loaded = Cast<UTestObject>(Find(u"PkgB.User"));
    ASSERT_NE(Loaded, nullptr);
    UObject* Third = Find(u"PkgA.Third"); // PkgA was found by its name and loaded for the import
    ASSERT_NE(Third, nullptr);
    EXPECT_EQ(Loaded->ObjectRef, Third);
    EXPECT_EQ(static_cast<UTestObject*>(Third)->IntValue, 3);
    // Third came in as a by-product of loading PkgB and must be as complete as the objects of
    // PkgB.
    EXPECT_FALSE(Third->HasAnyFlags(OF_DataPending | OF_NeedAfterLoad));
    EXPECT_EQ(Loaded->StructValue.Ref, Find(u"PkgA.Group.Grouped"));
    EXPECT_NE(ULinkerLoad::FindForRoot(Find(u"PkgA")), nullptr);
}

TEST_F(PackageTest, ExportOfAPrivateObjectIsRefusedToImporters)
{
    UPackage* PackageA = FindOrMakePackage(nullptr, FName(u"PkgA"));
    // Flags of 0 leave out OF_Public, and that is what bars other packages from referring to
    // Hidden.
    UObject* Hidden = UObject::MakeObject(UTestSubObject::StaticClass(), PackageA, FName(u"Hidden"), 0);
    UObject::MakeObject(UTestSubObject::StaticClass(), PackageA, FName(u"Visible"), OF_Public);

    // Saving another package that refers to the private object fails and lists its referencers.
    UPackage* PackageB = FindOrMakePackage(nullptr, FName(u"PkgB"));
    UTestObject* User =
        static_cast<UTestObject*>(UObject::MakeObject(UTestObject::StaticClass(), PackageB, FName(u"User"), OF_Public));
    User->ObjectRef = Hidden;
    // Gives the failing save an existing file that it could damage.
    Files.Bytes(u"PkgB.u") = {1, 2, 3};
    FRecordingFeedback SaveErrors;
    // The error goes to the feedback object passed in, while the list of referencers goes to the
    // fixture's Feedback, so the checks below look at both.
    EXPECT_EQ(0, SavePackageFile(PackageB, nullptr, OF_Public, u"PkgB.u", &SaveErrors));
    EXPECT_TRUE(SaveErrors.Contains(u"Can't save PkgB.u: Graph is linked to external private object TestSubObject "
                                    u"PkgA.Hidden"));
    EXPECT_TRUE(Feedback.Contains(u"Referencers of TestSubObject PkgA.Hidden:"));
    EXPECT_TRUE(Feedback.Contains(u"   TestObject PkgB.User"));
    EXPECT_EQ(Files.Bytes(u"PkgB.u"), (std::vector<uint8_t>{1, 2, 3})); // the old file stays
    EXPECT_FALSE(Files.Exists(u"PkgB.Save.tmp"));
}

TEST_F(PackageTest, ConformSaveKeepsExportPositionsAndIdentity)
{
    BuildPackageA();
    ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
    PurgePackage(u"PkgA");
    // A conform save works against the linker of the earlier file, so the package is loaded back
    // before it is changed.
    ASSERT_NE(LoadPackageFile(nullptr, u"PkgA.u", 0), nullptr);
    ULinkerLoad* Old = ULinkerLoad::FindForRoot(Find(u"PkgA"));
    ASSERT_NE(Old, nullptr);
    // Identity, paths and names are copied out because Old belongs to the package purged further
    // down.
    const FGuid Identity = Old->Header.Guid;
    EXPECT_TRUE(Identity.IsValid());
    ASSERT_EQ(Old->Header.Generations.Num(), 1);

    std::vector<std::u16string> OldPaths;
    for (int32_t I = 0; I < Old->ExportMap.Num(); ++I)
        OldPaths.push_back(Old->ExportPathText(I).CharsOrEmpty());
    std::vector<FName> OldNames;
    for (FName Name : Old->NameMap)
        OldNames.push_back(Name);

    // One object goes, one comes.
    UObject* Removed = Find(u"PkgA.Group.Grouped");
    int32_t RemovedIndex = -1;
    // Searching by LoadedObject works because the whole package was loaded; an export not yet
    // created would have no pointer to compare.
    for (int32_t I = 0; I < Old->ExportMap.Num(); ++I)
        if (Old->ExportMap[I].LoadedObject == Removed)
            RemovedIndex = I;
    ASSERT_GE(RemovedIndex, 0);
    // Not public and marked transient, the object is left out of the save although it still
    // exists.
    Removed->ClearFlags(OF_Public);
    Removed->SetFlags(OF_Transient);
    UObject::MakeObject(UTestSubObject::StaticClass(), Find(u"PkgA"), FName(u"Added"), OF_Public);

    // Passing Old makes this a conform save: exports and names of the earlier file keep their
    // positions and new ones go behind them. If Old had 12 exports with Grouped at 7, slot 7
    // becomes empty and Added goes in at 12 or later.
    ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput, Old));
    PurgePackage(u"PkgA");
    ASSERT_NE(LoadPackageFile(nullptr, u"PkgA.u", 0), nullptr);
    ULinkerLoad* New = ULinkerLoad::FindForRoot(Find(u"PkgA"));
    ASSERT_NE(New, nullptr);
    EXPECT_TRUE(New->Header.Guid == Identity);
    // The conform save adds a generation to the one in the old file. The newest is last and
    // records the present sizes of the tables.
    ASSERT_EQ(New->Header.Generations.Num(), 2);
    EXPECT_EQ(New->Header.Generations[1].ExportCount, New->ExportMap.Num());
    EXPECT_EQ(New->Header.Generations[1].NameCount, New->NameMap.Num());

    // The emptied entry still counts, so the table holds at least all the old entries plus Added.
    ASSERT_GE(New->ExportMap.Num(), int32_t(OldPaths.size()) + 1);
    for (int32_t I = 0; I < int32_t(OldPaths.size()); ++I)
    {
        if (I == RemovedIndex)
        {
            EXPECT_TRUE(New->ExportMap[I].ObjectName.IsNone()); // an empty entry holds the place
            EXPECT_EQ(New->ExportMap[I].SerialSize, 0);
            continue;
        }
        EXPECT_EQ(std::u16string(New->ExportPathText(I).CharsOrEmpty()), OldPaths[I]) << I;
    }
    EXPECT_TRUE(New->ExportMap.Last().ObjectName == FName(u"Added"));
    // Names keep their slots too, including those that the removed object alone may have used.
    for (int32_t I = 0; I < int32_t(OldNames.size()); ++I)
        EXPECT_TRUE(New->NameMap[I] == OldNames[I]) << I;
    // Positions are not enough: the data of a kept object must also load from where the new file
    // puts it.
    EXPECT_EQ(Cast<UTestObject>(Find(u"PkgA.First"))->IntValue, 99);
}

TEST_F(PackageTest, FileLayoutFollowsTheFormat)
{
    BuildPackageA();
    ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
    const std::vector<uint8_t> Bytes = Files.Bytes(u"PkgA.u");
    ASSERT_GT(Bytes.size(), 64u);
    EXPECT_EQ(uint32_t(ReadInt(Bytes, 0)), 0x9E2A83C1u);
    EXPECT_EQ(ReadInt(Bytes, 4), 275);
    // Offsets 12 to 35 hold a count and an offset each for names, exports and imports, in that
    // order. In the file itself the imports come before the exports.
    const int32_t NameCount = ReadInt(Bytes, 12);
    const int32_t NameOffset = ReadInt(Bytes, 16);
    const int32_t ExportCount = ReadInt(Bytes, 20);
    const int32_t ExportOffset = ReadInt(Bytes, 24);
    const int32_t ImportCount = ReadInt(Bytes, 28);
    const int32_t ImportOffset = ReadInt(Bytes, 32);
    // The count at 52 and one record of two integers at 56 and 60 make the header 64 bytes long.
    // Each further generation would add 8 bytes and move the name table.
    EXPECT_EQ(ReadInt(Bytes, 52), 1); // one generation
    EXPECT_EQ(ReadInt(Bytes, 56), ExportCount);
    EXPECT_EQ(ReadInt(Bytes, 60), NameCount);
    EXPECT_EQ(NameOffset, 64); // names right after the header
    EXPECT_LT(NameOffset, ImportOffset);
    EXPECT_LT(ImportOffset, ExportOffset); // data, then imports, then exports
    EXPECT_GT(ImportCount, 0);

    // Read the tables back field by field with a plain reader.
    TArray<uint8_t> Copy;
    Copy.AddZeroed(int32_t(Bytes.size()));
    std::memcpy(Copy.GetData(), Bytes.data(), Bytes.size());
    FMemoryReader Reader(Copy);
    Reader.Loading = 1;
    Reader.SetPosition(ImportOffset);
    // Compact indices vary in length, so an entry cannot be reached by multiplying. Fields must be
    // read in order, and one left out would shift all that follow.
    for (int32_t I = 0; I < ImportCount; ++I)
    {
        int32_t Names[4] = {};
        SerializeCompactIndex(Reader, Names[0]); // class package, two indices
        SerializeCompactIndex(Reader, Names[1]);
        SerializeCompactIndex(Reader, Names[2]); // class name
        SerializeCompactIndex(Reader, Names[3]);
        int32_t Outer = 0;
        Reader << Outer;
        int32_t ObjectName[2] = {};
        SerializeCompactIndex(Reader, ObjectName[0]);
        SerializeCompactIndex(Reader, ObjectName[1]);
        EXPECT_TRUE(Names[0] >= 0 && Names[0] < NameCount);
        // 0 means no outer, and -n means import n - 1. With 5 imports, -5 is the last one and -6
        // would lie outside the table.
        EXPECT_TRUE(Outer <= 0 && -Outer <= ImportCount);
    }
    // Ending exactly here shows that the fields read above make up the whole entry.
    EXPECT_EQ(Reader.GetPosition(), ExportOffset);
    // Holds the end of the data seen so far. It starts at the names, because no export's data may
    // lie before them.
    int32_t Previous = NameOffset;
    for (int32_t I = 0; I < ExportCount; ++I)
    {
        int32_t ClassIndex = 0, SuperIndex = 0, Outer = 0, Name[2] = {}, Size = 0, Offset = 0;
        uint32_t Flags = 0;
        SerializeCompactIndex(Reader, ClassIndex);
        SerializeCompactIndex(Reader, SuperIndex);
        Reader << Outer;
        SerializeCompactIndex(Reader, Name[0]);
        SerializeCompactIndex(Reader, Name[1]);
        Reader << Flags;
        SerializeCompactIndex(Reader, Size);
        // An entry without data has no offset field, so with a size of 0 the next read would take
        // bytes of the following entry.
        ASSERT_GT(Size, 0);
        SerializeCompactIndex(Reader, Offset);
        // The mask is the set of object flags that may appear in the file; a bit outside it fails
        // the check.
        EXPECT_EQ(Flags & ~0x067F0185u, 0u);
        // The blocks must not overlap: data at 500 with size 40 sets Previous to 540, and the next
        // offset must be 540 or more.
        EXPECT_GE(Offset, Previous); // data in export order
        Previous = Offset + Size;
    }
    EXPECT_EQ(Reader.GetPosition(), int32_t(Bytes.size()));
    // The last block of data ends where the imports begin, so nothing lies between them.
    EXPECT_EQ(Previous, ImportOffset);
}

TEST_F(PackageTest, HeaderFormsOfOlderVersions)
{
    // Version 67: a heritage table of three GUIDs, the last is the identity.
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer.Saving = 1;
    // After the tag, the version and one more word come the count and offset pairs: 2 names, 3
    // exports and 4 imports.
    uint32_t Words[] = {0x9E2A83C1u, 67, 0, 2, 0, 3, 0, 4, 0};
    for (uint32_t& Word : Words)
        Writer << Word;
    int32_t HeritageCount = 3;
    // Nine words are 36 bytes, and the heritage count and offset make 44, so the GUIDs start right
    // behind this field.
    int32_t HeritageOffset = 44;
    Writer << HeritageCount << HeritageOffset;
    // Twelve words make three GUIDs of four words each, and the last one is 9, 10, 11, 12.
    for (uint32_t Word = 1; Word <= 12; ++Word)
        Writer << Word;
    FMemoryReader Reader(Bytes);
    Reader.Loading = 1;
    FPackageHeader Header;
    SerializePackageHeader(Reader, Header);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_TRUE(Header.Guid == FGuid(9, 10, 11, 12));
    // This form stores no generations, so one is made from the header's own counts of 3 exports
    // and 2 names.
    ASSERT_EQ(Header.Generations.Num(), 1);
    EXPECT_EQ(Header.Generations[0].ExportCount, 3);
    EXPECT_EQ(Header.Generations[0].NameCount, 2);
    EXPECT_EQ(Reader.GetPosition(), 44); // back after the heritage offset

    // A generation count the file cannot hold.
    TArray<uint8_t> Short;
    FMemoryWriter ShortWriter(Short);
    ShortWriter.Saving = 1;
    // Four GUID words follow the first nine, then a generation count with no records behind it. At
    // 8 bytes a record the count claims 8,000,000 bytes, so it has to be checked against the file
    // before it is used.
    uint32_t Current[] = {0x9E2A83C1u, 275, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 1000000};
    for (uint32_t& Word : Current)
        ShortWriter << Word;
    FMemoryReader ShortReader(Short);
    ShortReader.Loading = 1;
    FPackageHeader Damaged;
    SerializePackageHeader(ShortReader, Damaged);
    EXPECT_NE(ShortReader.Error, 0);
    // The list must stay empty and not be left filled with records that were never read.
    EXPECT_EQ(Damaged.Generations.Num(), 0);
}

TEST_F(PackageTest, ExportWithoutDataHasNoOffsetField)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer.Saving = 1;
    FExportEntry Empty;
    // An offset without a size: the entry must leave it out, so it does not show in the byte count
    // below.
    Empty.SerialOffset = 1234;
    SerializeExportEntry(Writer, Empty);
    // class, super (1 byte each), outer (4), name (base stream: nothing), flags (4), size (1)
    EXPECT_EQ(Bytes.Num(), 1 + 1 + 4 + 4 + 1);
    FExportEntry WithData;
    WithData.SerialSize = 10;
    WithData.SerialOffset = 100;
    SerializeExportEntry(Writer, WithData);
    // The size 10 takes one byte, but 100 does not fit in the six value bits of a compact index's
    // first byte and takes two. The second entry is therefore 11 + 2 bytes.
    EXPECT_EQ(Bytes.Num(), 11 + 11 + 2);
}
} // namespace

namespace
{
// A file may say an object of data is native; loaded, it stays collectable
// (native objects never are), so purging its package removes it.
TEST_F(PackageTest, OnlyScriptDefinitionsLoadAsNative)
{
    BuildPackageA();
    UObject* First = Find(u"PkgA.First");
    ASSERT_NE(First, nullptr);
    // The flag is set just for the save, to get it into the file. It is cleared right afterwards
    // because a native object would survive the purge.
    First->SetFlags(OF_Native);
    ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
    First->ClearFlags(OF_Native);
    PurgePackage(u"PkgA");
    ASSERT_EQ(nullptr, Find(u"PkgA.First"));

    ASSERT_NE(LoadPackageFile(nullptr, u"PkgA.u", 0), nullptr);
    First = Find(u"PkgA.First");
    ASSERT_NE(First, nullptr);
    EXPECT_FALSE(First->HasAnyFlags(OF_Native));
    // The second purge tests the effect and not just the flag: First would still be found if it
    // had stayed native.
    PurgePackage(u"PkgA");
    EXPECT_EQ(nullptr, Find(u"PkgA.First"));
}
} // namespace
