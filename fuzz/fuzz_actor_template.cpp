// Arbitrary bytes as the stored form of an actor template. Input: the
// package version as two bytes (little-endian), then the data. Object
// references are compact indices into a fixed table (0 none, 1 the sample
// class, 2 an object, 3 a class without properties); names are compact
// indices into a small table holding the sample's property and type names.
//
// Whatever loads must be sound: every edited path resolves, the image's
// arrays answer every index, and the template saves and loads again. Damaged
// input ends in a refused load (the stream's error or the loader's thrown
// error), never in a crash, a hang or a stray read.

#include "../tests/engine/records/TemplateSample.h"
#include "FuzzObjectSystem.h"

#include "core/EngineError.h"
#include "core/MemoryStream.h"
#include "core/Names.h"
#include "core/SerializeTypes.h"
#include "core/String.h"
#include "engine/records/ActorTemplate.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

MG_IMPLEMENT_CLASS(UTemplateSample)

namespace
{

struct FTables
{
    static inline UObject* Objects[4] = {};
    static constexpr int32_t ObjectCount = 4;
    static inline FName Names[12];
    static constexpr int32_t NameCount = 12;
};

using FReader = TFuzzTableStream<FMemoryReader, FTables>;
using FWriter = TFuzzTableStream<FMemoryWriter, FTables>;

UActorTemplate* GTemplate = nullptr;
UActorTemplate* GCopy = nullptr;

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

void StartOnce()
{
    if (!StartObjectSystemOnce(
            []
            {
                const FName Package(u"FuzzTemplates");
                RegisterNativeClass<UActorTemplate>(Package, 0, UObject::StaticClass());
                RegisterNativeClass<UTemplateSample>(Package, 0, UObject::StaticClass(),
                                                     &UTemplateSample::StaticConstructor);
            },
            true))
        return;
    UObject* Outer = GetTransientPackage();
    auto Make = [&](UClass* Class, const char16_t* Name)
    {
        UObject* Object = UObject::MakeObject(Class, Outer, FName(Name), 0);
        Require(Object != nullptr);
        Object->SetFlags(OF_Rooted);
        return Object;
    };
    FTables::Objects[1] = UTemplateSample::StaticClass();
    FTables::Objects[2] = Make(UTemplateSample::StaticClass(), u"Part");
    FTables::Objects[3] = UActorTemplate::StaticClass();
    GTemplate = static_cast<UActorTemplate*>(Make(UActorTemplate::StaticClass(), u"Template"));
    GCopy = static_cast<UActorTemplate*>(Make(UActorTemplate::StaticClass(), u"Copy"));
    const char16_t* Names[] = {u"Count", u"Inner",       u"Label",       u"Parts",           u"Numbers",    u"A",
                               u"B",     u"IntProperty", u"SampleInner", u"ObjectProperty0", u"StrProperty"};
    for (int32_t I = 0; I < 11; ++I)
        FTables::Names[I + 1] = FName(Names[I]);
}

// False when the load was refused.
bool Load(UActorTemplate& Template, const uint8_t* Data, int64_t Size, int32_t Version)
{
    FReader Reader(Data, Size);
    Reader.Loading = 1;
    Reader.Persistent = 1;
    Reader.Version = Version;
    try
    {
        Template.SerializeContents(Reader);
    }
    catch (const FEngineError&)
    {
        return false;
    }
    return !Reader.Error;
}

void Exercise(UActorTemplate& Template)
{
    for (const FEditedProperty& Entry : Template.EditedPaths)
    {
        Require(Template.ResolvePropertyPath(Template.TemplateClass, Entry.Path) != nullptr);
        const int32_t Offset = UActorTemplate::PropertyPathOffset(Template.TemplateClass, Entry.Path);
        Require(Offset < 0 || Offset < Template.GetImageSize());
        for (int32_t Index = -1; Index < 4; ++Index)
        {
            Template.GetArrayElementFromPath(Entry.Path, Index);
            Template.GetArrayObject(Entry.Path, Index);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    if (Size < 2)
        return 0;
    const int32_t Version = Data[0] | (Data[1] << 8);
    if (!Load(*GTemplate, Data + 2, int64_t(Size - 2), Version))
        return 0;
    Exercise(*GTemplate);

    // What loaded saves, and the saved form loads again.
    TArray<uint8_t> Saved;
    {
        FWriter Writer(Saved);
        Writer.Saving = 1;
        Writer.Persistent = 1;
        Writer.Version = Version;
        GTemplate->SerializeContents(Writer);
    }
    Require(Load(*GCopy, Saved.GetData(), Saved.Num(), Version));
    Require(GCopy->EditedPaths.Num() == GTemplate->EditedPaths.Num());
    Exercise(*GCopy);
    return 0;
}
