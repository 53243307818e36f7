// Soft bodies: the layouts "BUILD" makes, their stored form, and the step
// (hanging, settling, collision shapes, impulses) on a fixed step.

#include "engine/world/WorldTestSupport.h"

#include "core/LogOutput.h"
#include "object/MemoryFileService.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"
#include "physics/softbody/SoftBodyActor.h"
#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

class SoftBodyTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        const FName Pkg(u"LevelTests");
        RegisterNativeClass<UESoftBody>(Pkg, 0, UObject::StaticClass());
        RegisterNativeClass<UESBRope>(Pkg, 0, UObject::StaticClass());
        RegisterNativeClass<UESBChain>(Pkg, 0, UObject::StaticClass());
        RegisterNativeClass<UESBPatch>(Pkg, 0, UObject::StaticClass());
        RegisterNativeClass<UESBStripDoor>(Pkg, 0, UObject::StaticClass());
        RegisterNativeClass<AESoftBodyActor>(Pkg, 0, UObject::StaticClass(), &AESoftBodyActor::StaticConstructor);
        RegisterNativeClass<AESBRopeActor>(Pkg, 0, UObject::StaticClass(), &AESBRopeActor::StaticConstructor);
        RegisterNativeClass<AESBChainActor>(Pkg, 0, UObject::StaticClass());
        RegisterNativeClass<AESBPatchActor>(Pkg, 0, UObject::StaticClass(), &AESBPatchActor::StaticConstructor);
        RegisterNativeClass<AESBStripDoorActor>(Pkg, 0, UObject::StaticClass());
        ProcessPendingRegistrations();
    }

    template <class T>
    T* SpawnSoftBody(const FVector& Location = FVector(512, 512, 300))
    {
        return static_cast<T*>(Spawn(T::StaticClass(), nullptr, Location));
    }

    static int32_t CountFixed(const UESoftBody& Body)
    {
        int32_t Fixed = 0;
        for (const FSBParticle& P : Body.Particles)
            Fixed += P.IsFixed() ? 1 : 0;
        return Fixed;
    }

    static void Steps(UESoftBody& Body, int32_t Count, float Dt = 1.0f / 30.0f)
    {
        for (int32_t I = 0; I < Count; ++I)
            Body.Step(Dt);
    }

    // The largest distance a particle moved in the last step.
    static float LargestMotion(const UESoftBody& Body)
    {
        float Largest = 0.0f;
        for (const FSBParticle& P : Body.Particles)
            Largest = std::fmax(Largest, (P.Position - P.OldPosition).Length());
        return Largest;
    }
};

TEST_F(SoftBodyTest, SpawningBuildsEachShapesLayout)
{
    // A rope of 4 segments of 10: a fixed top particle and a column below it.
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    ASSERT_NE(Rope, nullptr);
    Rope->NumSegments = 4;
    Rope->SegmentLength = 10.0f;
    Rope->ExecSoftBodyCommand(u"BUILD");
    UESoftBody* Body = Rope->SoftBody;
    ASSERT_NE(Cast<UESBRope>(Body), nullptr);
    EXPECT_EQ(Rope->GetPrimitive(), Body);
    ASSERT_EQ(Body->Particles.Num(), 5);
    ASSERT_EQ(Body->Constraints.Num(), 4);
    EXPECT_TRUE(Body->Particles[0].IsFixed());
    EXPECT_EQ(Body->Particles[0].Position, FVector(0, 0, 20));
    EXPECT_EQ(CountFixed(*Body), 1);
    EXPECT_FLOAT_EQ(Body->Particles[4].V, 1.0f);
    for (int32_t I = 0; I < 4; ++I)
    {
        EXPECT_EQ(Body->Constraints[I].A, I);
        EXPECT_EQ(Body->Constraints[I].B, I + 1);
        EXPECT_FLOAT_EQ(Body->Constraints[I].RestLength, 10.0f);
    }
    // The build's zero step ran: the smoothed time moved towards 0.005.
    EXPECT_NEAR(Body->SmoothedDeltaTime, 0.95f * 0.03333f + 0.05f * 0.005f, 1e-6f);

    // No segments: one fixed particle and no stick.
    Rope->NumSegments = 0;
    Rope->ExecSoftBodyCommand(u"BUILD");
    EXPECT_EQ(Rope->SoftBody->Particles.Num(), 1);
    EXPECT_EQ(Rope->SoftBody->Constraints.Num(), 0);

    // A chain builds its own primitive.
    auto* Chain = SpawnSoftBody<AESBChainActor>();
    EXPECT_NE(Cast<UESBChain>(Chain->SoftBody), nullptr);

    // A 4 x 3 patch with all four edges pinned: every border particle fixed
    // and no stick joins two of them.
    auto* Patch = SpawnSoftBody<AESBPatchActor>();
    Patch->NumX = 4;
    Patch->NumY = 3;
    Patch->CellWidth = 10.0f;
    Patch->CellHeight = 20.0f;
    Patch->PinBits = SBPin_Top | SBPin_Bottom | SBPin_Left | SBPin_Right;
    Patch->ExecSoftBodyCommand(u"BUILD");
    Body = Patch->SoftBody;
    ASSERT_NE(Cast<UESBPatch>(Body), nullptr);
    ASSERT_EQ(Body->Particles.Num(), 20);
    EXPECT_EQ(CountFixed(*Body), 14);
    for (const FSBConstraint& C : Body->Constraints)
        EXPECT_FALSE(Body->Particles[C.A].IsFixed() && Body->Particles[C.B].IsFixed()) << C.A << "-" << C.B;
    // Particle 6 is row 1, column 1: at (10 - 20, 0, 30 - 20).
    EXPECT_EQ(Body->Particles[6].Position, FVector(-10, 0, 10));
    EXPECT_EQ(Body->ForceCountX, 4);
    EXPECT_EQ(Body->ForceCountY, 3);

    // A strip door of 3 strips of 4 rows: 30 particles, 6 fixed, ladders of sticks.
    auto* Door = SpawnSoftBody<AESBStripDoorActor>();
    Door->NumX = 3;
    Door->NumY = 4;
    Door->ExecSoftBodyCommand(u"BUILD");
    Body = Door->SoftBody;
    ASSERT_NE(Cast<UESBStripDoor>(Body), nullptr);
    EXPECT_EQ(Body->Particles.Num(), 30);
    EXPECT_EQ(CountFixed(*Body), 6);
    EXPECT_EQ(Body->Constraints.Num(), 3 * (4 + 4 + 4));
    // Strip 0: its right column starts at the bottom and ends at the fixed top.
    EXPECT_TRUE(Body->Particles[9].IsFixed());
    EXPECT_FALSE(Body->Particles[5].IsFixed());
    EXPECT_FLOAT_EQ(Body->Particles[5].Position.Z, Body->Particles[4].Position.Z);
}

TEST_F(SoftBodyTest, PropertyChangesRebuildOnlyForShapeValues)
{
    auto* Patch = SpawnSoftBody<AESBPatchActor>();
    Patch->NotifyPropertyChanged(0, nullptr, 0, -1);
    UESoftBody* First = Patch->SoftBody;
    ASSERT_NE(First, nullptr);
    // A setting re-syncs the same primitive.
    Patch->Gravity = FVector(0, 0, -100);
    Patch->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_EQ(Patch->SoftBody, First);
    EXPECT_EQ(First->Gravity, FVector(0, 0, -100));
    // A pin switch rebuilds.
    Patch->PinBits ^= SBPin_Bottom;
    Patch->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_NE(Patch->SoftBody, First);
    EXPECT_EQ(CountFixed(*Patch->SoftBody), 2 * (Patch->NumX + 1));
}

TEST_F(SoftBodyTest, SyncKeepsOnlyUsableDistinctShapesAndClampsSettings)
{
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    Rope->CollisionPlanes.AddItem(FPlane(0, 0, 2, 5));
    Rope->CollisionPlanes.AddItem(FPlane(0, 0, 1, 5));
    Rope->CollisionPlanes.AddItem(FPlane(0, 0, 0, 3));
    Rope->CollisionBoxes.AddItem(FSBCollisionBox{5, -5, 0, 1, 0, 1});
    Rope->CollisionBoxes.AddItem(FSBCollisionBox{-5, 5, -1, 1, -1, 1});
    Rope->CollisionSpheres.AddItem(FSBCollisionSphere{FVector(1, 2, 3), 0.0f});
    Rope->CollisionSpheres.AddItem(FSBCollisionSphere{FVector(1, 2, 3), 4.0f});
    Rope->CollisionSpheres.AddItem(FSBCollisionSphere{FVector(1, 2, 3), 4.0f});
    Rope->Friction = 3.0f;
    Rope->Inertia = -1.0f;
    Rope->AttachImpulseScale = 2.0f;
    Rope->SoftBody->SyncFromOwner();
    const UESoftBody& Body = *Rope->SoftBody;
    ASSERT_EQ(Body.Planes.Num(), 1);
    EXPECT_EQ(Body.Planes[0], FPlane(0, 0, 1, 5));
    EXPECT_EQ(Body.Boxes.Num(), 1);
    EXPECT_EQ(Body.Spheres.Num(), 1);
    EXPECT_FLOAT_EQ(Body.Friction, 1.0f);
    EXPECT_FLOAT_EQ(Body.Inertia, 0.0f);
    EXPECT_FLOAT_EQ(Body.AttachImpulseScale, 1.0f);
}

TEST_F(SoftBodyTest, StepRulesOnSmallCases)
{
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    Rope->NumSegments = 1;
    Rope->SegmentLength = 10.0f;
    Rope->Gravity = FVector();
    Rope->Damping = 0.0f;
    Rope->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& Body = *Rope->SoftBody;

    // The time step is clamped to [0.005, 0.05] before smoothing.
    Body.SmoothedDeltaTime = 0.04f;
    Body.Step(1.0f);
    EXPECT_NEAR(Body.SmoothedDeltaTime, 0.95f * 0.04f + 0.0025f, 1e-7f);

    // A stick with a fixed end moves only the free end, by the full error.
    Body.Particles[1].Position = Body.Particles[1].OldPosition = FVector(0, 0, -15);
    Body.SatisfyConstraints();
    EXPECT_NEAR(Body.Particles[1].Position.Z, -5.0f, 1e-4f);
    EXPECT_EQ(Body.Particles[0].Position, FVector(0, 0, 5));

    // Two free particles at one point: A's X grows by 0.1.
    Body.Particles[0].Flags = 0;
    Body.Particles[1].Position = Body.Particles[0].Position;
    Body.ConstraintIterations = 1;
    Body.SatisfyConstraints();
    EXPECT_NEAR(Body.Particles[0].Position.X, 0.1f, 1e-6f);

    // A particle driven past the reach stays at it.
    Body.Particles[1].Position = FVector(0, 0, 0);
    Body.Particles[1].OldPosition = FVector(0, 0, -5000);
    Body.Integrate();
    EXPECT_FLOAT_EQ(Body.Particles[1].Position.Z, 1000.0f);

    // With a damping of 1 a free particle keeps its position but for the acceleration.
    Body.Damping = 1.0f;
    Body.Particles[1].Position = FVector(1, 2, 3);
    Body.Particles[1].OldPosition = FVector(0, 0, 0);
    Body.Particles[1].Acceleration = FVector();
    Body.Integrate();
    EXPECT_EQ(Body.Particles[1].Position, FVector(2, 4, 6));
    EXPECT_EQ(Body.Particles[1].OldPosition, FVector(2, 4, 6));
    Body.Integrate();
    EXPECT_EQ(Body.Particles[1].Position, FVector(2, 4, 6));
}

TEST_F(SoftBodyTest, CollisionShapesPushParticlesOut)
{
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    Rope->NumSegments = 1;
    Rope->CollisionPlanes.AddItem(FPlane(0, 0, 1, -100)); // z >= -100
    Rope->CollisionBoxes.AddItem(FSBCollisionBox{-10, 10, -10, 10, 200, 240});
    Rope->CollisionSpheres.AddItem(FSBCollisionSphere{FVector(500, 0, 0), 50.0f});
    Rope->Friction = 0.0f;
    Rope->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& Body = *Rope->SoftBody;
    FSBParticle& P = Body.Particles[1];
    struct FCase
    {
        FVector Start;
        FVector Expected;
    };
    const FCase Cases[] = {
        {{0, 0, -150}, {0, 0, -100}}, // below the plane
        {{8, 0, 220}, {10, 0, 220}},  // inside the box: out by the nearest face (X)
        {{0, 0, 237}, {0, 0, 240}},   // nearest face Z
        {{530, 0, 0}, {550, 0, 0}},   // inside the sphere
        {{500, 0, 0}, {500, 0, 0}},   // exactly at its centre: not pushed
    };
    for (const FCase& Case : Cases)
    {
        P.Position = P.OldPosition = Case.Start;
        Body.CollideParticles();
        EXPECT_NEAR((P.Position - Case.Expected).Length(), 0.0f, 1e-3f)
            << Case.Start.X << "," << Case.Start.Y << "," << Case.Start.Z;
    }
}

TEST_F(SoftBodyTest, AHangingRopeAndAPatchSettleAndAnImpulseMovesThem)
{
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    Rope->NumSegments = 8;
    Rope->SegmentLength = 10.0f;
    Rope->Gravity = FVector(0, 0, -400);
    Rope->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& RopeBody = *Rope->SoftBody;
    // Swing it sideways first, then let it settle.
    RopeBody.Particles[8].Position.X += 30.0f;
    Steps(RopeBody, 600);
    EXPECT_LT(LargestMotion(RopeBody), 0.01f);
    const FSBParticle& End = RopeBody.Particles[8];
    EXPECT_NEAR(End.Position.X, 0.0f, 0.5f);
    // Straight down, each stick within a few percent of its length.
    EXPECT_NEAR(End.Position.Z, 40.0f - 80.0f, 3.0f);
    for (const FSBConstraint& C : RopeBody.Constraints)
        EXPECT_NEAR((RopeBody.Particles[C.B].Position - RopeBody.Particles[C.A].Position).Length(), 10.0f, 0.5f);

    auto* Patch = SpawnSoftBody<AESBPatchActor>();
    Patch->NumX = 6;
    Patch->NumY = 6;
    Patch->Gravity = FVector(0, 0, -400);
    Patch->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& PatchBody = *Patch->SoftBody;
    Steps(PatchBody, 600);
    EXPECT_LT(LargestMotion(PatchBody), 0.05f);
    // The bottom row hangs below its start and under the top row.
    EXPECT_LT(PatchBody.Particles.Last().Position.Z, 48.0f);

    // An impulse on the rope's end swings it.
    RopeBody.AddImpulse(8, FVector(0, 50, 0));
    Steps(RopeBody, 3);
    EXPECT_GT(RopeBody.Particles[8].Position.Y, 1.0f);
}

TEST_F(SoftBodyTest, ANeverDrawnSoftBodyStaysFrozen)
{
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    UESoftBody& Body = *Rope->SoftBody;
    Body.Particles.Last().Position.X = 25.0f;
    const FVector Before = Body.Particles.Last().Position;
    Body.TickSoftBody(0.03f);
    EXPECT_EQ(Body.Particles.Last().Position, Before);
    // Drawn now: it moves.
    Body.LastRenderTime = Info->TimeSeconds;
    Body.TickSoftBody(0.03f);
    EXPECT_NE(Body.Particles.Last().Position, Before);
}

TEST_F(SoftBodyTest, AttachmentsRefuseBadHooksAndCarryTheirActor)
{
    auto* Rope = SpawnSoftBody<AESBRopeActor>(FVector(512, 512, 300));
    Rope->NumSegments = 4;
    Rope->SegmentLength = 10.0f;
    Rope->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& Body = *Rope->SoftBody;
    AImpulseProbe* Probe = SpawnProbe(FVector(700, 700, 100), 5.0f, 5.0f);
    Probe->SetCollisionFlags(Probe, false, false, false);
    EXPECT_FALSE(Body.AddAttachment(Probe, 5, 0, 0));
    EXPECT_FALSE(Body.AddAttachment(Probe, -1, 0, 0));
    EXPECT_EQ(Body.Attachments.Num(), 0);
    EXPECT_TRUE(Body.AddAttachment(Probe, 4, 0, 0));
    EXPECT_TRUE(Body.AddAttachment(Probe, 4, 0, 0));
    EXPECT_EQ(Body.Attachments.Num(), 1);
    EXPECT_EQ(Probe->GetBase(), Rope);
    Body.MoveAttachments();
    // The actor stands on the hook particle (the rope is not rotated).
    EXPECT_NEAR((Probe->msPosition.Location - (Rope->msPosition.Location + Body.Particles[4].Position)).Length(), 0.0f,
                0.01f);
    // An impulse through the attached actor reaches the hook.
    Body.ApplyAttachmentImpulse(Probe, FVector(10, 0, 0));
    EXPECT_GT(Body.Particles[4].Force.X, 0.0f);
    Body.RemoveAttachment(Probe);
    EXPECT_EQ(Body.Attachments.Num(), 0);
}

TEST_F(SoftBodyTest, BuiltBodiesRoundTripThroughAPackage)
{
    FMemoryFileService Files;
    FFileService* SavedFiles = GFileService;
    GFileService = &Files;
    struct FRestore
    {
        FFileService* Saved;
        ~FRestore() { GFileService = Saved; }
    } Restore{SavedFiles};
    UPackage* Pkg = FindOrMakePackage(nullptr, FName(u"SoftBodyPkg"));
    ASSERT_NE(Pkg, nullptr);
    struct FShape
    {
        UClass* ActorClass;
        const char16_t* Name;
    };
    const FShape Shapes[] = {{AESBRopeActor::StaticClass(), u"Rope"},
                             {AESBPatchActor::StaticClass(), u"Patch"},
                             {AESBStripDoorActor::StaticClass(), u"Door"}};
    struct FExpected
    {
        int32_t Particles;
        int32_t Sticks;
        FVector Last;
    };
    std::vector<FExpected> Expected;
    for (const FShape& Shape : Shapes)
    {
        auto* Actor = static_cast<AESoftBodyActor*>(Spawn(Shape.ActorClass, nullptr, FVector(512, 512, 300)));
        Actor->CollisionPlanes.AddItem(FPlane(0, 0, 1, -200));
        Actor->NotifyPropertyChanged(0, nullptr, 0, -1);
        auto* Stored = Cast<UESoftBody>(
            UObject::MakeObject(Actor->GetSoftBodyClass(), Pkg, FName(Shape.Name), OF_Public));
        ASSERT_NE(Stored, nullptr);
        Stored->Owner = Actor;
        Actor->BuildShape(*Stored);
        Stored->SyncFromOwner();
        Steps(*Stored, 5);
        Stored->Owner = nullptr;
        Expected.push_back({Stored->Particles.Num(), Stored->Constraints.Num(), Stored->Particles.Last().Position});
        // A stick and an attachment outside the particles are refused on load.
        Stored->Constraints.AddItem(FSBConstraint{0, Stored->Particles.Num(), 5.0f});
        Stored->Attachments.AddItem(SBAttachment{nullptr, -3, 0, 0});
    }
    ASSERT_EQ(1, SavePackageFile(Pkg, nullptr, OF_Public, u"SoftBodyPkg.u", GWarningOutput));
    DetachLoaders(Pkg, 0, 1);
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Pkg || UObject::IsInside(*It, Pkg))
            It->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
    ASSERT_NE(UObject::LoadPackageByName(nullptr, u"SoftBodyPkg.u", 0), nullptr);
    for (size_t I = 0; I < Expected.size(); ++I)
    {
        FString Path = FString(u"SoftBodyPkg.") + Shapes[I].Name;
        auto* Loaded = Cast<UESoftBody>(UObject::LoadObjectByPath(UESoftBody::StaticClass(), nullptr, *Path));
        ASSERT_NE(Loaded, nullptr) << I;
        EXPECT_EQ(Loaded->GetClass(), Shapes[I].ActorClass == AESBRopeActor::StaticClass()  ? UESBRope::StaticClass()
                                      : Shapes[I].ActorClass == AESBPatchActor::StaticClass() ? UESBPatch::StaticClass()
                                                                                             : UESBStripDoor::StaticClass());
        EXPECT_EQ(Loaded->Version, UESoftBody::CurrentVersion);
        EXPECT_EQ(Loaded->Particles.Num(), Expected[I].Particles);
        EXPECT_EQ(Loaded->Constraints.Num(), Expected[I].Sticks);
        EXPECT_EQ(Loaded->Attachments.Num(), 0);
        EXPECT_EQ(Loaded->Particles.Last().Position, Expected[I].Last);
        ASSERT_EQ(Loaded->Planes.Num(), 1);
        EXPECT_EQ(Loaded->Planes[0], FPlane(0, 0, 1, -200));
    }
}

} // namespace

namespace
{

class SoftBodyMeshTest : public SoftBodyTest
{
};

TEST_F(SoftBodyMeshTest, ShapesPublishTheirMeshesWithIndicesOnce)
{
    // A flat patch in the X-Z plane: normals along Y; the grid's triangles.
    auto* Patch = SpawnSoftBody<AESBPatchActor>();
    Patch->NumX = 2;
    Patch->NumY = 2;
    Patch->CellWidth = 10.0f;
    Patch->CellHeight = 10.0f;
    Patch->ExecSoftBodyCommand(u"BUILD");
    auto* PatchBody = Cast<UESBPatch>(Patch->SoftBody);
    ASSERT_NE(PatchBody, nullptr);
    // Flatten it again after the build's step.
    for (FSBParticle& P : PatchBody->Particles)
        P.Position.Y = 0.0f;
    PatchBody->UpdateRenderMesh();
    ASSERT_EQ(PatchBody->Mesh.Vertices.Num(), 9);
    ASSERT_EQ(PatchBody->Mesh.Indices.Num(), 24);
    EXPECT_EQ(PatchBody->Mesh.Indices[0], 0);
    EXPECT_EQ(PatchBody->Mesh.Indices[1], 3);
    EXPECT_EQ(PatchBody->Mesh.Indices[2], 1);
    for (const FSBRenderVertex& V : PatchBody->Mesh.Vertices)
        EXPECT_NEAR(std::fabs(V.Normal.Y), 1.0f, 1e-4f);
    const int32_t IndexRevision = PatchBody->Mesh.IndexRevision;
    const int32_t VertexRevision = PatchBody->Mesh.VertexRevision;
    // A step leaves the mesh alone until it is asked for; it is then
    // rebuilt once, its indices kept.
    PatchBody->Step(1.0f / 30.0f);
    EXPECT_EQ(PatchBody->Mesh.VertexRevision, VertexRevision);
    PatchBody->RefreshRenderMesh();
    PatchBody->RefreshRenderMesh();
    EXPECT_EQ(PatchBody->Mesh.IndexRevision, IndexRevision);
    EXPECT_EQ(PatchBody->Mesh.VertexRevision, VertexRevision + 1);
    EXPECT_FLOAT_EQ(Patch->msCollision.CollisionRadius, 10.0f);
    EXPECT_FLOAT_EQ(Patch->msCollision.CollisionHeight, 10.0f);

    // Two coincident neighbours: that face adds nothing, the normal stays unit.
    PatchBody->Particles[1].Position = PatchBody->Particles[0].Position;
    PatchBody->UpdateRenderMesh();
    EXPECT_NEAR(PatchBody->Mesh.Vertices[4].Normal.Length(), 1.0f, 1e-4f);

    // A rope of n segments: 7 (n + 1) ring vertices, 14 cap vertices, n * 36 + 36 indices.
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    Rope->NumSegments = 3;
    Rope->SegmentLength = 20.0f;
    Rope->Radius = 2.0f;
    Rope->ExecSoftBodyCommand(u"BUILD");
    auto* RopeBody = Cast<UESBRope>(Rope->SoftBody);
    ASSERT_EQ(RopeBody->Mesh.Vertices.Num(), 7 * 4 + 14);
    ASSERT_EQ(RopeBody->Mesh.Indices.Num(), 3 * 36 + 36);
    for (int32_t J = 0; J < 6; ++J)
    {
        const FSBRenderVertex& V = RopeBody->Mesh.Vertices[7 + J];
        EXPECT_NEAR((V.Position - RopeBody->Particles[1].Position).Length(), 2.0f, 1e-3f);
    }
    EXPECT_EQ(RopeBody->Mesh.Vertices[6].Position, RopeBody->Mesh.Vertices[0].Position);
    EXPECT_FLOAT_EQ(Rope->msCollision.CollisionHeight, 60.0f);

    // A strip door: one vertex per particle.
    auto* Door = SpawnSoftBody<AESBStripDoorActor>();
    Door->NumX = 3;
    Door->NumY = 4;
    Door->ExecSoftBodyCommand(u"BUILD");
    auto* DoorBody = Cast<UESBStripDoor>(Door->SoftBody);
    EXPECT_EQ(DoorBody->Mesh.Vertices.Num(), 30);
    EXPECT_EQ(DoorBody->Mesh.Indices.Num(), 3 * 4 * 6);
    for (const FSBRenderVertex& V : DoorBody->Mesh.Vertices)
        EXPECT_NEAR(V.Normal.Length(), 1.0f, 1e-4f);

    // A chain hanging straight down has the unit link frame.
    auto* Chain = SpawnSoftBody<AESBChainActor>();
    auto* ChainBody = Cast<UESBChain>(Chain->SoftBody);
    FVector Origin, X, Y, Z;
    ChainBody->Particles[1].Position = FVector(0, 0, -10);
    ChainBody->Particles[0].Position = FVector(0, 0, 0);
    ChainBody->GetLinkFrame(0, Origin, X, Y, Z);
    EXPECT_EQ(Z, FVector(0, 0, 1));
    EXPECT_NEAR((X - FVector(1, 0, 0)).Length(), 0.0f, 1e-6f);
    EXPECT_NEAR((Y - FVector(0, 1, 0)).Length(), 0.0f, 1e-6f);
}

TEST_F(SoftBodyMeshTest, LineChecksHitTheCurrentShapeAndBulletsPushTheHitParticles)
{
    const FVector At(512, 512, 300);
    auto* Rope = SpawnSoftBody<AESBRopeActor>(At);
    Rope->NumSegments = 4;
    Rope->SegmentLength = 25.0f;
    Rope->Radius = 3.0f;
    Rope->BulletHitStrength = 2;
    Rope->ExecSoftBodyCommand(u"BUILD");
    auto* Body = Cast<UESBRope>(Rope->SoftBody);
    FCheckHit Hit;
    // A trace well beside the rope misses its box.
    EXPECT_EQ(Body->LineCheck(Hit, Rope, At + FVector(100, 300, 0), At + FVector(-100, 300, 0), FVector(), 0, 0), 1);
    EXPECT_EQ(Body->HitParticleA, -1);
    // Before any hit, a bullet changes nothing.
    Body->BulletHit(FVector(1, 0, 0));
    for (const FSBParticle& P : Body->Particles)
        EXPECT_TRUE(P.Force.IsNullVector());
    // Across the rope at z + 0: sticks 1 and 2 meet there; the first in order wins.
    ASSERT_EQ(Body->LineCheck(Hit, Rope, At + FVector(100, 0, 0), At + FVector(-100, 0, 0), FVector(), 0, 0), 0);
    EXPECT_EQ(Hit.Actor, Rope);
    EXPECT_EQ(Hit.Primitive, Body);
    EXPECT_EQ(Body->HitParticleA, 1);
    EXPECT_EQ(Body->HitParticleB, 2);
    EXPECT_NEAR((Hit.Normal - FVector(-1, 0, 0)).Length(), 0.0f, 1e-5f);
    EXPECT_GT(Hit.Time, 0.0f);
    EXPECT_LT(Hit.Time, 1.0f);
    // The bullet pushes both particles by the actor's strength; a second bullet does nothing.
    Body->BulletHit(FVector(1, 0, 0));
    EXPECT_NEAR(Body->Particles[1].Force.X, 2000.0f / Body->SmoothedDeltaTime, 1.0f);
    EXPECT_EQ(Body->Particles[1].Force, Body->Particles[2].Force);
    const FVector After = Body->Particles[1].Force;
    Body->BulletHit(FVector(1, 0, 0));
    EXPECT_EQ(Body->Particles[1].Force, After);
    Steps(*Body, 2);
    EXPECT_GT(Body->Particles[2].Position.X, 0.5f);

    // A patch: the cell's four corners take the bullet.
    auto* Patch = SpawnSoftBody<AESBPatchActor>(At);
    Patch->NumX = 2;
    Patch->NumY = 2;
    Patch->CellWidth = 20.0f;
    Patch->CellHeight = 20.0f;
    Patch->ExecSoftBodyCommand(u"BUILD");
    auto* PatchBody = Cast<UESBPatch>(Patch->SoftBody);
    ASSERT_EQ(PatchBody->LineCheck(Hit, Patch, At + FVector(-5, 100, 5), At + FVector(-5, -100, 5), FVector(), 0, 0),
              0);
    EXPECT_NEAR(Hit.Location.Y, At.Y, 1.0f);
    EXPECT_EQ(PatchBody->HitParticles[0], 0);
    PatchBody->BulletHit(FVector(0, 1, 0));
    for (int32_t I : {0, 1, 3, 4})
        EXPECT_GT(PatchBody->Particles[I].Force.Y, 0.0f) << I;
    EXPECT_TRUE(PatchBody->Particles[8].Force.IsNullVector());
    EXPECT_EQ(PatchBody->HitParticles[0], -1);
}

TEST_F(SoftBodyMeshTest, AnExplosionPushesEveryParticleAway)
{
    auto* Rope = SpawnSoftBody<AESBRopeActor>(FVector(512, 512, 300));
    Rope->NumSegments = 2;
    Rope->SegmentLength = 10.0f;
    Rope->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& Body = *Rope->SoftBody;
    for (FSBParticle& P : Body.Particles)
        P.Force = FVector();
    Body.Particles[0].Position = FVector(0, 0, 10);
    Body.Particles[1].Position = FVector(0, 0, 0);
    Body.Particles[2].Position = FVector(0, 0, -10);
    // At particle 1's place: it gets the zero difference; the others are pushed away.
    Body.ExplosionHit(FVector(512, 512, 300), FVector());
    EXPECT_TRUE(Body.Particles[1].Force.IsNullVector());
    const float Dt = Body.SmoothedDeltaTime;
    EXPECT_GT(Body.Particles[0].Force.Z, 0.0f);
    EXPECT_LT(Body.Particles[2].Force.Z, 0.0f);
    for (int32_t I : {0, 2})
    {
        const float Size = Body.Particles[I].Force.Length() * Dt;
        EXPECT_GE(Size, 499.0f);
        EXPECT_LE(Size, 1001.0f);
    }
}

TEST_F(SoftBodyMeshTest, TheAttachCommandBindsNamedActorsAndRefusesBadHooks)
{
    auto* Rope = SpawnSoftBody<AESBRopeActor>(FVector(512, 512, 300));
    Rope->NumSegments = 4;
    Rope->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& Body = *Rope->SoftBody;
    // Spawned actors share one name: this one gets its own.
    AActor* Probe = Level->SpawnActorOfClass(AImpulseProbe::StaticClass(), FName(u"Hanger"), FVector(700, 700, 100),
                                             FRotator());
    ASSERT_NE(Probe, nullptr);
    const FString Name(Probe->GetName());
    struct FCase
    {
        FString Command;
        int32_t Attached;
    };
    const FCase Cases[] = {
        {FString(u"ATTACH NAME=") + Name + u" HOOK=2 TARGETX=1", 0},             // no TARGETZ=
        {FString(u"ATTACH NAME=NoSuchActor HOOK=2 TARGETX=1 TARGETZ=0"), 0},    // no actor
        {FString(u"ATTACH NAME=") + Name + u" HOOK=9 TARGETX=1 TARGETZ=0", 0},  // hook past the particles
        {FString(u"ATTACH NAME=") + Name + u" HOOK=-1 TARGETX=1 TARGETZ=0", 0}, // negative hook
        {FString(u"ATTACH NAME=") + Name + u" TARGETZ=0 HOOK=3 TARGETX=2", 1},  // keys in any order
        {FString(u"ATTACH NAME=") + Name + u" HOOK=3 TARGETX=2 TARGETZ=0", 1},  // again: still one entry
    };
    for (const FCase& Case : Cases)
    {
        Rope->ExecSoftBodyCommand(*Case.Command);
        EXPECT_EQ(Body.Attachments.Num(), Case.Attached) << plat::ToUtf8(std::u16string(*Case.Command));
    }
    ASSERT_EQ(Rope->SoftBody, &Body);
    EXPECT_EQ(Body.Attachments[0].Actor, Probe);
    EXPECT_EQ(Body.Attachments[0].Hook, 3);
    EXPECT_EQ(Probe->GetBase(), Rope);

    // The script's removal takes the first settings entry and the soft body's.
    Rope->AttachmentSettings.AddItem(SBAttachment{Probe, 3, 0, 0});
    Rope->AttachmentSettings.AddItem(SBAttachment{Probe, 2, 0, 0});
    Rope->RemoveAttach(Probe);
    EXPECT_EQ(Rope->AttachmentSettings.Num(), 1);
    EXPECT_EQ(Rope->AttachmentSettings[0].Hook, 2);
    EXPECT_EQ(Body.Attachments.Num(), 0);
}

} // namespace

#include "engine/render/PhysicsMeshSource.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Material.h"

namespace
{

TEST_F(SoftBodyMeshTest, DrawingMarksTheBodyDrawnAndRecordsItsMeshOnTheRenderInterface)
{
    RegisterNativeClass<UMaterial>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<URenderedMaterial>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<UShader>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Material = Cast<UMaterial>(UObject::MakeObject(UShader::StaticClass(), Package, FName(u"RopeSkin"), 0));
    ASSERT_NE(Material, nullptr);
    auto* Patch = SpawnSoftBody<AESBPatchActor>();
    Patch->NumX = 3;
    Patch->NumY = 2;
    Patch->ExecSoftBodyCommand(u"BUILD");
    auto* Body = Cast<UESBPatch>(Patch->SoftBody);
    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    Info->TimeSeconds = 12.0f;
    Body->RenderTo(RI, Material, nullptr);
    EXPECT_FLOAT_EQ(Body->LastRenderTime, 12.0f);
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    const FRecordedDraw& Draw = RI.GetDraws()[0];
    EXPECT_EQ(Draw.PrimitiveCount, 3 * 2 * 2);
    EXPECT_EQ(Draw.MaxIndex, 12 - 1);
    EXPECT_EQ(Draw.Material, Material);
    EXPECT_EQ(Draw.Stride, 32);

    // Without a material the sticks are drawn as lines.
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    RI.BeginRecording(nullptr, 0, 0);
    Rope->SoftBody->RenderTo(RI, nullptr, nullptr);
    ASSERT_GE(RI.GetDraws().Num(), 1);
    EXPECT_EQ(RI.GetDraws()[0].Kind, PrimLineList);
    EXPECT_EQ(RI.GetDraws()[0].PrimitiveCount, Rope->SoftBody->Constraints.Num());
}

// The scene's passes around a mesh draw: a skipped pass draws nothing but
// still marks the body drawn; otherwise the scene lights the mesh after its
// streams are bound, its projectors redraw the same triangles after it, and
// the light slots the scene set are cleared before the state is restored.
TEST_F(SoftBodyMeshTest, TheScenesPassesLightTheMeshAddProjectorsAndMaySkipIt)
{
    struct FPasses final : FSoftBodyDrawPasses
    {
        explicit FPasses(FRecordingRenderInterface& InRI) : RI(InRI) {}
        bool SkipsMesh() const override { return Skip; }
        int32_t BindLighting(FRenderInterface&) override
        {
            Bound = RI.GetCalls().Num();
            return 2;
        }
        void DrawProjectors(FRenderInterface&, UMaterial* Material, int32_t First, int32_t Triangles,
                            int32_t Max) override
        {
            Projected = RI.GetCalls().Num();
            Args = {First, Triangles, Max};
            ProjectedMaterial = Material;
        }
        FRecordingRenderInterface& RI;
        bool Skip = false;
        int32_t Bound = -1;
        int32_t Projected = -1;
        std::vector<int32_t> Args;
        UMaterial* ProjectedMaterial = nullptr;
    };
    RegisterNativeClass<UMaterial>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<URenderedMaterial>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<UShader>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Material = Cast<UMaterial>(UObject::MakeObject(UShader::StaticClass(), Package, FName(u"PatchSkin"), 0));
    auto* Patch = SpawnSoftBody<AESBPatchActor>();
    Patch->NumX = 3;
    Patch->NumY = 2;
    Patch->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& Body = *Patch->SoftBody;
    FRecordingRenderInterface RI;
    FPasses Passes(RI);

    RI.BeginRecording(nullptr, 0, 0);
    Passes.Skip = true;
    Info->TimeSeconds = 7.0f;
    EXPECT_TRUE(DrawSoftBodyActor(Patch, RI, Material, &Passes));
    EXPECT_FLOAT_EQ(Body.LastRenderTime, 7.0f);
    EXPECT_EQ(RI.GetDraws().Num(), 0);
    EXPECT_EQ(Passes.Bound, -1);
    EXPECT_EQ(Passes.Projected, -1);

    RI.BeginRecording(nullptr, 0, 0);
    Passes.Skip = false;
    EXPECT_TRUE(DrawSoftBodyActor(Patch, RI, Material, &Passes));
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    const FRecordedDraw& Draw = RI.GetDraws()[0];
    EXPECT_EQ(Passes.Args, (std::vector<int32_t>{Draw.FirstIndex, Draw.PrimitiveCount, Draw.MaxIndex}));
    EXPECT_EQ(Passes.ProjectedMaterial, Material);
    std::vector<std::string> Names;
    for (const FRenderCall& Call : RI.GetCalls())
        Names.push_back(plat::ToUtf8(std::u16string(*Call.Name)));
    const auto At = [&](const char* Name, int32_t From)
    { return int32_t(std::find(Names.begin() + From, Names.end(), Name) - Names.begin()); };
    const int32_t Streams = At("SetDynamicIndexStream", 0);
    const int32_t Drawn = At("DrawPrimitive", 0);
    ASSERT_LT(Drawn, int32_t(Names.size()));
    EXPECT_LT(Streams, Passes.Bound);
    EXPECT_LE(Passes.Bound, Drawn);
    EXPECT_GT(Passes.Projected, Drawn);
    // The two slots cleared after the projectors, then the state restored.
    const int32_t Cleared = At("SetLight", Passes.Projected);
    ASSERT_LT(Cleared + 1, int32_t(Names.size()));
    EXPECT_EQ(Names[size_t(Cleared + 1)], "SetLight");
    EXPECT_EQ(Names.back(), "PopState");

    // Without a material the sticks draw as lines whatever the scene skips.
    RI.BeginRecording(nullptr, 0, 0);
    Passes.Skip = true;
    EXPECT_TRUE(DrawSoftBodyActor(Patch, RI, nullptr, &Passes));
    ASSERT_GE(RI.GetDraws().Num(), 1);
    EXPECT_EQ(RI.GetDraws()[0].Kind, PrimLineList);
}

// The scene's soft-body draw wakes a body: drawn, it steps on the level's
// clock; five seconds of level time without a draw and it rests again. Its
// first drawn mesh is logged once with its size; without a material only its
// sticks are drawn and nothing is logged.
TEST_F(SoftBodyMeshTest, TheScenesDrawWakesABodyThatRestsAgainFiveSecondsAfterItsLastDraw)
{
    struct FCapture : FLogOutput
    {
        void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
        void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
        std::vector<std::u16string> Lines;
    } Capture;
    RegisterNativeClass<UMaterial>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<URenderedMaterial>(FName(u"LevelTests"), 0, UObject::StaticClass());
    RegisterNativeClass<UShader>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Material = Cast<UMaterial>(UObject::MakeObject(UShader::StaticClass(), Package, FName(u"DoorSkin"), 0));
    ASSERT_NE(Material, nullptr);
    auto* Rope = SpawnSoftBody<AESBRopeActor>();
    Rope->NumSegments = 4;
    Rope->ExecSoftBodyCommand(u"BUILD");
    UESoftBody& Body = *Rope->SoftBody;
    Body.Particles.Last().Position.X = 25.0f;
    Body.Particles.Last().OldPosition.X = 25.0f;
    FRecordingRenderInterface RI;

    // Not an actor with a soft body: nothing drawn.
    RI.BeginRecording(nullptr, 0, 0);
    EXPECT_FALSE(DrawSoftBodyActor(Info, RI, Material, nullptr));
    EXPECT_FALSE(DrawSoftBodyActor(nullptr, RI, Material, nullptr));
    EXPECT_EQ(RI.GetDraws().Num(), 0);

    FLogOutput* Saved = GLogOutput;
    GLogOutput = &Capture;
    Info->TimeSeconds = 20.0f;
    RI.BeginRecording(nullptr, 0, 0);
    EXPECT_TRUE(DrawSoftBodyActor(Rope, RI, nullptr, nullptr));
    const size_t LinesOnly = Capture.Lines.size();
    RI.BeginRecording(nullptr, 0, 0);
    EXPECT_TRUE(DrawSoftBodyActor(Rope, RI, Material, nullptr));
    EXPECT_TRUE(DrawSoftBodyActor(Rope, RI, Material, nullptr));
    GLogOutput = Saved;
    EXPECT_EQ(LinesOnly, 0u);
    ASSERT_EQ(RI.GetDraws().Num(), 2);
    const auto* Mesh = static_cast<UESBRope&>(Body).GetRenderArrays();
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(RI.GetDraws()[0].MaxIndex, Mesh->Vertices.Num() - 1);
    ASSERT_EQ(Capture.Lines.size(), 1u);
    const std::string Logged = plat::ToUtf8(Capture.Lines[0]);
    EXPECT_NE(Logged.find("draws its mesh of " + std::to_string(Mesh->Vertices.Num()) + " vertices, " +
                          std::to_string(Mesh->Indices.Num() / 3) + " triangles"),
              std::string::npos)
        << Logged;

    // Drawn at 20 s: it steps until 25 s of level time.
    const FVector Before = Body.Particles.Last().Position;
    Info->TimeSeconds = 24.9f;
    Body.TickSoftBody(1.0f / 30.0f);
    const FVector Moved = Body.Particles.Last().Position;
    EXPECT_NE(Moved, Before);
    Info->TimeSeconds = 25.0f;
    Body.TickSoftBody(1.0f / 30.0f);
    EXPECT_EQ(Body.Particles.Last().Position, Moved);
    // The next draw wakes it again.
    DrawSoftBodyActor(Rope, RI, Material, nullptr);
    Body.TickSoftBody(1.0f / 30.0f);
    EXPECT_NE(Body.Particles.Last().Position, Moved);
}

TEST_F(SoftBodyMeshTest, TheTriangleDumpWritesOneLinePerStickOrTwoPerCell)
{
    struct FCapture : FLogOutput
    {
        void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
        void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
        std::vector<std::u16string> Lines;
    } Capture;
    FLogOutput* Saved = GLogOutput;
    GLogOutput = &Capture;
    auto* Rope = SpawnSoftBody<AESBRopeActor>(FVector(0, 100, 0));
    Rope->NumSegments = 3;
    Rope->ExecSoftBodyCommand(u"BUILD");
    Rope->SoftBody->DumpTriangles();
    const size_t RopeLines = Capture.Lines.size();
    auto* Patch = SpawnSoftBody<AESBPatchActor>();
    Patch->NumX = 2;
    Patch->NumY = 2;
    Patch->ExecSoftBodyCommand(u"BUILD");
    Patch->SoftBody->DumpTriangles();
    auto* Chain = SpawnSoftBody<AESBChainActor>();
    Chain->SoftBody->DumpTriangles();
    GLogOutput = Saved;
    EXPECT_EQ(RopeLines, 3u);
    EXPECT_EQ(Capture.Lines.size(), 3u + 8u);
    // World Y is written negated: the rope stands at y = 100.
    ASSERT_FALSE(Capture.Lines.empty());
    EXPECT_NE(plat::ToUtf8(Capture.Lines[0]).find("-100.000000"), std::string::npos) << plat::ToUtf8(Capture.Lines[0]);
}

} // namespace
