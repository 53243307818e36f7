// Arbitrary bytes as the stored form of a level's BSP model or of its
// geometry element set. Input: a mode byte (bit 0: an element set, else a
// model; bit 1: the platform value 1; bit 2: a transaction stream), the
// package version as two bytes (little-endian), then the data. Object
// references are compact indices into a fixed table (0 none, 1 a polygon
// list, 2 an actor, 3 a zone info, 4 a level); names are compact indices
// into (None, "Walls").
//
// Whatever loads without an error must be sound: a model passes its index
// checks, and both answer queries and rebuild their derived data. Damaged
// input must end in a refused load, never in a crash, a hang or a stray read.

#include "FuzzObjectSystem.h"

#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/Names.h"
#include "core/String.h"
#include "engine/EngineClasses.h"
#include "engine/LevelRecords.h"
#include "engine/PendingSubsystems.h"
#include "engine/collision/CheckHit.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
UObject* GObjects[5] = {};
FName GNames[2];
UModel* GModel = nullptr;
FGeometrySet* GSet = nullptr;

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

class FFuzzReader : public FMemoryReader
{
public:
    FFuzzReader(const uint8_t* InData, int64_t InSize, int32_t InVersion) : FMemoryReader(InData, InSize)
    {
        Version = InVersion;
        Loading = 1;
        Persistent = 1;
    }
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        int32_t Index = 0;
        SerializeCompactIndex(*this, Index);
        Object = FuzzTableEntry(*this, Index, GObjects, 5);
        return *this;
    }
    FSerializer& TransferName(FName& Name) override
    {
        int32_t Index = 0;
        SerializeCompactIndex(*this, Index);
        Name = FuzzTableEntry(*this, Index, GNames, 2);
        return *this;
    }
};

void StartOnce()
{
    if (!StartObjectSystemOnce(
            []
            {
                RegisterEngineNativeRows();
            },
            false))
        return;
    UObject* Outer = GetTransientPackage();
    auto Make = [&](UClass* Class)
    {
        UObject* Object = UObject::MakeObject(Class, Outer, FName(), 0);
        Require(Object != nullptr);
        AddToGlobalObjectList(Object);
        return Object;
    };
    GObjects[1] = Make(UPolys::StaticClass());
    GObjects[2] = Make(AActor::StaticClass());
    GObjects[3] = Make(AZoneInfo::StaticClass());
    GObjects[4] = Make(ULevel::StaticClass());
    GModel = static_cast<UModel*>(Make(UModel::StaticClass()));
    if (!GSystem)
        GSystem = static_cast<USystem*>(Make(USystem::StaticClass()));
    GNames[1] = FName(u"Walls");
    GSet = new FGeometrySet();
    // The object system goes before the class records do.
    std::atexit(
        []
        {
            delete GSet;
            ShutdownObjectSystem();
        });
}

void ExerciseModel(UModel& Model)
{
    FString Fault;
    Require(ValidateModel(Model, Fault));
    FCheckHit Hit;
    const FVector Points[] = {{0, 0, 0}, {100, 50, 20}, {-300, 800, 5}};
    for (const FVector& A : Points)
        for (const FVector& B : Points)
        {
            Model.CollideLine(Hit, nullptr, B, A, FVector(), 0, 0x1000);
            Model.CollideLine(Hit, nullptr, B, A, FVector(8, 8, 8), 0, 0);
            Model.QuickCollideLine(B, A);
        }
    Model.CollidePoint(Hit, nullptr, Points[1], FVector(), 0);
    Model.CollidePoint(Hit, nullptr, Points[1], FVector(16, 16, 16), 0x10);
    Model.LocatePointZone(nullptr, Points[2]);
    TArray<int32_t> Found;
    Model.FindLeavesTouchingBox(FBox(FVector(-50, -50, -50), FVector(50, 50, 50)), Found, true);
    const FPlane Planes[1] = {FPlane(0, 0, 1, 0)};
    Model.GatherProjectorNodes(Found, FBox(FVector(-50, -50, -50), FVector(50, 50, 50)), Planes, 1, FVector(0, 0, -1));
    for (int32_t Node = 0; Node < Model.Nodes.Num() && Node < 16; ++Node)
        Model.FindPolygonAtPoint(Node, Points[1]);
    BuildRenderSections(&Model);
    ComputeBoundsOfElementPoints(&Model);
}

void ExerciseSet(FGeometrySet& Set)
{
    TArray<FGeometryElement*> Found;
    Set.CollectInBox(Found, FVector(-1e9f, -1e9f, -1e9f), FVector(1e9f, 1e9f, 1e9f));
    for (FGeometryElement* Element : Found)
        Require(Element != nullptr);
    for (int32_t I = 0; I < Set.GetCombinedCount(); ++I)
        Require(Set.GetElement(I)->GlobalIndex == I);
    Set.RebuildPartition();
    Found.Empty();
    Set.CollectInBox(Found, FVector(0, 0, 0), FVector(500, 500, 500));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    if (Size < 3)
        return 0;
    const uint8_t Mode = Data[0];
    const int32_t Version = Data[1] | (Data[2] << 8);
    GSystem->Platform = (Mode & 2) ? 1 : 0;
    FFuzzReader Reader(Data + 3, int64_t(Size - 3), Version);
    if (Mode & 1)
    {
        GSet->Serialize(Reader);
        if (!Reader.Error)
            ExerciseSet(*GSet);
        else
            Require(GSet->GetCombinedCount() == 0 && !GSet->Partition);
        return 0;
    }
    Reader.SkipObjectData = (Mode & 4) ? 1 : 0;
    GModel->SerializeContents(Reader);
    if (!Reader.Error)
        ExerciseModel(*GModel);
    else
        Require(GModel->Nodes.Num() == 0 && GModel->Surfaces.Num() == 0);
    return 0;
}
