// Actor templates: property paths, the defaults image and its arrays, the
// edited path list, and the stored form at its version gate.

#include "../LevelTestSupport.h"
#include "../TableStreamSupport.h"
#include "TemplateSample.h"

#include "core/EngineError.h"
#include "core/LogOutput.h"
#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"
#include "engine/records/ActorTemplate.h"
#include "object/MemoryFileService.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

// Runs actor templates against a sample class whose defaults fill a raw byte image. A path is
// resolved either to a property or to a byte offset, and the tests read and write values in the
// image at that offset. The stored form is checked twice, through a package saved to and loaded
// from an in-memory file service, and through table streams that can be given a version. The
// fixture registers the classes and swaps the global file service before a template is made, and
// puts the service back afterwards.
MG_IMPLEMENT_CLASS(UTemplateSample)

namespace
{

class ActorTemplateTest : public LevelTest
{
protected:
    // The sample is registered with its StaticConstructor because the paths need the properties
    // declared there. The registrations are processed before a test asks for a template of either
    // class.
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterNativeClass<UActorTemplate>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<UTemplateSample>(FName(u"LevelTests"), 0, UObject::StaticClass(),
                                             &UTemplateSample::StaticConstructor);
        ProcessPendingRegistrations();
        SavedFiles = GFileService;
        GFileService = &Files;
        Pkg = FindOrMakePackage(nullptr, FName(u"Templates"));
    }
    void TearDown() override
    {
        // Files is a member and dies with the fixture, so the global pointer must stop referring
        // to it here.
        GFileService = SavedFiles;
        LevelTest::TearDown();
    }

    // The image is built from the class at once, so a new template already holds the sample's
    // defaults, such as 3 for Count.
    UActorTemplate* MakeTemplate(const char16_t* Name)
    {
        auto* Template =
            Cast<UActorTemplate>(UObject::MakeObject(UActorTemplate::StaticClass(), Pkg, FName(Name), OF_Public));
        Template->TemplateClass = UTemplateSample::StaticClass();
        Template->BuildDefaultsImage(Template->TemplateClass);
        return Template;
    }
    // Gives a reference straight into the image bytes, so an assignment through it edits the
    // template. T must be the native type of the property at Path, since nothing but the size is
    // compared.
    template <class T>
    T& ImageValue(UActorTemplate* Template, const char16_t* Path)
    {
        const int32_t Offset = UActorTemplate::PropertyPathOffset(UTemplateSample::StaticClass(), FString(Path));
        EXPECT_GE(Offset, 0);
        EXPECT_LE(Offset + int32_t(sizeof(T)), Template->GetImageSize());
        return *reinterpret_cast<T*>(Template->GetImage() + Offset);
    }
    UProperty* Named(UStruct* Struct, const char16_t* Name) { return FindNamedProperty(Struct, Name); }

    FMemoryFileService Files;
    FFileService* SavedFiles = nullptr;
    UPackage* Pkg = nullptr;
};

TEST_F(ActorTemplateTest, PathsResolveThroughStructsAndObjectsInAnyCase)
{
    UActorTemplate* Template = MakeTemplate(u"Paths");
    UClass* Class = UTemplateSample::StaticClass();
    auto* Inner = CastToStructProperty(Named(Class, u"Inner"));
    ASSERT_NE(Inner, nullptr);
    UProperty* B = Named(Inner->StructType, u"B");
    struct FCase
    {
        const char16_t* Path;
        UProperty* Property;
        int32_t Offset;
    };
    // Each row holds the results of both walks: a property or null, and an offset or -1. For
    // inner.b the offset is that of Inner plus 4, as B follows the four-byte A. Nothing.B fails
    // because, past the unknown head, B is sought in the sample class itself, which has it only
    // inside Inner.
    const FCase Cases[] = {
        {u"Count", Named(Class, u"Count"), Named(Class, u"Count")->ValueOffset},
        {u"inner.b", B, Inner->ValueOffset + int32_t(offsetof(FSampleInner, B))},
        // A head that names nothing: the rest in the same struct.
        {u"Nothing.Count", Named(Class, u"Count"), Named(Class, u"Count")->ValueOffset},
        {u"Nothing.B", nullptr, -1},
        {u"Inner.Nothing", nullptr, -1},
        {u"Missing", nullptr, -1},
        // An unknown object: the rest in the struct itself; the offset walk
        // takes the whole head as a name.
        {u"Nobody@Count", Named(Class, u"Count"), -1},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(int32_t(&Case - Cases));
        EXPECT_EQ(Template->ResolvePropertyPath(Class, FString(Case.Path)), Case.Property);
        EXPECT_EQ(UActorTemplate::PropertyPathOffset(Class, FString(Case.Path)), Case.Offset);
    }
    // An object of the template's outer names the class to continue in.
    UObject::MakeObject(UActorTemplate::StaticClass(), Pkg, FName(u"Sibling"), OF_Public);
    // Count resolved behind the unknown name Nobody, but here the head is found, so the search no
    // longer falls back to the sample class.
    EXPECT_EQ(Template->ResolvePropertyPath(Class, FString(u"Sibling@Count")), nullptr);
}

TEST_F(ActorTemplateTest, ArrayElementsComeFromTheImageWithObjectsAsHandles)
{
    UActorTemplate* Template = MakeTemplate(u"Arrays");
    EXPECT_EQ(ImageValue<int32_t>(Template, u"Count"), 3);
    UObject* First = UObject::MakeObject(UActorTemplate::StaticClass(), Pkg, FName(u"First"), OF_Public);
    UObject* Second = UObject::MakeObject(UActorTemplate::StaticClass(), Pkg, FName(u"Second"), OF_Public);
    // The image holds real arrays, not copies of their contents, so assigning through the typed
    // reference fills them in place.
    ImageValue<TArray<UObject*>>(Template, u"Parts") = {First, Second};
    ImageValue<TArray<int32_t>>(Template, u"Numbers") = {7, -9};

    EXPECT_EQ(Template->GetArrayElementFromPath(FString(u"Parts"), 1), MakeBytecodeHandle(Second));
    EXPECT_EQ(ResolveBytecodeHandle(Template->GetArrayElementFromPath(FString(u"Parts"), 0)), First);
    EXPECT_EQ(Template->GetArrayObject(FString(u"Parts"), 1), Second);
    // Elements come back as 32-bit words, so -9 arrives as 4294967287 and the caller has to cast
    // it back.
    EXPECT_EQ(Template->GetArrayElementFromPath(FString(u"Numbers"), 1), uint32_t(-9));
    // At the count, below zero, on no array: 0.
    EXPECT_EQ(Template->GetArrayElementFromPath(FString(u"Parts"), 2), 0u);
    EXPECT_EQ(Template->GetArrayElementFromPath(FString(u"Parts"), -1), 0u);
    EXPECT_EQ(Template->GetArrayElementFromPath(FString(u"Count"), 0), 0u);
    // Numbers holds plain integers; its 7 must not be taken for an object handle.
    EXPECT_EQ(Template->GetArrayObject(FString(u"Numbers"), 0), nullptr);

    // The image keeps what it refers to through a collection.
    Template->SetFlags(OF_Rooted);
    // The index is taken before the collection so that the check afterwards compares pointers
    // without touching an object that may be gone.
    const int32_t SecondIndex = Second->GetIndex();
    // Only the template is rooted. Second survives just because the template reports the
    // references held in its image.
    CollectGarbageOnRequest();
    EXPECT_EQ(GetObjectAt(SecondIndex), Second);
    Template->ClearFlags(OF_Rooted);
}

TEST_F(ActorTemplateTest, EditedPathsAreKeptOncePerExactText)
{
    UActorTemplate* Template = MakeTemplate(u"Edits");
    UProperty* Count = Named(UTemplateSample::StaticClass(), u"Count");
    Template->AddEditedPath(Count, FString(u"Count"));
    Template->AddEditedPath(Count, FString(u"Count"));
    // The property is Count again but the text differs, which makes a second entry: the text is
    // the key, not the property.
    Template->AddEditedPath(Count, FString(u"Inner.A"));
    EXPECT_EQ(Template->EditedPaths.Num(), 2);
    EXPECT_TRUE(Template->HasEditedPath(FString(u"Count")));
    // Unlike path resolution, the lookup in this list minds the case.
    EXPECT_FALSE(Template->HasEditedPath(FString(u"count")));
    Template->RemoveEditedPath(FString(u"Count"));
    ASSERT_EQ(Template->EditedPaths.Num(), 1);
    EXPECT_EQ(Template->EditedPaths[0].Path, FString(u"Inner.A"));
}

TEST_F(ActorTemplateTest, APackageRoundTripKeepsEditedValuesAndDropsPathsThatNoLongerResolve)
{
    UActorTemplate* Template = MakeTemplate(u"Crate");
    UObject* Part = UObject::MakeObject(UActorTemplate::StaticClass(), Pkg, FName(u"Lid"), OF_Public);
    Template->TemplateFlags = 6;
    ImageValue<int32_t>(Template, u"Count") = 8;
    ImageValue<float>(Template, u"Inner.B") = 2.5f;
    ImageValue<FString>(Template, u"Label") = u"Crate";
    ImageValue<TArray<UObject*>>(Template, u"Parts") = {Part};
    // The entries are added without a property. Loading has to find it from the text, which it can
    // do for three of them but not for Gone.
    for (const char16_t* Path : {u"Count", u"Inner.B", u"Gone", u"Parts"})
        Template->AddEditedPath(nullptr, FString(Path));
    ASSERT_EQ(1, SavePackageFile(Pkg, nullptr, OF_Public, u"Templates.u", GWarningOutput));
    // With the package out of memory, the load below has to read the saved file. The old pointers
    // are not used from here on, and objects are looked up by name again.
    PurgePackageFromMemory(Pkg);

    ASSERT_NE(UObject::LoadPackageByName(nullptr, u"Templates.u", 0), nullptr);
    auto* Loaded = Cast<UActorTemplate>(
        UObject::FindObjectByPath(UActorTemplate::StaticClass(), ANY_PACKAGE, u"Templates.Crate", false));
    ASSERT_NE(Loaded, nullptr);
    EXPECT_EQ(Loaded->TemplateClass, UTemplateSample::StaticClass());
    EXPECT_EQ(Loaded->TemplateFlags, 6);
    EXPECT_EQ(ImageValue<int32_t>(Loaded, u"Count"), 8);
    EXPECT_EQ(ImageValue<float>(Loaded, u"Inner.B"), 2.5f);
    // A was never written, so its default of 0 shows that the edit of its neighbour B did not
    // spill over.
    EXPECT_EQ(ImageValue<int32_t>(Loaded, u"Inner.A"), 0);
    // Label was changed but never listed as edited, and its value still comes back.
    EXPECT_EQ(ImageValue<FString>(Loaded, u"Label"), FString(u"Crate"));
    UObject* LoadedPart = Loaded->GetArrayObject(FString(u"Parts"), 0);
    ASSERT_NE(LoadedPart, nullptr);
    EXPECT_EQ(FString(LoadedPart->GetName()), FString(u"Lid"));
    std::vector<FString> Paths;
    for (const FEditedProperty& Entry : Loaded->EditedPaths)
    {
        Paths.push_back(Entry.Path);
        EXPECT_NE(Entry.Property, nullptr);
    }
    EXPECT_EQ(Paths, (std::vector<FString>{FString(u"Count"), FString(u"Inner.B"), FString(u"Parts")}));
}

TEST_F(ActorTemplateTest, TheFlagsWordIsStoredFromItsVersionOn)
{
    // The last version without the flags word and the first one with it.
    for (const int32_t Version : {UActorTemplate::FlagsVersion - 1, UActorTemplate::FlagsVersion})
    {
        UActorTemplate* Template = MakeTemplate(u"Gate");
        Template->TemplateFlags = 9;
        ImageValue<int32_t>(Template, u"Count") = 11;
        Template->AddEditedPath(nullptr, FString(u"Count"));
        // The writer and the reader share this table, so an object reference written as an entry
        // leads back to the same object.
        FObjectTable Table;
        TArray<uint8_t> Bytes;
        {
            FTableWriter Writer(Bytes, Table, Version);
            Template->SerializeContents(Writer);
        }
        UActorTemplate* Copy = MakeTemplate(u"GateCopy");
        FTableReader Reader(Bytes, Table, Version);
        Copy->SerializeContents(Reader);
        EXPECT_EQ(Reader.Error, 0);
        // Ending exactly at the last byte shows that both sides agree on whether the flags word is
        // there.
        EXPECT_EQ(Reader.GetPosition(), Bytes.Num());
        // Below the gate the 9 is not stored, and the copy keeps the 0 it was made with.
        EXPECT_EQ(Copy->TemplateFlags, Version >= UActorTemplate::FlagsVersion ? 9 : 0) << Version;
        EXPECT_EQ(ImageValue<int32_t>(Copy, u"Count"), 11);
        EXPECT_TRUE(Copy->HasEditedPath(FString(u"Count")));
        // The second pass makes templates under the same two names, so those of this pass are
        // purged first.
        Template->SetFlags(OF_Unreachable);
        Copy->SetFlags(OF_Unreachable);
        PurgeUnreachableObjects();
    }
}

TEST_F(ActorTemplateTest, APathCountBeyondTheBytesLeftIsTheLoadersError)
{
    UActorTemplate* Template = MakeTemplate(u"Hostile");
    FObjectTable Table;
    // The base data, the class and the flags, then a count no stream of
    // this size can hold.
    TArray<uint8_t> Hostile;
    {
        FTableWriter Writer(Hostile, Table, UActorTemplate::FlagsVersion);
        UObject* Base = Template;
        // The qualified call writes only the base class's part, which leaves the template's own
        // fields to be written by hand below.
        Base->UObject::SerializeContents(Writer);
        UObject* Class = Template->TemplateClass;
        Writer.TransferObjectRef(Class);
        int32_t Flags = 0;
        // This is 2147483632, still positive as a signed number, so a test for negative counts
        // alone would let it through.
        int32_t Count = 0x7FFFFFF0;
        Writer << Flags << Count;
    }
    UActorTemplate* Copy = MakeTemplate(u"HostileCopy");
    FTableReader Reader(Hostile, Table, UActorTemplate::FlagsVersion);
    EXPECT_THROW(Copy->SerializeContents(Reader), FEngineError);
    // What the template held stays sound.
    EXPECT_EQ(ImageValue<int32_t>(Copy, u"Count"), 3);
}

} // namespace
