// The static mesh's stored form: a built mesh saved and loaded back byte for
// byte, the physics shapes and body record across their version gates, and
// damaged meshes refused whole.

#include "MeshTestSupport.h"

#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"
#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/static_mesh/CollisionTree.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

#include <cstring>

namespace
{
// Saves meshes at chosen package versions, loads the bytes into new objects and compares both the
// fields and a second save. Writers and readers share the fixture's Table, so an object or name
// reference written by one resolves to the same object in the other. BuiltMesh supplies a mesh
// with most optional parts filled in, and ExpectRefused checks that damaged bytes leave the loaded
// mesh empty. Later tests skip the mesh and drive the physics shape, body record and instance
// light serializers directly, checking exact sizes where the layout depends on the version.
class StaticMeshStreamTest : public MeshAnimTest
{
protected:
    // Makes 4 * 4 * 2 = 32 terrain triangles, filling the parts a save could lose with values
    // unlike their defaults. The optional collision box adds 12 triangles, and tests that need the
    // visual collision arrays after loading pass false.
    UStaticMesh* BuiltMesh(bool WithCollisionMesh = true)
    {
        UStaticMesh* Mesh = MakeMesh(2);
        std::vector<FStaticMeshSourceTriangle> Triangles = MakeTerrain(4, 16.0f);
        // Every third triangle moves to material 1, 11 of the 32, so both sections have content.
        for (size_t I = 0; I < Triangles.size(); I += 3)
            Triangles[I].MaterialIndex = 1;
        // One triangle with a second channel is enough to give the whole mesh two texture
        // coordinate streams.
        Triangles[1].NumUVs = 2;
        AddTriangles(Mesh, Triangles);
        if (WithCollisionMesh)
            AddTriangles(Mesh, MakeBoxTriangles(FVector(0, 0, -20), FVector(64, 64, 20)), true);
        FPhysicsCapsule Capsule;
        // A unit quaternion, since 0.25 + 0.75 = 1. Its parts are not round numbers, so storing it
        // as angles in old versions can show rounding.
        Capsule.Rotation = FQuat(0, 0, 0.5f, 0.8660254f);
        Capsule.ShapeFlag = 1;
        Mesh->PhysicsShapes.Capsules.AddItem(Capsule);
        Mesh->PhysicsShapes.Boxes.AddItem(FPhysicsBox());
        Mesh->PhysicsShapes.Spheres.AddItem(FPhysicsSphere());
        Mesh->PhysicsBody = new FPhysicsBodyRecord();
        Mesh->PhysicsBody->BodyName = FName(u"Crate", FNAME_Add);
        Mesh->PhysicsBody->BodyBytes[1] = 7;
        Mesh->AuxiliaryValue = 0x1234;
        Mesh->CollisionType = UseCollisionMeshAsPolySoup;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(Mesh->Build());
        return Mesh;
    }

    // Saves, loads into a new mesh and expects it refused with the text.
    void ExpectRefused(const TArray<uint8_t>& Bytes, const char16_t* Text)
    {
        int32_t Error = 0;
        // Earlier refusals in the same test also write to the log, so it is emptied to tie the
        // text found below to this load.
        Log.Lines.clear();
        UStaticMesh* Loaded = Load(Bytes, Error);
        EXPECT_NE(Error, 0);
        EXPECT_TRUE(Log.Contains(u"refused")) << (Log.Lines.empty() ? "no warning" : "");
        EXPECT_TRUE(Log.Contains(Text));
        // The load may fail late, after some arrays were read; none of those parts may remain.
        EXPECT_EQ(Loaded->RenderVertices.Vertices.Num(), 0);
        EXPECT_EQ(Loaded->VisualCollisionNodes.Num(), 0);
        EXPECT_EQ(Loaded->CollisionTree.Num(), 0);
    }
};

// Copies into std::vector, whose comparison covers length and contents and which GoogleTest can
// print when two saves differ.
std::vector<uint8_t> Bytes(const TArray<uint8_t>& Array)
{
    return std::vector<uint8_t>(Array.begin(), Array.end());
}

TEST_F(StaticMeshStreamTest, BuiltMeshRoundTripsByteForByte)
{
    // Built without a collision mesh, because a mesh that has one loads without the visual
    // collision arrays compared below.
    UStaticMesh* Mesh = BuiltMesh(false);
    // Saving stamps the current build version over whatever the mesh held, so this 3 must be gone
    // both from the mesh after Save and from the loaded copy.
    Mesh->BuildVersion = 3;
    const TArray<uint8_t> First = Save(Mesh);
    EXPECT_EQ(Mesh->BuildVersion, StaticMeshBuildVersion);
    int32_t Error = 0;
    UStaticMesh* Loaded = Load(First, Error);
    ASSERT_EQ(Error, 0);
    // Saving the loaded copy covers the whole stored form at once. The field checks that follow
    // also catch a value that is lost on the way in but written the same both times.
    EXPECT_EQ(Bytes(Save(Loaded)), Bytes(First));

    EXPECT_EQ(Loaded->RenderVertices.Vertices.Num(), Mesh->RenderVertices.Vertices.Num());
    EXPECT_EQ(Loaded->TexCoordStreams.Num(), 2);
    EXPECT_EQ(Loaded->RenderSections.Num(), 2);
    EXPECT_EQ(Loaded->RenderSections[1].NumTriangles, Mesh->RenderSections[1].NumTriangles);
    EXPECT_EQ(Loaded->VisualCollisionNodes.Num(), Mesh->VisualCollisionNodes.Num());
    EXPECT_EQ(Loaded->SourceTriangles.Num(), 32);
    ASSERT_NE(Loaded->PhysicsBody, nullptr);
    EXPECT_EQ(Loaded->PhysicsBody->BodyName, FName(u"Crate"));
    EXPECT_EQ(Loaded->PhysicsBody->BodyBytes[1], 7);
    EXPECT_EQ(Loaded->PhysicsShapes.Capsules[0].Rotation, Mesh->PhysicsShapes.Capsules[0].Rotation);
    EXPECT_EQ(Loaded->PhysicsShapes.Capsules[0].ShapeFlag, 1);
    EXPECT_EQ(Loaded->AuxiliaryValue, 0x1234);
    EXPECT_EQ(Loaded->CollisionType, UseCollisionMeshAsPolySoup);
    EXPECT_EQ(Loaded->BuildVersion, 9);
    EXPECT_EQ(Loaded->BoundingBox, Mesh->BoundingBox);
    ASSERT_EQ(Loaded->Materials.Num(), 2);
    for (int32_t I = 0; I < 2; ++I)
    {
        EXPECT_EQ(Loaded->Materials[I].Material, Mesh->Materials[I].Material);
        EXPECT_EQ(Loaded->Materials[I].EnableCollision, Mesh->Materials[I].EnableCollision);
    }

    // Queries on the loaded copy answer as on the original.
    for (float X : {3.0f, 17.5f, 40.0f})
    {
        FCheckHit A, B;
        // A vertical line through the terrain from height 100 down to -100, with a zero extent.
        // The hit times are compared exactly, since both meshes hold the same bits and run the
        // same arithmetic.
        const FVector Start(X, X * 0.5f, 100.0f), End(X, X * 0.5f, -100.0f);
        EXPECT_EQ(Mesh->CollideLine(A, nullptr, End, Start, FVector(), 0, 0),
                  Loaded->CollideLine(B, nullptr, End, Start, FVector(), 0, 0));
        EXPECT_EQ(A.Time, B.Time);
    }
}

TEST_F(StaticMeshStreamTest, MaterialsTravelAsTheClassesTaggedValues)
{
    UClass* Class = UStaticMesh::StaticClass();
    UArrayProperty* Property = CastToArrayProperty(FindPropertyInClass(Class, FName(u"Materials")));
    ASSERT_NE(Property, nullptr);
    // Only the low byte of the flags is compared; higher bits may differ without failing the test.
    EXPECT_EQ(Property->PropFlags & 0xFF, 0x41u);
    UStructProperty* Element = CastToStructProperty(Property->ElementProperty);
    ASSERT_NE(Element, nullptr);
    EXPECT_EQ(Element->GetFName(), FName(u"StructProperty0"));
    ASSERT_NE(Element->StructType, nullptr);
    EXPECT_EQ(Element->StructType->GetFName(), FName(u"StaticMeshMaterial"));
    EXPECT_NE(Class->HiddenCategories.FindItemIndex(FName(u"Object")), -1);

    // Entries that differ only in their collision switch, a null material
    // and an empty list all come back as they were, in the whole-struct
    // form of old packages as in the tagged form.
    for (int32_t Version : {112, 117, 118, 275})
        for (int32_t Count : {0, 1, 3})
        {
            // Joins both loop values in one number: version 117 with three entries shows as 1173.
            SCOPED_TRACE(Version * 10 + Count);
            UStaticMesh* Mesh = MakeMesh(Count);
            // Entry 0 stays as made, entry 1 has collision switched off and entry 2 has no
            // material, so a mix-up between entries shows.
            if (Count == 3)
            {
                Mesh->Materials[1].EnableCollision = 0;
                Mesh->Materials[2].Material = nullptr;
            }
            const TArray<uint8_t> First = Save(Mesh, Version);
            int32_t Error = 0;
            UStaticMesh* Loaded = Load(First, Error, Version);
            ASSERT_EQ(Error, 0);
            ASSERT_EQ(Loaded->Materials.Num(), Count);
            for (int32_t I = 0; I < Count; ++I)
            {
                EXPECT_EQ(Loaded->Materials[I].Material, Mesh->Materials[I].Material) << I;
                // Compared as on or off, because the switch need not come back with the same
                // nonzero value.
                EXPECT_EQ(Loaded->Materials[I].EnableCollision != 0, Mesh->Materials[I].EnableCollision != 0) << I;
            }
            EXPECT_EQ(Bytes(Save(Loaded, Version)), Bytes(First));
        }
}

TEST_F(StaticMeshStreamTest, CollisionMeshLoadsWithoutTheVisualCollisionArrays)
{
    UStaticMesh* Mesh = BuiltMesh(true);
    int32_t Error = 0;
    UStaticMesh* Loaded = Load(Save(Mesh), Error);
    ASSERT_EQ(Error, 0);
    // The visual arrays are gone after loading although Build had made them; the collision tree
    // takes their place.
    EXPECT_EQ(Loaded->VisualCollisionNodes.Num(), 0);
    EXPECT_EQ(Loaded->VisualCollisionPlanes.Num(), 0);
    EXPECT_EQ(Loaded->CollisionTree.Num(), Mesh->CollisionTree.Num());
    // The box has six faces of two triangles each.
    EXPECT_EQ(Loaded->CollisionSourceTriangles.Num(), 12);
    // From then on the stored form is stable.
    const TArray<uint8_t> Second = Save(Loaded);
    UStaticMesh* Again = Load(Second, Error);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Bytes(Save(Again)), Bytes(Second));
}

TEST_F(StaticMeshStreamTest, OlderVersionsRoundTripAcrossTheirGates)
{
    // No collision mesh, so the visual collision nodes survive loading and can be compared at each
    // version.
    UStaticMesh* Mesh = BuiltMesh(false);
    for (const int32_t Version : {112, 119, 153, 157, 158, 166, 199, 207, 214, 215, 235, 260, 275})
    {
        SCOPED_TRACE(Version);
        const TArray<uint8_t> First = Save(Mesh, Version);
        int32_t Error = 0;
        UStaticMesh* Loaded = Load(First, Error, Version);
        ASSERT_EQ(Error, 0);
        const TArray<uint8_t> Second = Save(Loaded, Version);
        // Before version 208 rotations are stored as angles: a quaternion
        // saved then is rounded once, and stable from then on.
        if (Version >= 208)
        {
            // Of the versions listed, this covers 214 and later. The earlier ones only have to
            // agree from the second save on.
            EXPECT_EQ(Bytes(Second), Bytes(First));
        }
        UStaticMesh* Again = Load(Second, Error, Version);
        EXPECT_EQ(Bytes(Save(Again, Version)), Bytes(Second));
        // The number of nodes must match in both node forms, even where the packed bounds may not.
        EXPECT_EQ(Loaded->VisualCollisionNodes.Num(), Mesh->VisualCollisionNodes.Num());
        // The old node form stores boxes; the loader packs them again.
        if (Version != 158 && Version >= 157)
        {
            // Versions 112, 119, 153 and 158 skip this comparison, because bounds packed again
            // from boxes need not give the same bits. The other versions listed must match
            // exactly.
            for (int32_t I = 0; I < Mesh->VisualCollisionNodes.Num(); ++I)
                EXPECT_EQ(Loaded->VisualCollisionNodes[I].PackedBounds, Mesh->VisualCollisionNodes[I].PackedBounds);
        }
    }
}

TEST_F(StaticMeshStreamTest, OldPackagesAreRefused)
{
    // No content is needed: the text checked below names the version, which tells this refusal
    // apart from that of a stream that ends early. Version 112 is the oldest one accepted and is
    // covered by the round trips above.
    TArray<uint8_t> Empty;
    int32_t Error = 0;
    Load(Empty, Error, 111);
    EXPECT_NE(Error, 0);
    EXPECT_TRUE(Log.Contains(u"package version 111 is older than 112"));
}

// Offsets of the parts of a saved mesh, found by saving prefixes.
TEST_F(StaticMeshStreamTest, DamagedMeshesAreRefusedWhole)
{
    // Most blocks below damage one value in this mesh, save it and then call Build to restore the
    // arrays for the next block. Saving writes the damaged value as it stands, so it is the loader
    // that has to find it.
    UStaticMesh* Mesh = BuiltMesh();

    {
        SCOPED_TRACE("truncated");
        // The cut is made in the saved bytes and not in the mesh, so nothing has to be rebuilt
        // afterwards.
        TArray<uint8_t> Data = Save(Mesh);
        Data.Remove(Data.Num() / 2, Data.Num() - Data.Num() / 2);
        ExpectRefused(Data, u"damaged or ends early");
    }
    {
        SCOPED_TRACE("render index outside the vertices");
        // The vertex count itself is the smallest index that is out of range, which tests the
        // limit exactly.
        Mesh->RenderIndices.Indices[4] = uint16_t(Mesh->RenderVertices.Vertices.Num());
        ExpectRefused(Save(Mesh), u"render index 4 is");
        ASSERT_TRUE(Mesh->Build());
    }
    {
        SCOPED_TRACE("collision face outside the vertices");
        Mesh->CollisionFaces[2].Indices[1] = 999;
        ExpectRefused(Save(Mesh), u"collision set: triangle 2 uses vertex 999");
        ASSERT_TRUE(Mesh->Build());
    }
    {
        SCOPED_TRACE("node pointing back");
        ASSERT_GT(Mesh->CollisionTree.Num(), 2);
        // Node 1 names itself as its child. The index is within the array, but a walk down the
        // tree would never end.
        Mesh->CollisionTree[1].FrontChild = 1;
        ExpectRefused(Save(Mesh), u"node 1 has child 1");
        ASSERT_TRUE(Mesh->Build());
    }
    {
        SCOPED_TRACE("node shared by two parents");
        FCollisionTreeNode& Root = Mesh->CollisionTree[0];
        // A negative child means none, so this picks whichever side of the root exists. The result
        // must be at least 1 because node 0 is the root itself.
        const int16_t Shared = Root.BackChild >= 0 ? Root.BackChild : Root.FrontChild;
        ASSERT_GE(Shared, 1);
        Root.CoplanarChild = Shared;
        // All three links now lead to the same node. Each index is in range and points forward, so
        // only keeping track of the nodes already reached can reveal the fault.
        Root.BackChild = Root.FrontChild = Shared;
        ExpectRefused(Save(Mesh), u"is a child twice");
        ASSERT_TRUE(Mesh->Build());
    }
    {
        SCOPED_TRACE("node splitting by a missing triangle");
        // The box has only 12 collision triangles, so no face 500 exists to supply a splitting
        // plane.
        Mesh->CollisionTree[0].TriangleIndex = 500;
        ExpectRefused(Save(Mesh), u"splits by triangle 500");
        ASSERT_TRUE(Mesh->Build());
    }
    {
        SCOPED_TRACE("section past the indices");
        // The mesh has 32 visible triangles, so a section of 1000 must run past the end of the
        // index array.
        Mesh->RenderSections[0].PrimitiveCount = 1000;
        ExpectRefused(Save(Mesh), u"section 0 reads indices");
        ASSERT_TRUE(Mesh->Build());
    }
    {
        SCOPED_TRACE("nine texture coordinate channels");
        Mesh->SourceTriangles[5].NumUVs = 9;
        ExpectRefused(Save(Mesh), u"more than 8 texture coordinate channels");
        // Restored by hand, because Build reads the source triangles and would itself refuse nine
        // channels.
        Mesh->SourceTriangles[5].NumUVs = 1;
    }
}

// ---------------------------------------------------------------------------
// Physics shapes and body record.

TEST_F(StaticMeshStreamTest, EmptyShapeSetIsThreeZeroCounts)
{
    FPhysicsShapeSet Set;
    TArray<uint8_t> Data;
    FTableWriter Writer(Data, Table, 275);
    SerializePhysicsShapeSet(Writer, Set);
    // Each of the three shape lists stores its count as a compact index, and a zero takes one
    // byte.
    EXPECT_EQ(Bytes(Data), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(StaticMeshStreamTest, OldCapsuleRotationIsThreeAngles)
{
    // Version 207: centre, pitch/yaw/roll, radius, length, reference; no flag;
    // then the discarded float (V < 215) and three values (V < 218).
    TArray<uint8_t> Data;
    {
        // The old layout is written value by value and not through SerializePhysicsShapeSet, so
        // the reader is checked against a fixed form and not against its own writer.
        FTableWriter Writer(Data, Table, 207);
        int32_t Count = 1;
        SerializeCompactIndex(Writer, Count);
        float Centre[3] = {1, 2, 3};
        for (float& V : Centre)
            Writer << V;
        int32_t Angles[3] = {0, 16384, 0};
        for (int32_t& A : Angles)
            Writer << A;
        float Radius = 5, Length = 7;
        Writer << Radius << Length;
        UObject* None = nullptr;
        Writer.TransferObjectRef(None);
        // The other two shape lists are empty.
        int32_t Zero = 0;
        SerializeCompactIndex(Writer, Zero);
        SerializeCompactIndex(Writer, Zero);
        float One = 1.0f;
        Writer << One;
        int32_t Discarded[3] = {0, 0, 4};
        for (int32_t& D : Discarded)
            Writer << D;
    }
    FPhysicsShapeSet Set;
    FTableReader Reader(Data, Table, 207);
    SerializePhysicsShapeSet(Reader, Set);
    ASSERT_EQ(Reader.Error, 0);
    // Ending exactly at the last byte proves that the discarded values were read past and not left
    // in the stream.
    EXPECT_EQ(Reader.GetPosition(), Data.Num());
    ASSERT_EQ(Set.Capsules.Num(), 1);
    // The reader must convert the angles the same way as FRotator does, so the comparison is
    // exact.
    const FQuat Expected = FRotator(0, 16384, 0).ToQuat();
    EXPECT_EQ(Set.Capsules[0].Rotation, Expected);
    EXPECT_EQ(Set.Capsules[0].Radius, 5.0f);

    // Saved at 275 it is four floats and a flag.
    TArray<uint8_t> Current;
    FTableWriter Writer(Current, Table, 275);
    SerializePhysicsShapeSet(Writer, Set);
    // Count 1, centre 12, rotation 16, radius and length 8, empty reference 1, flag 4 and two
    // empty counts 2 make 44 bytes. The discarded values of version 207 are no longer written.
    EXPECT_EQ(Current.Num(), 1 + 12 + 16 + 8 + 1 + 4 + 2);
}

TEST_F(StaticMeshStreamTest, BodyRecordGates)
{
    FPhysicsBodyRecord Record;
    Record.BodyVectors[1] = FVector(1, 2, 3);
    Record.BodyQuats[4][0] = 9.0f;
    Record.LimitBlock.LimitVectors[2] = FVector(4, 5, 6);
    Record.LimitBlock.Limits[5].Enabled = 1;
    // 3 has bits 0 and 1 set; after loading, only 1 is left.
    Record.LimitBlock.LimitFlags = 3; // only bit 0 is stored
    Record.BodyFlags = 1;
    TArray<uint8_t> Data;
    {
        FTableWriter Writer(Data, Table, 275);
        SerializePhysicsBodyRecord(Writer, Record);
    }
    // Vectors 12 * 4, quats 80, bytes 7, flag 1, limit block 60 + 6 * 13 + 1,
    // name 1, floats 12, byte 1.
    EXPECT_EQ(Data.Num(), 48 + 80 + 7 + 1 + 60 + 78 + 1 + 1 + 12 + 1);

    // The first copy of limit vector 2 is dropped: make the copies differ.
    const int32_t LimitStart = 48 + 80 + 7 + 1;
    const float Dropped = 99.0f;
    std::memcpy(Data.GetData() + LimitStart, &Dropped, 4);
    FPhysicsBodyRecord Loaded;
    FTableReader Reader(Data, Table, 275);
    SerializePhysicsBodyRecord(Reader, Loaded);
    EXPECT_EQ(Reader.Error, 0);
    // X is still 4 and not 99, so the value kept comes from the second copy.
    EXPECT_EQ(Loaded.LimitBlock.LimitVectors[2], FVector(4, 5, 6));
    EXPECT_EQ(Loaded.BodyVectors[1], FVector(1, 2, 3));
    EXPECT_EQ(Loaded.BodyQuats[4][0], 9.0f);
    EXPECT_EQ(Loaded.LimitBlock.Limits[5].Enabled, 1);
    // The largest finite float. This limit was never set here, so its default has to survive being
    // stored and read.
    EXPECT_EQ(Loaded.LimitBlock.Limits[0].Values[2], 3.4028235e38f);
    EXPECT_EQ(Loaded.LimitBlock.LimitFlags, 1u);

    // Version 216 has no limit block: it keeps its defaults.
    TArray<uint8_t> Old;
    {
        FTableWriter Writer(Old, Table, 216);
        SerializePhysicsBodyRecord(Writer, Record);
    }
    // 135 bytes against 289 at version 275: the flag, the limit block, the name and everything
    // after them are absent.
    EXPECT_EQ(Old.Num(), 48 + 80 + 7);
    FPhysicsBodyRecord FromOld;
    FTableReader OldReader(Old, Table, 216);
    SerializePhysicsBodyRecord(OldReader, FromOld);
    // The saved record held (4, 5, 6), so a zero vector shows that nothing was read for it.
    EXPECT_EQ(FromOld.LimitBlock.LimitVectors[2], FVector());
}
TEST_F(StaticMeshStreamTest, InstanceLightsForPlatformOne)
{
    // Allocates the object in the transient package and then runs its native constructor, a
    // separate step that MakeObject is followed by here for each class used.
    auto Make = [](UClass* Class)
    {
        UObject* Object = UObject::MakeObject(Class, GetTransientPackage(), FName(), 0);
        UObject::RunNativeConstructor(Object);
        return Object;
    };
    // Saving and loading instance lights depends on GSystem->Platform, so the global must point to
    // an object before any of the calls below.
    GSystem = static_cast<USystem*>(Make(USystem::StaticClass()));
    ASSERT_NE(GSystem, nullptr);

    // Kind, flags, the two ranges, and whether platform 1 leaves it out.
    struct FCase
    {
        uint8_t Kind;
        uint32_t Flags;
        float Radius;
        float Range;
        bool Dropped;
    };
    // With kind 0 and no flags a light is kept only if both ranges are nonzero: (5, 5) stays,
    // while (0, 5) and (5, 0) go. Kinds 3, 4 and 6 stay even with zero ranges, kind 5 does not.
    // Flag 1 or 8 also keeps a light; flag 2 does not.
    const FCase Cases[] = {
        {0, 0, 0.0f, 5.0f, true},  {0, 0, 5.0f, 0.0f, true},  {0, 0, 5.0f, 5.0f, false}, {3, 0, 0.0f, 0.0f, false},
        {4, 0, 0.0f, 0.0f, false}, {6, 0, 0.0f, 0.0f, false}, {5, 0, 0.0f, 0.0f, true},  {0, 1, 0.0f, 0.0f, false},
        {0, 8, 0.0f, 0.0f, false}, {0, 2, 0.0f, 0.0f, true},
    };
    auto* Instance = static_cast<UStaticMeshInstance*>(Make(UStaticMeshInstance::StaticClass()));
    for (const FCase& Case : Cases)
    {
        auto* Light = static_cast<AActor*>(Make(AActor::StaticClass()));
        Light->msLight.LightType = Case.Kind;
        Light->msLight.LightFlags = Case.Flags;
        Light->msLight.LightRadius = Case.Radius;
        Light->msUmbrallLighting.UmbrallRange = Case.Range;
        FInstanceLightRecord Record;
        Record.Light = Light;
        Record.VisibilityBits.AddItem(0x5A);
        Record.LightState = 7;
        Instance->InstanceLights.AddItem(Record);
    }
    // Uses the platform set at the time of the call, so each call below depends on the last
    // assignment to GSystem->Platform.
    auto SaveAt = [&](int32_t Version)
    {
        TArray<uint8_t> Bytes;
        FTableWriter Writer(Bytes, Table, Version);
        Instance->SerializeContents(Writer);
        EXPECT_EQ(Writer.Error, 0);
        return Bytes;
    };
    auto LoadAt = [&](const TArray<uint8_t>& Bytes, int32_t Version)
    {
        auto* Loaded = static_cast<UStaticMeshInstance*>(Make(UStaticMeshInstance::StaticClass()));
        FTableReader Reader(Bytes, Table, Version);
        Loaded->SerializeContents(Reader);
        EXPECT_EQ(Reader.Error, 0);
        return Loaded;
    };

    // Another platform writes every light.
    GSystem->Platform = 0;
    UStaticMeshInstance* Loaded = LoadAt(SaveAt(150), 150);
    ASSERT_EQ(Loaded->InstanceLights.Num(), 10);
    for (int32_t I = 0; I < 10; ++I)
        EXPECT_EQ(Loaded->InstanceLights[I].Light, Instance->InstanceLights[I].Light) << I;

    // Platform 1 before version 160: the lights that reach nothing are
    // written as none, kept in memory, and the loaded list is dropped.
    GSystem->Platform = 1;
    const TArray<uint8_t> Old = SaveAt(150);
    // The none goes only into the stream; saving must not clear the lights of the live instance.
    for (int32_t I = 0; I < 10; ++I)
        EXPECT_NE(Instance->InstanceLights[I].Light, nullptr) << I;
    EXPECT_EQ(LoadAt(Old, 150)->InstanceLights.Num(), 0);
    // The same bytes are read again as another platform, the only way here to see what platform 1
    // wrote, since its own loader drops the list.
    GSystem->Platform = 0;
    Loaded = LoadAt(Old, 150);
    ASSERT_EQ(Loaded->InstanceLights.Num(), 10);
    for (int32_t I = 0; I < 10; ++I)
    {
        EXPECT_EQ(Loaded->InstanceLights[I].Light == nullptr, Cases[I].Dropped) << I;
        // Only the light reference is replaced; the rest of its record is still written, so the
        // list keeps its length and order.
        EXPECT_EQ(Loaded->InstanceLights[I].LightState, 7);
    }

    // From version 160 platform 1 stores no light list at all.
    GSystem->Platform = 1;
    const TArray<uint8_t> New = SaveAt(160);
    // Neighbouring versions on the same platform: 159 still writes the ten records and 160 does
    // not, so the later stream must be shorter.
    EXPECT_LT(New.Num(), SaveAt(159).Num());
    EXPECT_EQ(LoadAt(New, 160)->InstanceLights.Num(), 0);
    // The global outlives this test, so it is cleared to keep later tests from using this system
    // object.
    GSystem = nullptr;
}
} // namespace
