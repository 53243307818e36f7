// Arbitrary bytes as the stored form of menu content. Input: the archive
// version as two bytes (little-endian), one byte choosing the class (model,
// page, page group, zone, format, element, cube, error table), then the
// object's data. Object references are compact indices into a fixed table
// (0 none, 1 a model with five slots of the scene's item kinds, 2 a page,
// 3 a curve, 4 an element, 5 a sound); names into a small table.
//
// Whatever loads without an error must be sound: it saves, the saved bytes
// load back without an error and save again to the same bytes. Damaged
// input (huge counts, branch commands nested without end, unknown item
// kinds, a page without its model) must end in a refused load, never in a
// crash, a hang or a stray read.

#include "FuzzObjectSystem.h"

#include "core/CompactIndex.h"
#include "core/LogOutput.h"
#include "core/MemoryStream.h"
#include "core/Names.h"
#include "engine/SoundResource.h"
#include "menus/content/MenuClasses.h"
#include "menus/content/MenuErrors.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr int32_t ObjectCount = 6;
UObject* GObjects[ObjectCount] = {};
const char16_t* const GNameTexts[] = {u"None", u"Open", u"Spin", u"Close"};
constexpr int32_t GNameCount = int32_t(sizeof(GNameTexts) / sizeof(GNameTexts[0]));
FName GNames[GNameCount];

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

class FQuietLog final : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
};
FQuietLog GQuiet;

// The place of an entry in a fuzz table (0 for one that is not there).
template <class T>
int32_t PlaceIn(const T* Table, int32_t Count, const T& Entry)
{
    const T* Found = std::find(Table + 1, Table + Count, Entry);
    return Found == Table + Count ? 0 : int32_t(Found - Table);
}

template <class Base>
class FMenuFuzzStream : public Base
{
public:
    using Base::Base;
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        int32_t Index = PlaceIn(GObjects, ObjectCount, Object);
        SerializeCompactIndex(*this, Index);
        if (this->IsLoading())
            Object = FuzzTableEntry(*this, Index, GObjects, ObjectCount);
        return *this;
    }
    FSerializer& TransferName(FName& Name) override
    {
        int32_t Index = PlaceIn(GNames, GNameCount, Name);
        SerializeCompactIndex(*this, Index);
        if (this->IsLoading())
            Name = FuzzTableEntry(*this, Index, GNames, GNameCount);
        return *this;
    }
};

UObject* Make(UClass* Class)
{
    UObject* Object = UObject::MakeObject(Class, GetTransientPackage(), FName(), 0);
    Require(Object != nullptr);
    UObject::RunNativeConstructor(Object);
    return Object;
}

void StartOnce()
{
    const bool Started = StartObjectSystemOnce(
        [] {
            RegisterMeshLibraryClasses();
            int32_t Count = 0;
            const FNativeClassRow* Rows = GetMenuNativeRecords(Count);
            RegisterNativeClassRows(FName(u"MGXMenus"), Rows, Count);
        },
        false);
    if (!Started)
        return;
    GLogOutput = &GQuiet;
    GWarningOutput = &GQuiet;
    auto* Model = static_cast<UMenuModel*>(Make(UMenuModel::StaticClass()));
    const int32_t Kinds[5] = {3, 5, 6, 8, 12};
    for (int32_t Slot = 0; Slot < 5; ++Slot)
    {
        FMenuSlotDef* Def = Model->AddSlotDef(Slot + 1);
        Def->ItemKind = Kinds[Slot];
        Def->LayoutKind = Slot % 4;
        Def->EventIds.AddItem(5);
        Def->EventIds.AddItem(19);
    }
    for (int32_t Event : {0, 1, 2, 7, 8})
        Model->EventIds.AddItem(Event);
    GObjects[1] = Model;
    GObjects[2] = Make(UMenuPage::StaticClass());
    static_cast<UMenuPage*>(GObjects[2])->Model = Model;
    GObjects[3] = Make(UCurve::StaticClass());
    GObjects[4] = Make(UMenuElement::StaticClass());
    GObjects[5] = Make(USound::StaticClass());
    for (int32_t I = 1; I < ObjectCount; ++I)
        AddToGlobalObjectList(GObjects[I]);
    for (int32_t I = 1; I < GNameCount; ++I)
        GNames[I] = FName(GNameTexts[I], FNAME_Add);
    std::atexit([] { ShutdownObjectSystem(); });
}

UClass* ClassOf(uint8_t Selector)
{
    UClass* const Classes[] = {UMenuModel::StaticClass(),  UMenuPage::StaticClass(),   UMenuPageGroup::StaticClass(),
                               UMenuZone::StaticClass(),   UMenuFormat::StaticClass(), UMenuElement::StaticClass(),
                               UMenuCube::StaticClass(),   UMenuErrors::StaticClass()};
    return Classes[Selector % (sizeof(Classes) / sizeof(Classes[0]))];
}

TArray<uint8_t> Save(UObject& Object, int32_t Version)
{
    TArray<uint8_t> Bytes;
    FMenuFuzzStream<FMemoryWriter> Writer(Bytes);
    Writer.Saving = 1;
    Writer.Persistent = 1;
    Writer.Version = Version;
    Object.SerializeContents(Writer);
    Require(!Writer.Error);
    return Bytes;
}

int32_t Load(UObject& Object, const uint8_t* Data, int64_t Size, int32_t Version)
{
    FMenuFuzzStream<FMemoryReader> Reader(Data, Size);
    Reader.Loading = 1;
    Reader.Persistent = 1;
    Reader.Version = Version;
    Object.SerializeContents(Reader);
    return Reader.Error;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    if (Size < 3)
        return 0;
    // The versions menu content was ever stored at, and a few older ones.
    const int32_t Version = 180 + int32_t((Data[0] | (Data[1] << 8)) % 96);
    UClass* Class = ClassOf(Data[2]);
    UObject* Object = Make(Class);
    if (!Load(*Object, Data + 3, int64_t(Size - 3), Version))
    {
        const TArray<uint8_t> First = Save(*Object, Version);
        UObject* Again = Make(Class);
        Require(!Load(*Again, First.GetData(), First.Num(), Version));
        const TArray<uint8_t> Second = Save(*Again, Version);
        Require(First.Num() == Second.Num());
        for (int32_t I = 0; I < First.Num(); ++I)
            Require(First[I] == Second[I]);
        delete Again;
    }
    delete Object;
    return 0;
}
