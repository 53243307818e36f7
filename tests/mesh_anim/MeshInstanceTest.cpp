// Mesh base classes: the instance lookup for actors, duplicates and the
// shared instance, the base interface's answers, the casts, the LOD mesh's
// stored form and the mesh services the engine reaches.

#include "MeshTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/MeshServices.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cstring>

// A mesh whose checks say who asked them.
class UCheckedTestMesh : public ULodMesh
{
    MG_DECLARE_CLASS(UCheckedTestMesh, ULodMesh, u"CheckedTestMesh")

public:
    UCheckedTestMesh() = default;
    // Packs its arguments into the hit so a caller can prove each one arrived: the location is the
    // sum of Location and Extent, and Item carries the flags. The return value 0 means a hit, 1
    // means none.
    int32_t PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent,
                       uint32_t Flags) override
    {
        Hit.Location = Location + Extent;
        Hit.Actor = Owner;
        Hit.Item = int32_t(Flags);
        return 0;
    }
    // End comes before Start in the parameter list, and the difference End - Start changes sign if
    // a forwarding call swaps them. SubItem carries TraceFlags, apart from Flags in Item.
    int32_t LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start, const FVector& Extent,
                      uint32_t Flags, uint32_t TraceFlags) override
    {
        Hit.Location = End - Start + Extent;
        Hit.Actor = Owner;
        Hit.Item = int32_t(Flags);
        Hit.SubItem = int32_t(TraceFlags);
        return 0;
    }
};
MG_IMPLEMENT_CLASS(UCheckedTestMesh)

namespace
{
class MeshInstanceTest : public MeshAnimTest
{
protected:
    // Makes a nameless object in the transient package and then runs its native constructor, the
    // same two steps as the fixture's MakeMesh. The caller gets a plain pointer; objects other
    // than the actors of MakeActor are left to the object system.
    template <class T>
    T* Make()
    {
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Object);
        return Object;
    }
    // Mesh may be null, for an actor that only serves as a holder. The fixture keeps the actor in
    // Actors and deletes it in TearDown, so a test must not delete it itself.
    AActor* MakeActor(UMesh* Mesh)
    {
        AActor* Actor = Make<AActor>();
        Actor->msVisual.DrawType = DT_Mesh;
        Actor->msVisual.Mesh = Mesh;
        Actors.push_back(Actor);
        return Actor;
    }
    // The actors go first: the base TearDown shuts the object system down, and they are objects of
    // that system.
    void TearDown() override
    {
        for (AActor* Actor : Actors)
            delete Actor;
        MeshAnimTest::TearDown();
    }
    std::vector<AActor*> Actors;
};

TEST_F(MeshInstanceTest, SharedInstanceWithoutAnActor)
{
    UMesh* Mesh = Make<UMesh>();
    // Without an actor the lookup makes an instance on the first call and stores it in
    // SharedInstance; the second call below returns the same one instead of making another.
    UMeshInstance* First = UMesh::GetInstanceForActor(Mesh, nullptr);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->GetClass(), UMeshInstance::StaticClass());
    EXPECT_EQ(First->GetActor(), nullptr);
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, nullptr), First);
    EXPECT_EQ(Mesh->SharedInstance, First);
    EXPECT_EQ(First->GetOuter(), Mesh->GetOuter());
    // The base interface's neutral answers.
    EXPECT_EQ(First->SequenceRate(nullptr), 15.0f);
    // The neutral answers hold with null sequences and without a mesh, so code that walks
    // instances can ask the base class without first testing for a derived one.
    EXPECT_EQ(First->MeshFrameInWorld(0), IdentityMatrix);
    EXPECT_EQ(First->NotifyTextAt(nullptr, 0).Num(), 0);
    EXPECT_EQ(First->GetMesh(), nullptr);
}

TEST_F(MeshInstanceTest, ActorsGetTheirOwnAndLeadingActorsTheShared)
{
    ULodMesh* Mesh = Make<ULodMesh>();
    AActor* Actor = MakeActor(Mesh);
    // The count is taken before the lookup to show that storing a new instance in the actor marks
    // one change, and that finding the stored one again marks none.
    const int32_t Changes = Actor->ChangeCount;
    UMeshInstance* Own = UMesh::GetInstanceForActor(Mesh, Actor);
    ASSERT_NE(Own, nullptr);
    EXPECT_EQ(Own->GetClass(), ULodMeshInstance::StaticClass());
    EXPECT_EQ(Own->GetActor(), Actor);
    EXPECT_EQ(Own->GetMesh(), Mesh);
    EXPECT_EQ(Actor->msVisual.MeshInstance, Own);
    EXPECT_EQ(Actor->ChangeCount, Changes + 1);
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, Actor), Own);
    EXPECT_EQ(Actor->ChangeCount, Changes + 1);

    AActor* Leading = MakeActor(Mesh);
    // This flag alone sends the lookup to the shared instance. The shared instance then names
    // Leading as its actor, yet Leading's own member stays null, so it must not be read as the
    // place to find the instance.
    Leading->ActorFlags |= 0x1;
    UMeshInstance* Shared = UMesh::GetInstanceForActor(Mesh, Leading);
    EXPECT_EQ(Shared, Mesh->SharedInstance);
    EXPECT_EQ(Shared->GetActor(), Leading);
    EXPECT_EQ(Leading->msVisual.MeshInstance, nullptr);
}

// The actor's member is its instance's only holder: a collection (as at a
// map change) keeps the instance while the actor lives, and frees it once the
// actor has let go.
TEST_F(MeshInstanceTest, AnActorsInstanceLivesAsLongAsTheActorHoldsIt)
{
    ULodMesh* Mesh = Make<ULodMesh>();
    AActor* Actor = MakeActor(Mesh);
    // Both the mesh and the actor are rooted so that neither is collected. Whether the instance
    // survives then depends only on the reference held by the actor.
    Mesh->ObjectFlags |= OF_Rooted;
    Actor->ObjectFlags |= OF_Rooted;
    UMeshInstance* Own = UMesh::GetInstanceForActor(Mesh, Actor);
    ASSERT_NE(Own, nullptr);
    // After the second collection Own may point to freed memory, so the test remembers the table
    // slot and compares addresses there without touching the object.
    const int32_t Slot = Own->ObjectIndex;

    CollectUnreachableObjects(0);
    ASSERT_EQ(GetObjectAt(Slot), Own);
    EXPECT_EQ(Own->GetActor(), Actor);
    EXPECT_EQ(Own->GetMesh(), Mesh);
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, Actor), Own);

    // Dropping the member removes the last reference, and the next collection has to empty the
    // slot or give it to something else.
    Actor->msVisual.MeshInstance = nullptr;
    CollectUnreachableObjects(0);
    EXPECT_NE(GetObjectAt(Slot), Own);
    Mesh->ObjectFlags &= ~OF_Rooted;
    Actor->ObjectFlags &= ~OF_Rooted;
}

TEST_F(MeshInstanceTest, AnotherMeshReplacesTheInstance)
{
    ULodMesh* First = Make<ULodMesh>();
    ULodMesh* Second = Make<ULodMesh>();
    AActor* Actor = MakeActor(First);
    UMeshInstance* Old = UMesh::GetInstanceForActor(First, Actor);
    // Marked as kept so that replacing it doesn't delete it; its status can then still be read
    // below, and the test has to delete it at the end.
    Old->SetStatus(MeshInstanceStatus_Kept);
    const int32_t Changes = Actor->ChangeCount;
    UMeshInstance* New = UMesh::GetInstanceForActor(Second, Actor);
    EXPECT_NE(New, Old);
    EXPECT_EQ(New->GetMesh(), Second);
    // Replacing counts as one change, not one for the release and another for the new instance.
    EXPECT_EQ(Actor->ChangeCount, Changes + 1);
    // A kept instance survives with status 2 (its keeper deletes it).
    EXPECT_EQ(Old->GetStatus(), 2u);
    delete Old;
}

TEST_F(MeshInstanceTest, DuplicatesUseTheirSourcesInstanceOnly)
{
    ULodMesh* Mesh = Make<ULodMesh>();
    AActor* Source = MakeActor(Mesh);
    AActor* Copy = MakeActor(Mesh);
    // The link is set in both directions: the source points to its copy and the copy back to its
    // source, through which the lookup finds the instance that the copy may share.
    Source->CopyState = COPY_Source;
    Source->CopyLink = Copy;
    Copy->CopyState = COPY_Copy;
    Copy->CopyLink = Source;
    UMeshInstance* Instance = UMesh::GetInstanceForActor(Mesh, Source);
    // The copy is given the source's instance by hand. The lookup accepts it because it is the one
    // the source holds, and makes nothing new for the copy.
    Copy->msVisual.MeshInstance = Instance;
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, Copy), Instance);

    // Any other stored instance is released and the duplicate gets none.
    UMeshInstance* Stray = UMesh::GetInstanceForActor(Make<ULodMesh>(), MakeActor(nullptr));
    // Stray was made for another mesh and for an actor whose own mesh is null, so it can't match
    // the source's instance. It is kept so that the release leaves its status readable.
    Copy->msVisual.MeshInstance = Stray;
    Stray->SetStatus(MeshInstanceStatus_Kept);
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, Copy), nullptr);
    // The member is cleared as well, so the copy isn't left pointing to an instance it has
    // released. Callers must expect null for a duplicate.
    EXPECT_EQ(Copy->msVisual.MeshInstance, nullptr);
    EXPECT_EQ(Stray->GetStatus(), 2u);
}

TEST_F(MeshInstanceTest, CastsFollowTheClassChain)
{
    UStaticMesh* Static = MakeMesh();
    // The casts go by the object's class at run time: a match returns the same pointer, null gives
    // null, and a plain LOD mesh is neither a static nor a skeletal mesh.
    EXPECT_EQ(CastToStaticMesh(Static), Static);
    EXPECT_EQ(CastToStaticMesh(nullptr), nullptr);
    EXPECT_EQ(CastToStaticMesh(Make<ULodMesh>()), nullptr);
    EXPECT_EQ(CastToSkeletalMesh(Make<ULodMesh>()), nullptr);
    EXPECT_EQ(CastToSkeletalMesh(nullptr), nullptr);
    EXPECT_EQ(CastToSkeletalMeshInstance(Make<ULodMeshInstance>()), nullptr);
}

TEST_F(MeshInstanceTest, LodMeshRoundTrips)
{
    ULodMesh* Mesh = Make<ULodMesh>();
    // An old version is set on purpose: saving raises the member itself to 4, which is checked
    // after the write.
    Mesh->LodVersion = 1;
    Mesh->Materials.AddItem(MakeMaterialObject());
    Mesh->MeshScale = FVector(2, 3, 4);
    Mesh->RotationOrigin = FRotator(1, 2, 3);
    Mesh->LegacyFaces.AddItem(FLegacyMeshFace{{1, 2, 3}, 4, 5});
    // A default wedge carries the point index 0xFFFF, and this value has to come back unchanged
    // rather than as 0.
    Mesh->LegacyWedges.AddItem(FLegacyMeshWedge());
    Mesh->LodRecord.Bytes[2] = 9;
    Mesh->LodDepthOffset = 1.5f;
    TArray<uint8_t> Data;
    {
        // Writer and reader use the same Table and the same version, 275, so a difference after
        // loading comes from SerializeContents itself.
        FTableWriter Writer(Data, Table, 275);
        Mesh->SerializeContents(Writer);
    }
    EXPECT_EQ(Mesh->LodVersion, 4);
    ULodMesh* Loaded = Make<ULodMesh>();
    FTableReader Reader(Data, Table, 275);
    Loaded->SerializeContents(Reader);
    ASSERT_EQ(Reader.Error, 0);
    // The reader has to stop exactly at the last byte. A member that is written but not read, or
    // read with another size, would show here even if the values compared below happened to agree.
    EXPECT_EQ(Reader.GetPosition(), Data.Num());
    EXPECT_EQ(Loaded->Materials.Num(), 1);
    EXPECT_EQ(Loaded->MeshScale, FVector(2, 3, 4));
    EXPECT_EQ(Loaded->RotationOrigin, FRotator(1, 2, 3));
    EXPECT_EQ(Loaded->LegacyFaces[0].AuxMaterialIndex, 5);
    EXPECT_EQ(Loaded->LegacyWedges[0].PointIndex, 0xFFFF);
    EXPECT_EQ(Loaded->LodRecord.Bytes[2], 9);
    EXPECT_EQ(Loaded->LodDepthOffset, 1.5f);
    // Persistent streams never hold the shared instance.
    UMesh::GetInstanceForActor(Mesh, nullptr);
    TArray<uint8_t> Again;
    FTableWriter Writer(Again, Table, 275);
    Mesh->SerializeContents(Writer);
    // The mesh now has a shared instance, which it lacked at the first save; the same length shows
    // that it adds nothing to the stream.
    EXPECT_EQ(Again.Num(), Data.Num());
}

TEST_F(MeshInstanceTest, EngineReachesTheMeshServices)
{
    // The services pointer is global. Uninstalling must bring back the value saved here, which the
    // last line checks.
    FMeshServices* Saved = GEngineServices.Meshes;
    InstallMeshServices();
    ASSERT_NE(GEngineServices.Meshes, nullptr);
    ULodMesh* Mesh = Make<ULodMesh>();
    AActor* Actor = MakeActor(Mesh);
    // No skeletal meshes yet: no skeletal instance, neutral bone answers.
    EXPECT_EQ(GetActorSkeletalInstance(Actor), nullptr);
    EXPECT_EQ(GEngineServices.Meshes->BoneIndexByName(nullptr, FName(u"Head", FNAME_Add)), -1);
    // Advancing leaves the actor with an instance, and GetActorMeshInstance then answers that same
    // one.
    GEngineServices.Meshes->AdvanceAnimation(Actor, 0.1f);
    EXPECT_NE(Actor->msVisual.MeshInstance, nullptr);
    EXPECT_EQ(GetActorMeshInstance(Actor), Actor->msVisual.MeshInstance);
    // A LOD mesh is no skeletal mesh, and its instance is not walked as a skeletal one.
    EXPECT_FALSE(GEngineServices.Meshes->IsSkeletalMesh(Mesh));
    EXPECT_FALSE(GEngineServices.Meshes->IsSkeletalMesh(nullptr));
    // By now the actor has a LOD mesh instance, so a count of 0 proves that the iterator filters
    // by class and isn't merely walking an empty table.
    int32_t Skeletal = 0;
    for (FSkeletalMeshInstanceIterator It; It; ++It)
        ++Skeletal;
    EXPECT_EQ(Skeletal, 0);
    GEngineServices.Meshes->EmptySkeletalFrameLists();
    // The stamp keeps all 64 bits of the frame; a play asked of a mesh without
    // animation channels does nothing.
    GEngineServices.Meshes->StampMeshInstance(Actor, 0x200000007ull);
    auto* Instance = Cast<ULodMeshInstance>(GetActorMeshInstance(Actor));
    ASSERT_NE(Instance, nullptr);
    // The frame 0x200000007 is split into two 32-bit halves: 7 in the low one and 2 in the high
    // one.
    EXPECT_EQ(Instance->PoseStampLow, 7u);
    EXPECT_EQ(Instance->PoseStampHigh, 2u);
    GEngineServices.Meshes->PlayOnChannel(Actor, 0, FName(u"Walk", FNAME_Add), 8, 1.0f, 1.0f);
    // A null actor must be accepted here, as there is nothing to stamp.
    GEngineServices.Meshes->StampMeshInstance(nullptr, 1);
    UninstallMeshServices();
    EXPECT_EQ(GEngineServices.Meshes, Saved);
}
} // namespace

namespace
{
// Little-endian writer for the hand-made LOD mesh streams below.
struct FStreamBytes
{
    TArray<uint8_t> Bytes;
    void Byte(uint8_t V) { Bytes.AddItem(V); }
    // Low byte first, whatever the order of the machine: 0x1234 becomes 34 12. U32 builds on this
    // by writing its low half first.
    void U16(uint16_t V)
    {
        Byte(uint8_t(V));
        Byte(uint8_t(V >> 8));
    }
    void U32(uint32_t V)
    {
        U16(uint16_t(V));
        U16(uint16_t(V >> 16));
    }
    void F32(float V)
    {
        // Copies the bit pattern instead of converting the value, so the stream holds the four raw
        // bytes of the float.
        uint32_t Bits = 0;
        std::memcpy(&Bits, &V, 4);
        U32(Bits);
    }
    void Vec(float X, float Y, float Z)
    {
        F32(X);
        F32(Y);
        F32(Z);
    }
    // N is not checked, so it must stay below 64; larger counts would need a second byte. The
    // streams here use 0, 1 and 2.
    void Count(uint8_t N) { Byte(N); } // a compact index below 64 is one byte
};

// The LOD mesh's own part of the stream (after the primitive's contents) for
// a given stored version: one element in every array, distinct values.
FStreamBytes LodStream(int32_t Version)
{
    FStreamBytes S;
    // The version comes first because it decides which of the later blocks are present. Every
    // block below must keep its place, since the stream has no tags to find a member by.
    S.U32(uint32_t(Version));
    S.U32(77); // LodValueA
    S.Count(1);
    S.U32(0x11223344); // LodArrayA
    if (Version < 2)
    {
        // One record is four 16-bit values, six floats and two 32-bit values: 8 + 24 + 8 = 40
        // bytes. The loader has to step over exactly that many, or everything after it is misread.
        S.Count(1); // legacy 40-byte records, dropped
        S.U16(1);
        S.U16(2);
        S.U16(3);
        S.U16(0);
        for (int32_t I = 0; I < 6; ++I)
            S.F32(float(I));
        S.U32(8);
        S.U32(9);
    }
    S.Count(0); // LodMaterials
    // The first vector is read back as MeshScale, and the three integers after the second vector
    // as RotationOrigin.
    S.Vec(2, 3, 4);
    S.Vec(5, 6, 7);
    S.U32(10);
    S.U32(11);
    S.U32(12);
    if (Version < 2)
    {
        S.Count(2); // legacy 16-bit values, dropped
        S.U16(0xAAAA);
        S.U16(0xBBBB);
    }
    S.Count(1);
    S.U16(0x1234); // LodIndicesA
    S.Count(1);    // LodArrayB: 8 bytes
    S.U16(1);
    S.U16(2);
    S.U16(3);
    S.Byte(4);
    S.Byte(5);
    S.Count(1);
    S.U16(0x5678); // LodIndicesB
    S.Count(1);    // LodArrayC: 40 bytes
    // This record takes 2 + 1 + 1 + 9 * 4 = 40 bytes. The floats run from 0.5 to 8.5, so the last
    // one, Values[8], is checked as 8.5.
    S.U16(6);
    S.Byte(0xFF);
    S.Byte(0xFF);
    for (int32_t I = 0; I < 9; ++I)
        S.F32(float(I) + 0.5f);
    S.Count(1); // LodArrayD: 8 bytes
    // The first word ends up in the low half when the pair is read as one 64-bit value:
    // 0x0506070801020304.
    S.U32(0x01020304);
    S.U32(0x05060708);
    // The values run from 100 to 105; the fifth, 104, is the one the test looks up as
    // LodValueFour.
    for (uint32_t I = 0; I < 6; ++I) // LodValueB to LodValueG
        S.U32(100 + I);
    if (Version >= 3)
    {
        S.U32(200); // LodValueH
        S.Count(0); // LodExtra: reference (None)
        // The stream order is not alphabetical: these three vectors are the record's C, A and B,
        // then come its four bytes, and D follows last.
        S.Vec(1, 1, 1);
        S.Vec(2, 2, 2);
        S.Vec(3, 3, 3);
        for (uint8_t I = 0; I < 4; ++I)
            S.Byte(uint8_t(20 + I));
        S.Vec(4, 4, 4);
    }
    if (Version >= 4)
        S.U32(300); // LodValueI
    return S;
}
} // namespace

// Every stored version loads to its end; the legacy arrays of version 1 are
// dropped; saving always writes version 4, which is byte for byte the
// version 4 stream.
TEST_F(MeshInstanceTest, LodMeshStreamsOfEveryVersion)
{
    TArray<uint8_t> Prefix;
    {
        ULodMesh* Blank = Make<ULodMesh>();
        FTableWriter Writer(Prefix, Table, 275);
        // The qualified call bypasses the LOD mesh's override, so only the primitive's part is
        // written. It is taken from the real serializer, which leaves the hand-made bytes to cover
        // just the LOD part.
        Blank->UPrimitive::SerializeContents(Writer);
    }
    auto WithPrefix = [&](const FStreamBytes& Own)
    {
        TArray<uint8_t> All = Prefix;
        for (int32_t I = 0; I < Own.Bytes.Num(); ++I)
            All.AddItem(Own.Bytes[I]);
        return All;
    };
    // The expected bytes are put together by hand, not by saving a mesh, so an error made alike in
    // reading and writing can't cancel itself out.
    const TArray<uint8_t> Expected4 = WithPrefix(LodStream(4));
    for (int32_t Version : {1, 2, 3, 4})
    {
        SCOPED_TRACE(Version);
        const TArray<uint8_t> Data = WithPrefix(LodStream(Version));
        ULodMesh* Mesh = Make<ULodMesh>();
        FTableReader Reader(Data, Table, 275);
        Mesh->SerializeContents(Reader);
        ASSERT_EQ(Reader.Error, 0);
        EXPECT_EQ(Reader.GetPosition(), Data.Num());
        // Loading keeps the stored version; only saving raises it to 4.
        EXPECT_EQ(Mesh->LodVersion, Version);
        EXPECT_EQ(Mesh->LodValueA, 77);
        ASSERT_EQ(Mesh->LodWords.Num(), 1);
        EXPECT_EQ(Mesh->LodWords[0], 0x11223344);
        EXPECT_EQ(Mesh->MeshScale, FVector(2, 3, 4));
        EXPECT_EQ(Mesh->RotationOrigin, FRotator(10, 11, 12));
        ASSERT_EQ(Mesh->LegacyFaceLevels.Num(), 1);
        EXPECT_EQ(Mesh->LegacyFaceLevels[0], 0x1234);
        ASSERT_EQ(Mesh->LegacyCollapseLinks.Num(), 1);
        EXPECT_EQ(Mesh->LegacyCollapseLinks[0], 0x5678);
        ASSERT_EQ(Mesh->LegacyWedges.Num(), 1);
        EXPECT_EQ(Mesh->LegacyWedges[0].Values[8], 8.5f);
        ASSERT_EQ(Mesh->LegacyPairs.Num(), 1);
        EXPECT_EQ(Mesh->LegacyPairs[0], 0x0506070801020304LL);
        EXPECT_EQ(Mesh->LodValueFour, 104);
        // Members that an older stream lacks stay at 0 after loading. The same holds for the last
        // word, which exists from version 4 on.
        EXPECT_EQ(Mesh->LodCentreOnRoot, Version >= 3 ? 200 : 0);
        EXPECT_EQ(Mesh->LodLastWords[0], Version >= 4 ? 300 : 0);
        if (Version < 3)
        {
            // Saving again fills in the newer members with what the mesh holds.
            Mesh->LodCentreOnRoot = 200;
            Mesh->LodRecord.C = FVector(1, 1, 1);
            Mesh->LodRecord.A = FVector(2, 2, 2);
            Mesh->LodRecord.B = FVector(3, 3, 3);
            Mesh->LodRecord.D = FVector(4, 4, 4);
            const uint8_t Bytes[4] = {22, 21, 20, 23}; // stored as [2], [1], [0], [3]
            std::memcpy(Mesh->LodRecord.Bytes, Bytes, 4);
        }
        // Versions 1 to 3 all lack this word, so it is filled in for version 3 too, which skipped
        // the block above.
        if (Version < 4)
            Mesh->LodLastWords[0] = 300;
        TArray<uint8_t> Saved;
        FTableWriter Writer(Saved, Table, 275);
        Mesh->SerializeContents(Writer);
        EXPECT_EQ(Mesh->LodVersion, 4);
        // The sizes must agree before the comparison, as memcmp reads that many bytes from both
        // arrays.
        ASSERT_EQ(Saved.Num(), Expected4.Num());
        EXPECT_TRUE(std::memcmp(Saved.GetData(), Expected4.GetData(), size_t(Saved.Num())) == 0);
    }
}

TEST_F(MeshInstanceTest, AnInstanceAnswersItsPointAndLineChecksWithItsMeshs)
{
    RegisterNativeClass<UCheckedTestMesh>(FName(u"MeshTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Mesh = Make<UCheckedTestMesh>();
    AActor* Actor = MakeActor(Mesh);
    auto* Instance = Make<ULodMeshInstance>();
    // The instance is tied to the mesh by hand and has no actor of its own; the actor in the hit
    // can therefore only come from the argument.
    Instance->SetMesh(Mesh);

    FCheckHit Hit;
    EXPECT_EQ(Instance->PointCheck(Hit, Actor, FVector(1, 2, 3), FVector(1, 1, 1), 7), 0);
    EXPECT_EQ(Hit.Location, FVector(2, 3, 4));
    EXPECT_EQ(Hit.Actor, Actor);
    EXPECT_EQ(Hit.Item, 7);
    // Cleared so that values left by the point check can't pass for results of the line check.
    Hit = FCheckHit();
    EXPECT_EQ(Instance->LineCheck(Hit, Actor, FVector(10, 0, 0), FVector(4, 0, 0), FVector(0, 0, 1), 3, 0x1000), 0);
    EXPECT_EQ(Hit.Location, FVector(6, 0, 1));
    EXPECT_EQ(Hit.Item, 3);
    EXPECT_EQ(Hit.SubItem, 0x1000);

    // Without a mesh nothing is hit.
    Instance->SetMesh(nullptr);
    // With no mesh to ask, the instance answers 1, which means no hit.
    EXPECT_EQ(Instance->PointCheck(Hit, Actor, FVector(), FVector(), 0), 1);
    EXPECT_EQ(Instance->LineCheck(Hit, Actor, FVector(1, 0, 0), FVector(), FVector(), 0, 0), 1);

    // A LOD mesh has no counts of its own.
    int32_t First = 5;
    // Both counts start away from 0, so the zeros below prove that GetCounts writes them.
    int32_t Second = 6;
    Mesh->ULodMesh::GetCounts(First, Second);
    EXPECT_EQ(First, 0);
    EXPECT_EQ(Second, 0);
}
