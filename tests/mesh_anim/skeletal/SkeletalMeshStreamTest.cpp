// The skeletal mesh and animation objects: their classes, their stored forms
// saved and loaded back byte for byte (package and in-memory streams, old
// package versions), and damaged data refused.

#include "../MeshTestSupport.h"
#include "SkeletalFixture.h"

#include "core/CompactIndex.h"
#include "mesh_anim/skeletal/SkeletalRender.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Drives a skeletal mesh, an animation and an instance's state through FTableWriter and
// FTableReader and compares the results. The helpers form the usual path: BuiltMesh fills a mesh,
// SaveObject turns it into bytes, LoadObject reads those into a new object, and saving that object
// again must give the same bytes. Writer and reader share the fixture's Table and must be given
// the same version and Persistent setting, since both decide which fields are in the stream.
class SkeletalStreamTest : public MeshAnimTest
{
protected:
    // Runs the object's own SerializeContents against a memory writer. Persistent true gives the
    // package form, false the in-memory form, which also carries runtime data. Saving does not
    // judge the content: a damaged mesh must still save without error, which the refusal tests
    // depend on.
    TArray<uint8_t> SaveObject(UObject* Object, int32_t Version = 275, bool Persistent = true)
    {
        TArray<uint8_t> Bytes;
        FTableWriter Writer(Bytes, Table, Version);
        Writer.Persistent = Persistent ? 1 : 0;
        Object->SerializeContents(Writer);
        EXPECT_EQ(Writer.Error, 0);
        return Bytes;
    }
    // Makes an empty object of class T in the transient package and fills it from the bytes. The
    // reader's error goes back through Error instead of being expected to be zero, because several
    // tests need a load to fail; the object is returned even then, so that what a refused load
    // leaves behind can be checked.
    template <class T>
    T* LoadObject(const TArray<uint8_t>& Bytes, int32_t& Error, int32_t Version = 275, bool Persistent = true)
    {
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        // The constructor has to run before SerializeContents, which reads into the object's
        // members and needs them in their initial state.
        UObject::RunNativeConstructor(Object);
        FTableReader Reader(Bytes, Table, Version);
        Reader.Persistent = Persistent ? 1 : 0;
        Object->SerializeContents(Reader);
        Error = Reader.Error;
        return Object;
    }
    // Gives the optional parts of a mesh recognisable values, so that a field lost or shifted in
    // the stream shows up. The levels must exist first, hence AfterLoad at the start.
    USkeletalMesh* BuiltMesh()
    {
        USkeletalMesh* Mesh = MakeTestSkeletalMesh();
        Mesh->AfterLoad();
        // The three alias arrays run in parallel: entry 0 of each together says that Grip is a
        // frame on the bone R_Hand, so they must grow together.
        Mesh->Skeleton.AliasNames.AddItem(FName(u"Grip", FNAME_Add));
        Mesh->Skeleton.AliasBones.AddItem(FName(u"R_Hand"));
        Mesh->Skeleton.AliasCoords.AddItem(
            FCoords(FVector(1, 2, 3), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)));
        FBoneShapeSet Shapes;
        Shapes.Bone = FName(u"Head");
        Shapes.Shapes.Spheres.AddItem(FPhysicsSphere());
        Mesh->BoneShapeSets.AddItem(Shapes);
        FBoneBody Body;
        Body.Bone = FName(u"Spine");
        Mesh->BoneBodies.AddItem(Body);
        Mesh->PhysicsWord = 7;
        Mesh->SkeletalWord = 0x1234;
        Mesh->LodLastWords[1] = 99;
        // The cached sections and the runtime word array are kept only by the in-memory form; the
        // round trip test expects them empty after a package load.
        Mesh->CachedSections[2].Word0 = 5;
        Mesh->CachedSections[2].Sections.Add(1);
        Mesh->CachedSections[2].Sections[0].Values[3] = 42;
        Mesh->RuntimeWordArray.Add(1);
        Mesh->RuntimeWordArray[0].Values[7] = 9;
        // The lookup tables were built before the alias was added, so they are rebuilt last;
        // otherwise FindBone could miss Grip.
        Mesh->Skeleton.RebuildTables();
        return Mesh;
    }
};

// Copies the array into a std::vector, which EXPECT_EQ can compare by content and print when two
// streams differ.
std::vector<uint8_t> Bytes(const TArray<uint8_t>& Array)
{
    return std::vector<uint8_t>(Array.begin(), Array.end());
}

TEST_F(SkeletalStreamTest, ClassesAreRegisteredAndCast)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    EXPECT_TRUE(Mesh->LoadSkin());
    EXPECT_EQ(Mesh->SkinWedges.Num(), 30 * 5);
    EXPECT_EQ(CastToSkeletalMesh(Mesh), Mesh);
    EXPECT_EQ(AsSkeletalMesh(Mesh), Mesh);
    EXPECT_EQ(USkeletalMesh::StaticClass()->GetSuperClass(), ULodMesh::StaticClass());
    UMeshAnimation* Animation = MakeTestAnimation(Mesh->Skeleton);
    EXPECT_EQ(CastToSkeletalMesh(Animation), nullptr);
    EXPECT_EQ(AsSkeletalMesh(Animation), nullptr);
    // Without a registered instance class the mesh's instances are LOD instances.
    UMeshInstance* Instance = UMesh::GetInstanceForActor(Mesh, nullptr);
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->GetMesh(), Mesh);
    // Asking with a null actor gives the instance that the mesh itself keeps in SharedInstance.
    EXPECT_EQ(Mesh->SharedInstance, Instance);
}

TEST_F(SkeletalStreamTest, MeshRoundTripsByteForByteInPackagesAndMemory)
{
    USkeletalMesh* Mesh = BuiltMesh();
    // BuiltMesh sets no default animation, so one is added here to send a real object reference
    // through the stream.
    Mesh->DefaultAnimation = MakeTestAnimation(Mesh->Skeleton);
    ASSERT_EQ(Mesh->LodLevels.Num(), 4);

    const TArray<uint8_t> Package = SaveObject(Mesh);
    int32_t Error = 0;
    USkeletalMesh* Loaded = LoadObject<USkeletalMesh>(Package, Error);
    ASSERT_EQ(Error, 0);
    // Comparing a second save covers the stored fields that have no check of their own below.
    EXPECT_EQ(Bytes(SaveObject(Loaded)), Bytes(Package));
    EXPECT_EQ(Loaded->DefaultAnimation, Mesh->DefaultAnimation);
    EXPECT_EQ(Loaded->LodLevels.Num(), 4);
    EXPECT_EQ(Loaded->SkinPoints.Num(), Mesh->SkinPoints.Num());
    EXPECT_EQ(Loaded->LodLevels[0].SkinStream.Num(), Mesh->LodLevels[0].SkinStream.Num());
    EXPECT_EQ(Loaded->Skeleton.NamedBoneIndex[NB_RHand], Mesh->Skeleton.NamedBoneIndex[NB_RHand]);
    // The alias must lead to the same bone as R_Hand, which shows that the loaded skeleton's
    // lookup tables work without a separate rebuild here.
    EXPECT_EQ(Loaded->Skeleton.FindBone(FName(u"Grip")), Mesh->Skeleton.FindBone(FName(u"R_Hand")));
    EXPECT_EQ(Loaded->BoneShapeSets.Num(), 1);
    EXPECT_EQ(Loaded->BoneBodies[0].Bone, FName(u"Spine"));
    EXPECT_EQ(Loaded->LodLastWords[1], 99);
    // A package keeps neither the inverse reference pose nor the cached sections.
    EXPECT_EQ(Loaded->InverseRefPose.Num(), 0);
    EXPECT_EQ(Loaded->CachedSections[2].Sections.Num(), 0);
    EXPECT_EQ(Loaded->RuntimeWordArray.Num(), 0);

    const TArray<uint8_t> Memory = SaveObject(Mesh, 275, false);
    USkeletalMesh* Copy = LoadObject<USkeletalMesh>(Memory, Error, 275, false);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Bytes(SaveObject(Copy, 275, false)), Bytes(Memory));
    // The in-memory form does keep the inverse reference pose, with one entry for each skeleton
    // bone.
    EXPECT_EQ(Copy->InverseRefPose.Num(), Mesh->Skeleton.SkeletonBones.Num());
    EXPECT_EQ(Copy->CachedSections[2].Sections[0].Values[3], 42);
    EXPECT_EQ(Copy->RuntimeWordArray[0].Values[7], 9);
}

TEST_F(SkeletalStreamTest, OldVersionsDropTheirRecordsTails)
{
    USkeletalMesh* Mesh = BuiltMesh();
    // Version 124 (before the obsolete arrays' range): wedges without their
    // normal and tangent, render vertices without their last word, no
    // physics records.
    const TArray<uint8_t> Old = SaveObject(Mesh, 124);
    const TArray<uint8_t> New = SaveObject(Mesh, 275);
    EXPECT_LT(Old.Num(), New.Num());
    int32_t Error = 0;
    USkeletalMesh* Loaded = LoadObject<USkeletalMesh>(Old, Error, 124);
    ASSERT_EQ(Error, 0);
    // The loaded mesh is saved as version 124 again, since only the same version gives comparable
    // bytes.
    EXPECT_EQ(Bytes(SaveObject(Loaded, 124)), Bytes(Old));
    ASSERT_EQ(Loaded->SkinWedges.Num(), Mesh->SkinWedges.Num());
    EXPECT_EQ(Loaded->SkinWedges[1].U, Mesh->SkinWedges[1].U);
    // The normal is not in a version 124 record, so the loaded wedge holds zero while its U
    // survives.
    EXPECT_EQ(Loaded->SkinWedges[1].Normal, ZeroVector);
    EXPECT_EQ(Loaded->BoneShapeSets.Num(), 0);
    EXPECT_EQ(Loaded->LodLastWords[1], 99);
    // Before version 120 the last LOD mesh word keeps its default.
    Loaded = LoadObject<USkeletalMesh>(SaveObject(Mesh, 119), Error, 119);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Loaded->LodLastWords[1], 0);

    // The records alone across version 212.
    FSkinWedge Wedge = Mesh->SkinWedges[2];
    FSkinRenderVertex Vertex = Mesh->LodLevels[0].RenderVertices[2];
    // Versions 211 and 212 lie on either side of the change. At 211 the wedge takes 10 bytes and
    // the vertex 16, together 26; at 212 they take 38 and 20, together 58.
    for (int32_t Version : {211, 212})
    {
        TArray<uint8_t> Record;
        FTableWriter Writer(Record, Table, Version);
        Writer << Wedge << Vertex;
        EXPECT_EQ(Record.Num(), Version == 211 ? 10 + 16 : 38 + 20);
    }
}

TEST_F(SkeletalStreamTest, ObsoleteArraysOfMiddleVersionsAreSkipped)
{
    // A version-200 package holds three obsolete arrays after the alias
    // frames; they are read and dropped and the rest follows intact.
    USkeletalMesh* Mesh = BuiltMesh();
    const TArray<uint8_t> Current = SaveObject(Mesh, 200);
    // The bytes up to the alias frames, as the mesh writes them.
    TArray<uint8_t> Head;
    {
        FTableWriter Writer(Head, Table, 200);
        // The qualified call writes just the ULodMesh part, not the whole skeletal mesh. The
        // writes after it must follow the mesh's own field order.
        Mesh->ULodMesh::SerializeContents(Writer);
        UObject* Animation = nullptr;
        Writer << Mesh->LegacyPoints << Mesh->Skeleton.SkeletonBones;
        Writer.TransferObjectRef(Animation);
        Writer << Mesh->SkeletalWord << Mesh->LegacyInfluenceGroups << Mesh->LegacyInfluences
               << Mesh->Skeleton.AliasNames << Mesh->Skeleton.AliasBones;
        // The count of the alias frames, written by hand as a compact index because the single
        // frame is then written vector by vector.
        int32_t One = 1;
        SerializeCompactIndex(Writer, One);
        FCoords& Alias = Mesh->Skeleton.AliasCoords[0];
        Writer << Alias.Origin << Alias.XAxis << Alias.YAxis << Alias.ZAxis;
    }
    // Proves that Head is an exact prefix of the real stream. The obsolete arrays are inserted at
    // its end, so a wrong length would put them in the middle of another field.
    ASSERT_EQ(std::memcmp(Head.GetData(), Current.GetData(), size_t(Head.Num())), 0);
    TArray<uint8_t> Old = Head;
    {
        TArray<uint8_t> Obsolete;
        FTableWriter Writer(Obsolete, Table, 200);
        int32_t Word = 3;
        // Each array is a count of 2 followed by elements of 4, 5 and 4 words. That makes 8 + 10 +
        // 8 = 26 words, or 104 bytes, plus three one-byte counts: 107 bytes for the loader to
        // skip.
        for (int32_t Words : {4, 5, 4})
        {
            int32_t Two = 2;
            SerializeCompactIndex(Writer, Two);
            for (int32_t I = 0; I < 2 * Words; ++I)
                Writer << Word;
        }
        for (uint8_t Byte : Obsolete)
            Old.AddItem(Byte);
    }
    // The rest of the current stream follows unchanged, so a loader that skips too much or too
    // little misreads everything from here on.
    for (int32_t I = Head.Num(); I < Current.Num(); ++I)
        Old.AddItem(Current[I]);
    int32_t Error = 0;
    USkeletalMesh* Loaded = LoadObject<USkeletalMesh>(Old, Error, 200);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Loaded->BoneBodies.Num(), 1);
    EXPECT_EQ(Loaded->LodLevels.Num(), 4);
    EXPECT_EQ(Loaded->LodLastWords[1], 99);
    // Saving writes them no more.
    EXPECT_EQ(Bytes(SaveObject(Loaded, 200)), Bytes(Current));
}

TEST_F(SkeletalStreamTest, DamagedMeshesAreRefused)
{
    // One kind of damage and a piece of the message the loader must log for it. The lambdas
    // capture nothing, so they convert to plain function pointers.
    struct FCase
    {
        const char16_t* Fault;
        void (*Damage)(USkeletalMesh&);
    };
    const FCase Cases[] = {
        {u"index points past its wedges", [](USkeletalMesh& M) { M.LodLevels[0].IndexBuffer.Indices[4] = 60000; }},
        {u"section reaches past its faces", [](USkeletalMesh& M) { M.LodLevels[0].Sections[1].FaceCount = 900; }},
        {u"skin stream has no end word", [](USkeletalMesh& M) { M.LodLevels[0].SkinStream.Last() = 7; }},
        {u"wedge points past its points", [](USkeletalMesh& M) { M.LodLevels[0].Wedges[0].PointIndex = 5000; }},
        {u"parent", [](USkeletalMesh& M) { M.Skeleton.SkeletonBones[3].ParentIndex = 20; }},
    };
    for (const FCase& Case : Cases)
    {
        // A new mesh for each case keeps the damage of one case out of the next.
        USkeletalMesh* Mesh = BuiltMesh();
        Case.Damage(*Mesh);
        const TArray<uint8_t> Saved = SaveObject(Mesh);
        // Emptied so that the messages found below come from this load.
        Log.Lines.clear();
        int32_t Error = 0;
        USkeletalMesh* Loaded = LoadObject<USkeletalMesh>(Saved, Error);
        // The pointer difference is the index of the case, printed to tell which one failed.
        EXPECT_NE(Error, 0) << (&Case - Cases);
        EXPECT_TRUE(Log.Contains(u"refused")) << (&Case - Cases);
        EXPECT_TRUE(Log.Contains(Case.Fault)) << (&Case - Cases);
        // Whatever levels a refused load leaves must still be valid; ValidateLodModel returns null
        // for a model it accepts.
        for (const FSkeletalLodModel& Model : Loaded->LodLevels)
            EXPECT_EQ(ValidateLodModel(Model), nullptr);
    }
}

TEST_F(SkeletalStreamTest, DamagedSkinIsDroppedBeforeLevelsAreBuilt)
{
    // Taken without AfterLoad, so no levels have been built yet and the damage sits in the source
    // skin alone.
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->SkinFaces[3].Wedges[1] = 30000;
    const TArray<uint8_t> Saved = SaveObject(Mesh);
    int32_t Error = 0;
    USkeletalMesh* Loaded = LoadObject<USkeletalMesh>(Saved, Error);
    // The load itself succeeds: a bad skin face is found only when AfterLoad is about to build
    // levels from it.
    ASSERT_EQ(Error, 0);
    Log.Lines.clear();
    Loaded->AfterLoad();
    EXPECT_TRUE(Log.Contains(u"skin face points past the skin wedges"));
    EXPECT_EQ(Loaded->SkinFaces.Num(), 0);
    // The four levels are still made after the faces are dropped, but level 0 has none.
    ASSERT_EQ(Loaded->LodLevels.Num(), 4);
    EXPECT_EQ(Loaded->LodLevels[0].Faces.Num(), 0);
}

TEST_F(SkeletalStreamTest, AnimationRoundTripsAndRefusesEmptyKeyTimes)
{
    FSkeleton Skeleton = MakeTestSkeleton();
    UMeshAnimation* Animation = MakeTestAnimation(Skeleton);
    Animation->Data.AnimWord = 77;
    const TArray<uint8_t> Saved = SaveObject(Animation);
    int32_t Error = 0;
    UMeshAnimation* Loaded = LoadObject<UMeshAnimation>(Saved, Error);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Bytes(SaveObject(Loaded)), Bytes(Saved));
    ASSERT_NE(Loaded->FindSequence(FName(u"Idle")), nullptr);
    EXPECT_EQ(Loaded->FindSequence(FName(u"Idle"))->Rate, 15.0f);
    EXPECT_EQ(Loaded->FindMotionChunk(FName(u"Walk"))->Tracks.Num(), Skeleton.SkeletonBones.Num());
    // Run is added as a name but belongs to no sequence, so both lookups must return null.
    EXPECT_EQ(Loaded->FindSequence(FName(u"Run", FNAME_Add)), nullptr);
    EXPECT_EQ(Loaded->FindMotionChunk(FName(u"Run")), nullptr);

    // One track without key times is enough to refuse the whole animation: the sequences and
    // motion chunks all end up empty, not just the damaged track.
    Animation->Data.MotionChunks[1].Tracks[4].KeyTimes.Empty();
    Log.Lines.clear();
    Loaded = LoadObject<UMeshAnimation>(SaveObject(Animation), Error);
    EXPECT_NE(Error, 0);
    EXPECT_TRUE(Log.Contains(u"refused"));
    EXPECT_EQ(Loaded->Data.Sequences.Num(), 0);
    EXPECT_EQ(Loaded->Data.MotionChunks.Num(), 0);
}
TEST_F(SkeletalStreamTest, InstanceStateTravelsOnlyInMemory)
{
    TArray<FBoneController> Controllers, World;
    // C refers to an element inside Controllers. It stays valid because nothing more is added to
    // that array; the next controller goes into World.
    FBoneController& C = FindOrAddController(Controllers, 5, FName(u"Neck"));
    C.Flags = BC_RotBlend | BC_RotActive;
    C.TargetRotation = FQuat(0.0f, 0.0f, 0.6f, 0.8f);
    C.MoveSpeed = 3.5f;
    FindOrAddController(World, 2, FName(u"Spine1")).AimPoint = FVector(1, 2, 3);
    int32_t Lod = 2;
    float Distance = 640.0f;
    TArray<uint32_t> Words;
    Words.AddItem(0xABCD);
    TArray<FCoords> Coords;
    Coords.AddItem(FCoords(FVector(1, 2, 3), FVector(0, 1, 0), FVector(-1, 0, 0), FVector(0, 0, 1)));

    TArray<uint8_t> Package;
    {
        FTableWriter Writer(Package, Table, 275);
        SerializeSkeletalInstanceState(Writer, Controllers, World, Lod, Distance, Words, Coords);
    }
    // A writer is persistent unless told otherwise, and for such a stream the state function
    // writes nothing at all.
    EXPECT_EQ(Package.Num(), 0);

    // The expected size is 284 bytes. A controller shrinks from 112 to 109 because its four-byte
    // name becomes one byte; with a count byte each, two lists take 220. Then come 8 for level and
    // distance, 5 for the words, 2 for the empty arrays and 49 for one 48-byte frame with its
    // count.
    TArray<uint8_t> Memory;
    {
        FTableWriter Writer(Memory, Table, 275);
        Writer.Persistent = 0;
        SerializeSkeletalInstanceState(Writer, Controllers, World, Lod, Distance, Words, Coords);
    }
    // Two lists of one 112-byte controller (its name as a one-byte index),
    // two words, the words array, two empty arrays and the frames.
    EXPECT_EQ(Memory.Num(), (1 + 109) * 2 + 8 + (1 + 4) + 2 + (1 + 48));
    // The targets start empty or zero, unlike the saved values, so a field that was not read
    // cannot pass by chance.
    TArray<FBoneController> Controllers2, World2;
    int32_t Lod2 = 0;
    float Distance2 = 0.0f;
    TArray<uint32_t> Words2;
    TArray<FCoords> Coords2;
    FTableReader Reader(Memory, Table, 275);
    Reader.Persistent = 0;
    SerializeSkeletalInstanceState(Reader, Controllers2, World2, Lod2, Distance2, Words2, Coords2);
    ASSERT_EQ(Reader.Error, 0);
    ASSERT_EQ(Controllers2.Num(), 1);
    EXPECT_EQ(Controllers2[0].BoneIndex, 5);
    EXPECT_EQ(Controllers2[0].BoneName, FName(u"Neck"));
    EXPECT_EQ(Controllers2[0].TargetRotation.Z, 0.6f);
    EXPECT_EQ(Controllers2[0].MoveSpeed, 3.5f);
    EXPECT_EQ(World2[0].AimPoint, FVector(1, 2, 3));
    EXPECT_EQ(Lod2, 2);
    EXPECT_EQ(Distance2, 640.0f);
    EXPECT_EQ(Words2[0], 0xABCDu);
    ASSERT_EQ(Coords2.Num(), 1);
    EXPECT_EQ(Coords2[0].YAxis, FVector(-1, 0, 0));
}
TEST_F(SkeletalStreamTest, CorruptedBytesNeverReachOutsideTheArrays)
{
    // Damaged copies of a saved mesh either load refused or load into data
    // that builds, skins and draws within its arrays (the sanitizers watch).
    USkeletalMesh* Mesh = BuiltMesh();
    const TArray<uint8_t> Saved = SaveObject(Mesh, 275, true);
    // The fixed seed makes each run damage the same bits, so a failure can be repeated.
    std::mt19937 Random(24);
    int32_t Refused = 0;
    for (int32_t Round = 0; Round < 200; ++Round)
    {
        // Each round damages its own copy of the saved bytes. Four flips change at most four bits,
        // as two may hit the same one and cancel out.
        TArray<uint8_t> Bytes = Saved;
        for (int32_t Flip = 0; Flip < 4; ++Flip)
            Bytes[int32_t(Random() % uint32_t(Bytes.Num()))] ^= uint8_t(1u << (Random() % 8));
        int32_t Error = 0;
        USkeletalMesh* Loaded = LoadObject<USkeletalMesh>(Bytes, Error, 275, true);
        if (Error)
        {
            ++Refused;
            continue;
        }
        Loaded->AfterLoad();
        // Sized from the loaded skeleton, not the original, since the damage may have changed the
        // bones.
        std::vector<FCoords> Pose(size_t(Loaded->Skeleton.SkeletonBones.Num()));
        TArray<FSkinnedVertex> Out;
        for (int32_t Lod = 0; Lod < Loaded->LodLevels.Num(); ++Lod)
            SkinSkeletalLevel(*Loaded, Lod, Pose, Out);
    }
    // At least one round must have been refused, otherwise the flips never reached the loader's
    // checks.
    EXPECT_GT(Refused, 0);
    Log.Lines.clear();
}
} // namespace
