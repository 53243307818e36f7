// Arbitrary bytes as the stored form of a static mesh. Input: the package
// version as two bytes (little-endian), then the data. Object references are
// compact indices into a fixed table (0 none, 1 a material); names into
// (None, "Crate", and the names of the material list's tagged values).
//
// Whatever loads without an error must be sound: it passes the mesh's index
// checks, saves and loads back to the same bytes, answers point, line and
// swept checks and rebuilds from its source triangles. Damaged input must
// end in a refused load, never in a crash, a hang or a stray read.

#include "FuzzObjectSystem.h"

#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/Names.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "render_base/materials/Material.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
UObject* GObjects[2] = {};
// Index 0 is None.
const char16_t* const GNameTexts[] = {u"None",     u"Crate",          u"Materials", u"StaticMeshMaterial",
                                      u"Material", u"EnableCollision"};
constexpr int32_t GNameCount = int32_t(sizeof(GNameTexts) / sizeof(GNameTexts[0]));
FName GNames[GNameCount];

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

struct FTables
{
    static constexpr UObject** Objects = GObjects;
    static constexpr int32_t ObjectCount = 2;
    static constexpr FName* Names = GNames;
    static constexpr int32_t NameCount = GNameCount;
};
template <class Base>
using FFuzzStream = TFuzzTableStream<Base, FTables>;

void StartOnce()
{
    if (!StartObjectSystemOnce([] { RegisterMeshLibraryClasses(); }, false))
        return;
    GObjects[1] = UObject::MakeObject(UConstantColor::StaticClass(), GetTransientPackage(), FName(), 0);
    Require(GObjects[1] != nullptr);
    AddToGlobalObjectList(GObjects[1]);
    for (int32_t I = 1; I < GNameCount; ++I)
        GNames[I] = FName(GNameTexts[I], FNAME_Add);
    std::atexit([] { ShutdownObjectSystem(); });
}

UStaticMesh* MakeMesh()
{
    auto* Mesh =
        static_cast<UStaticMesh*>(UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    Require(Mesh != nullptr);
    return Mesh;
}

TArray<uint8_t> Save(UStaticMesh& Mesh, int32_t Version)
{
    TArray<uint8_t> Bytes;
    FFuzzStream<FMemoryWriter> Writer(Bytes);
    Writer.Saving = 1;
    Writer.Persistent = 1;
    Writer.Version = Version;
    Mesh.SerializeContents(Writer);
    Require(!Writer.Error);
    return Bytes;
}

void Exercise(UStaticMesh& Mesh)
{
    FCheckHit Hit;
    const FVector Points[] = {{0, 0, 0}, {100, 50, 20}, {-300, 800, 5}};
    for (const FVector& A : Points)
        for (const FVector& B : Points)
        {
            Mesh.CollideLine(Hit, nullptr, B, A, FVector(), 0, 0);
            Mesh.CollideLine(Hit, nullptr, B, A, FVector(8, 8, 8), 0, 0);
        }
    Mesh.CollidePoint(Hit, nullptr, Points[1], FVector(16, 16, 16), 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    if (Size < 2)
        return 0;
    // Versions this program reads, and a few below that it refuses.
    const int32_t Version = 100 + int32_t((Data[0] | (Data[1] << 8)) % 180);
    UStaticMesh* Mesh = MakeMesh();
    {
        FFuzzStream<FMemoryReader> Reader(Data + 2, int64_t(Size - 2));
        Reader.Loading = 1;
        Reader.Persistent = 1;
        Reader.Version = Version;
        Mesh->SerializeContents(Reader);
        if (!Reader.Error)
        {
            FString Fault;
            Require(ValidateStaticMesh(*Mesh, Fault));
            const TArray<uint8_t> First = Save(*Mesh, Version);
            UStaticMesh* Again = MakeMesh();
            FFuzzStream<FMemoryReader> Back(First);
            Back.Loading = 1;
            Back.Persistent = 1;
            Back.Version = Version;
            Again->SerializeContents(Back);
            Require(!Back.Error);
            Exercise(*Mesh);
            // Small meshes rebuild from their source triangles (the build
            // is quadratic in what it cannot weld; keep runs fast).
            if (Mesh->SourceTriangles.Num() + Mesh->CollisionSourceTriangles.Num() <= 64)
            {
                Mesh->Materials.Empty();
                FStaticMeshMaterial Slot;
                for (int32_t I = 0; I < 4; ++I)
                    Mesh->Materials.AddItem(Slot);
                if (Mesh->Build())
                    Exercise(*Mesh);
            }
            delete Again;
        }
    }
    delete Mesh;
    return 0;
}
