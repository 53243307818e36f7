// Arbitrary bytes as the stored form of a HUD item, element or text bitmap.
// Input: one byte choosing the class, then the data. Object references are
// compact indices into a fixed table (0 none, then an element, a text, an
// in-camera item, a curve, a static mesh and a material); names into (None).
//
// Whatever loads without an error must be sound: it saves and loads back to
// the same bytes, computes its placement, shows, hides and updates without a
// level. Damaged input (counts beyond the data, references of the wrong
// class) must end in a refused load or a cleared reference, never in a
// crash, a hang or a stray read.

#include "FuzzObjectSystem.h"

#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/Names.h"
#include "engine/PendingSubsystems.h"
#include "hud/items/HudCameraItems.h"
#include "hud/items/HudCircularGauge.h"
#include "hud/items/HudGauges.h"
#include "hud/items/HudIconNumber.h"
#include "hud/items/HudItemClasses.h"
#include "hud/items/HudPlacedItems.h"
#include "hud/items/HudText2D.h"
#include "hud/items/HudTextBitmap.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/ModernMaterial.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int32_t TableSize = 7;
UObject* GObjects[TableSize] = {};
FName GNames[1];

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

struct FTables
{
    static constexpr UObject** Objects = GObjects;
    static constexpr int32_t ObjectCount = TableSize;
    static constexpr FName* Names = GNames;
    static constexpr int32_t NameCount = 1;
};
template <class Base>
using FFuzzStream = TFuzzTableStream<Base, FTables>;

UClass* ClassOf(uint8_t Choice)
{
    UClass* Classes[] = {UHudItemToDisplay::StaticClass(),
                         UHudItemToDisplay_InWorld::StaticClass(),
                         UHudItemToDisplay_FacingCamera::StaticClass(),
                         UHudItemToDisplay_FacingCamera2::StaticClass(),
                         UHudItemToDisplay_InCamera::StaticClass(),
                         UHudItemToDisplay_SquaredText::StaticClass(),
                         UHudItemToDisplay_Turning::StaticClass(),
                         UHudDisplayElement::StaticClass(),
                         UHudStaticMeshElement::StaticClass(),
                         UHudCircularGaugeElement::StaticClass(),
                         UHudCursorGaugeElement::StaticClass(),
                         UHudRectangularGaugeElement::StaticClass(),
                         UHudUVTransformGaugeElement::StaticClass(),
                         UHudAnimatedIconElement::StaticClass(),
                         UHud3DNumberElement::StaticClass(),
                         UHudText2DElement::StaticClass(),
                         UHudZoneInTextBitmap::StaticClass()};
    return Classes[Choice % (sizeof(Classes) / sizeof(Classes[0]))];
}

UObject* Make(UClass* Class)
{
    UObject* Object = UObject::MakeObject(Class, GetTransientPackage(), FName(), 0);
    Require(Object != nullptr);
    UObject::RunNativeConstructor(Object);
    return Object;
}

void StartOnce()
{
    if (!StartObjectSystemOnce(
            []
            {
                RegisterHudLibraryClasses();
            },
            false))
        return;
    UClass* Table[TableSize] = {nullptr,
                                UHudStaticMeshElement::StaticClass(),
                                UHudText2DElement::StaticClass(),
                                UHudItemToDisplay_InCamera::StaticClass(),
                                UCurve::StaticClass(),
                                UStaticMesh::StaticClass(),
                                UBasicModernMaterial::StaticClass()};
    for (int32_t I = 1; I < TableSize; ++I)
    {
        GObjects[I] = Make(Table[I]);
        AddToGlobalObjectList(GObjects[I]);
    }
    std::atexit([] { ShutdownObjectSystem(); });
}

TArray<uint8_t> Save(UObject& Object)
{
    TArray<uint8_t> Bytes;
    FFuzzStream<FMemoryWriter> Writer(Bytes);
    Writer.Saving = 1;
    Writer.Persistent = 1;
    Object.SerializeContents(Writer);
    Require(!Writer.Error);
    return Bytes;
}

bool Load(UObject& Object, const uint8_t* Data, int64_t Size)
{
    FFuzzStream<FMemoryReader> Reader(Data, Size);
    Reader.Loading = 1;
    Reader.Persistent = 1;
    Object.SerializeContents(Reader);
    return !Reader.Error;
}

void Exercise(UObject& Object)
{
    if (auto* Item = Cast<UHudItemToDisplay>(&Object))
    {
        Item->GetReadyTransform();
        Item->ShowHudElementItems(0);
        Item->ShowHudElementItems(1);
        Item->PlayEvent(0);
        Item->AdvanceAnimationClocks();
        Item->UpdateElementsDetached(nullptr);
    }
    if (auto* Element = Cast<UHudDisplayElement>(&Object))
    {
        FString Error;
        Element->Validate(Error);
        Element->GetPartActor(Element->MinValue);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    if (Size < 1)
        return 0;
    UClass* Class = ClassOf(Data[0]);
    UObject* Object = Make(Class);
    if (Load(*Object, Data + 1, int64_t(Size - 1)))
    {
        const TArray<uint8_t> First = Save(*Object);
        UObject* Again = Make(Class);
        Require(Load(*Again, First.GetData(), First.Num()));
        const TArray<uint8_t> Second = Save(*Again);
        Require(Second.Num() == First.Num() &&
                std::memcmp(Second.GetData(), First.GetData(), size_t(First.Num())) == 0);
        Exercise(*Object);
        delete Again;
    }
    delete Object;
    return 0;
}
