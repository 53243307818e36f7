// Simulated ropes: their segment layout and joints, hanging from a world
// attachment with the tube following the segments, attachments along the
// rope, and rappel ropes placing their attachments by distance.

#include "physics/world/RagdollWorldTest.h"

#include "engine/EngineGlobals.h"
#include "engine/render/PhysicsMeshSource.h"
#include "core/LogOutput.h"
#include "object/MemoryFileService.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"

#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "physics/actors/RappelRope.h"
#include "physics/actors/RopeActor.h"
#include "physics/rendermesh/PhysicsRenderMesh.h"
#include "physics/rope/RopePhysicsObject.h"

#include <cmath>
#include <limits>

namespace
{

// Tests simulated ropes, from layout arithmetic up to a rope that follows a climber's hands. The
// layout, joint descriptor and matrix tests run without a world; the others spawn a rope in the
// fixture's scene, fill in its settings before its body is made, and read the outcome back through
// the rope's physics object. Lengths go in as world units and come out of the physics side in
// metres, a hundred units to one. Places along a rope are fractions of its whole length, and
// segments count from 0 at the start.
FRopeSettings RopeSettingsOf(float Length, float Segment, float Diameter = 10.0f)
{
    FRopeSettings S;
    S.Length = Length;
    S.SegmentLength = Segment;
    S.Diameter = Diameter;
    return S;
}

// Fraction runs along the rope from 0 at its start to 1 at its end. EndKind 0 leaves the place as
// asked, while the other kinds may move it, so a test of an exact place keeps the default.
FRopeAttachmentDef WorldPoint(const FVector& At, float Fraction, uint8_t EndKind = 0)
{
    FRopeAttachmentDef Def;
    Def.PointA = At;
    Def.Position = Fraction;
    Def.EndKind = EndKind;
    Def.GeometryKind = RopeGeom_WorldPoint;
    return Def;
}

TEST(RopeLayoutTest, SegmentsFitTheLengthAndBadSettingsAreRefused)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // The count is the length over the wanted segment size, rounded up, and the segments then
    // shrink to fit: 1000 / 300 gives 4 segments of 250 units, or 2.5 m. A rope shorter than one
    // segment becomes a single segment of its own length.
    const struct
    {
        float Length, Segment, Diameter;
        bool bValid;
        int32_t Count;
        float SegmentMetres;
    } Cases[] = {
        {1000, 300, 10, true, 4, 2.5f}, {900, 300, 10, true, 3, 3.0f}, {50, 300, 10, true, 1, 0.5f},
        {0, 300, 10, false, 0, 0},      {400, 0, 10, false, 0, 0},      {400, -5, 10, false, 0, 0},
        {400, NaN, 10, false, 0, 0},    {NaN, 100, 10, false, 0, 0},    {400, 100, 0, false, 0, 0},
        {1e9f, 1e-3f, 10, false, 0, 0}, // far too many segments
    };
    for (const auto& Case : Cases)
    {
        FRopeLayout Layout;
        const bool bValid = FRopeLayout::Compute(RopeSettingsOf(Case.Length, Case.Segment, Case.Diameter), Layout);
        EXPECT_EQ(bValid, Case.bValid) << Case.Length << " / " << Case.Segment;
        // A refused layout has no values to compare, and a wrong verdict has already been reported
        // by the line above.
        if (!bValid || !Case.bValid)
            continue;
        EXPECT_EQ(Layout.Count, Case.Count);
        EXPECT_NEAR(Layout.SegmentLength, Case.SegmentMetres, 1e-5f);
        // Half the diameter, turned into metres: 10 units across give a radius of 0.05 m.
        EXPECT_NEAR(Layout.Radius, Case.Diameter * 0.005f, 1e-6f);
    }
}

// Without a stretch spring the linear axes are locked; with one they become limited and carry the
// spring. Twist follows the same rule with its own spring, and swing is free in the default case
// so that the rope can bend.
TEST(RopeLayoutTest, JointDescriptorLocksOrSpringsTheStretch)
{
    FRopeSettings S = RopeSettingsOf(400, 100);
    physdk::D6JointDesc Locked = BuildRopeJointDesc(1.0f, S);
    EXPECT_EQ(Locked.XMotion, physdk::D6Locked);
    EXPECT_EQ(Locked.TwistMotion, physdk::D6Locked);
    EXPECT_EQ(Locked.Swing1Motion, physdk::D6Free);
    EXPECT_EQ(Locked.ProjectionMode, 0);
    // Segments lie along their local Y axis, so a segment of 1 m meets the next one half a metre
    // from its centre: +0.5 on the first body and -0.5 on the second.
    EXPECT_EQ(Locked.LocalAnchor[0].y, 0.5f);
    EXPECT_EQ(Locked.LocalAnchor[1].y, -0.5f);
    EXPECT_EQ(Locked.LocalAxis[0].y, 1.0f);
    EXPECT_EQ(Locked.LocalNormal[1].z, 1.0f);
    S.StretchSpring = 2.0f;
    // A negative damping must come out as 0 rather than reach the joint.
    S.StretchDamping = -1.0f;
    S.TwistSpring = 3.0f;
    S.ProjectionDistance = 50.0f;
    physdk::D6JointDesc Springy = BuildRopeJointDesc(1.0f, S);
    EXPECT_EQ(Springy.ZMotion, physdk::D6Limited);
    // The stretch spring is multiplied by 100, so 2 becomes 200, whereas the twist spring of 3 is
    // passed on as it is. The projection distance is a length: 50 units become 0.5 m.
    EXPECT_FLOAT_EQ(Springy.LinearLimit.Spring, 200.0f);
    EXPECT_FLOAT_EQ(Springy.LinearLimit.Damping, 0.0f);
    EXPECT_EQ(Springy.TwistMotion, physdk::D6Limited);
    EXPECT_FLOAT_EQ(Springy.TwistLimitHigh.Spring, 3.0f);
    EXPECT_EQ(Springy.ProjectionMode, 1);
    EXPECT_FLOAT_EQ(Springy.ProjectionDistance, 0.5f);
}

TEST(RopeLayoutTest, MatrixProduct)
{
    const float A[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Multiplying by B from the right swaps the first two columns, so the row 1, 2, 3 becomes 2,
    // 1, 3. This also fixes the storage as row by row and the order of the factors as A times B.
    const float B[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    float Out[9];
    MultiplyMatrix33(Out, A, B);
    const float Expected[9] = {2, 1, 3, 5, 4, 6, 8, 7, 9};
    for (int32_t I = 0; I < 9; ++I)
        EXPECT_FLOAT_EQ(Out[I], Expected[I]);
    // The output is also the left factor here. A second swap undoes the first, so the first
    // element is 2 * 0 + 1 * 1 + 3 * 0 = 1 again.
    MultiplyMatrix33(Out, Out, B); // in place
    EXPECT_FLOAT_EQ(Out[0], 1.0f);
}

class RopeObjectTest : public RagdollWorldTest
{
protected:
    void SetUp() override
    {
        RagdollWorldTest::SetUp();
        // ARope is registered with its static constructor, and the settings test later finds the
        // rope's properties by name on this class and on ARappelRope.
        RegisterNativeClass<ARope>(FName(u"LevelTests"), 0, UObject::StaticClass(), &ARope::StaticConstructor);
        RegisterNativeClass<ARappelRope>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
    }

    // Spawns a rope and builds its body at once. Settings, scale and switch have to be in place
    // before CreateActorPhysics, since the body is laid out from them. With switch 2 the settings'
    // attachments are made at the start; with 1 they are not. The actor is returned even when its
    // settings are refused and it has no physics object, so callers check RopeOf.
    template <class T> T* SpawnRope(const FVector& At, const FRopeSettings& S, uint8_t ConstraintSwitch = 2)
    {
        auto* Rope = static_cast<T*>(Spawn(T::StaticClass(), nullptr, At));
        // EXPECT is used because the ASSERT macros return without a value and don't compile in a
        // function that returns a pointer; the explicit test below does the early exit.
        EXPECT_NE(Rope, nullptr);
        if (!Rope)
            return nullptr;
        Rope->msPosition.Location = At;
        Rope->msDisplay.DrawScale = 1.0f;
        Rope->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Rope->PhysicsType = PT_Simulated;
        Rope->ConstraintSwitch = ConstraintSwitch;
        Rope->RopeSettings = S;
        Scene->CreateActorPhysics(Rope, 0, true);
        return Rope;
    }

    // Null both for an actor without a physics object and for one whose object is not a rope.
    static FRopePhysicsObject* RopeOf(AActor* Actor)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        return Object ? Object->AsRope() : nullptr;
    }

    // Advances the scene by sixtieths of a second and ticks the rope after each step, once the
    // results are in, so that the tick sees the new segment poses. A failed ASSERT here leaves
    // only this helper; the calling test goes on.
    void Step(int32_t Steps, ARope* Rope)
    {
        for (int32_t I = 0; I < Steps; ++I)
        {
            ++GEngineFrameCounter;
            Scene->Simulate(1.0f / 60.0f);
            ASSERT_TRUE(Scene->FetchResults());
            Rope->TickActor(1.0f / 60.0f, 0);
        }
    }
};

TEST_F(RopeObjectTest, ARopeHangsFromItsAttachmentAndItsTubeFollowsEveryFrame)
{
    const FVector Top(500, 500, 480); // inside the test room, 480 above its floor
    // The rope is 400 long and hangs from 480, so its lower end stays 80 units clear of the floor.
    FRopeSettings S = RopeSettingsOf(400, 100, 8);
    S.Attachments.AddItem(WorldPoint(Top, 0.0f, 1));
    ARope* Rope = SpawnRope<ARope>(Top, S);
    FRopePhysicsObject* Object = RopeOf(Rope);
    ASSERT_NE(Object, nullptr);
    ASSERT_EQ(Object->NumSegments(), 4);
    // Each joint links two neighbours, so four segments need three joints.
    ASSERT_EQ(Object->GetJoints().size(), 3u);
    for (physdk::Joint* Joint : Object->GetJoints())
        EXPECT_NE(Joint, nullptr);
    ASSERT_EQ(Object->GetAttachments().size(), 1u);
    EXPECT_NE(Object->GetAttachments()[0].Joint, nullptr);
    EXPECT_GT(Object->GetMass(), 0.0f);
    // Valid segment numbers are 0 to 3; -1 names no single segment here, though CollectSDKActors
    // below takes it to mean all of them.
    EXPECT_EQ(Object->GetSDKActor(-1), nullptr);
    EXPECT_EQ(Object->GetSDKActor(4), nullptr);
    std::vector<physdk::Actor*> All;
    Object->CollectSDKActors(All, -1);
    EXPECT_EQ(All.size(), 4u);
    EXPECT_EQ(Object->GetBoneIndexOfShape(Object->GetSDKActor(2)->GetShapes()[0]), 2);
    // The renderer finds the rope's tube through the actor.
    EXPECT_EQ(GetActorRenderMesh(Rope), static_cast<FPhysicsMeshSource*>(Object->GetGeometry()));

    // Four seconds of simulated time for the swing to settle; the tolerances below allow for what
    // movement is left.
    Step(240, Rope);
    // The chain hangs straight down from the top: each segment lower than the
    // one before, the last centred 350 units below the top.
    float PreviousZ = Top.Z + 1.0f;
    for (int32_t I = 0; I < 4; ++I)
    {
        FRopeSegmentPose Pose;
        ASSERT_TRUE(Object->GetSegmentPose(Pose, I));
        EXPECT_LT(Pose.Coords.Origin.Z, PreviousZ);
        EXPECT_NEAR(Pose.Coords.Origin.X, Top.X, 5.0f);
        PreviousZ = Pose.Coords.Origin.Z;
    }
    // Three whole segments and half of the fourth lie above the last centre: 3 * 100 + 50 = 350.
    EXPECT_NEAR(PreviousZ, Top.Z - 350.0f, 25.0f);
    FRopeSegmentPose Missing;
    // A failed query also writes -1 as the bone, so a caller that looks only at the pose can still
    // tell.
    EXPECT_FALSE(Object->GetSegmentPose(Missing, 9));
    EXPECT_EQ(Missing.Bone, -1);
    // The actor stands at the first segment.
    FRopeSegmentPose First;
    Object->GetSegmentPose(First, 0);
    EXPECT_NEAR((Rope->msPosition.Location - First.Coords.Origin).Length(), 0.0f, 0.5f);

    // The tube: 6W + 8 vertices, 30 (W + 1) indices, rewritten every frame.
    FPhysicsRenderMesh* Tube = Object->GetGeometry();
    // With W = 4 segments there are 5 rings of 6 vertices and 2 cap tips, 32 in all. The sides
    // take 4 * 5 quads of 6 indices and the caps 2 * 5 triangles of 3, which makes 120 + 30 = 150.
    ASSERT_NE(Tube, nullptr);
    ASSERT_EQ(Tube->Positions.size(), 32u);
    ASSERT_EQ(Tube->Indices.size(), 150u);
    // The two counters are kept apart: one frame must raise the vertex revision by exactly one,
    // while the index revision stands still because the number of segments, and with it the
    // triangle list, does not change.
    const uint32_t Revision = Tube->Revision;
    const uint32_t IndexRevision = Tube->IndexRevision;
    Step(1, Rope);
    EXPECT_EQ(Tube->Revision, Revision + 1);
    EXPECT_EQ(Tube->IndexRevision, IndexRevision);
    // The start cap tip lies above the top, the end cap tip below the rope's end.
    EXPECT_GT(Tube->Positions[0].Z, Top.Z);
    EXPECT_LT(Tube->Positions[31].Z, Top.Z - 400.0f);
    // Every ring point sits the ring radius (radius less skin) from its ring's
    // centre, and the seam copy repeats the first point.
    const float RingRadius =
        (Object->GetSegmentShapeDesc().Radius - std::max(Object->GetSegmentShapeDesc().SkinWidth, 0.0f)) * 100.0f;
    // Vertex 0 is the start tip, so ring R begins at 1 + 6R. The last ring fills 25 to 30, which
    // leaves 31 for the end tip.
    for (int32_t Ring = 0; Ring < 5; ++Ring)
    {
        const int32_t Base = 1 + Ring * 6;
        FVector Centre(0, 0, 0);
        // The centre is the mean of the five distinct points. The sixth is the seam's copy of the
        // first and would pull the mean to one side.
        for (int32_t K = 0; K < 5; ++K)
            Centre += Tube->Positions[size_t(Base + K)] * 0.2f;
        for (int32_t K = 0; K < 5; ++K)
            EXPECT_NEAR((Tube->Positions[size_t(Base + K)] - Centre).Length(), RingRadius, 0.05f);
        EXPECT_EQ(Tube->Positions[size_t(Base + 5)], Tube->Positions[size_t(Base)]);
        EXPECT_NEAR(Tube->Normals[size_t(Base)].Length(), 1.0f, 1e-3f);
        EXPECT_FLOAT_EQ(Tube->Tangents[size_t(Base)].W, -1.0f);
    }
    // The bounds must cover the hanging rope from near its top down to nearly its full 400 units,
    // so they have to be renewed along with the vertices.
    EXPECT_LE(Tube->Bounds.Min.Z, Top.Z - 390.0f);
    EXPECT_GE(Tube->Bounds.Max.Z, Top.Z - 10.0f);

    // A push moves the hanging rope sideways.
    Object->AddSegmentForce(FVector(0, 500, 0), 2, 0, 3, 3);
    // Only segment 3 was pushed, and five steps are enough to see it swing out along Y.
    Step(5, Rope);
    FRopeSegmentPose Pushed;
    Object->GetSegmentPose(Pushed, 3);
    EXPECT_GT(Pushed.Coords.Origin.Y, Top.Y + 5.0f);

    // The actor answers its tube as its physics state; a duplicate link
    // publishes the tube to its render copy.
    EXPECT_EQ(Rope->GetPhysicsState(), Tube);
    // The render copy lags behind the tube until something publishes it; this inequality makes the
    // equal revisions after LinkDuplicate meaningful.
    EXPECT_NE(Tube->VertexStream.Revision, Tube->Revision);
    AActor* Copy = Spawn(ARope::StaticClass(), nullptr, FVector(900, 900, 200));
    ASSERT_NE(Copy, nullptr);
    Rope->LinkDuplicate(Copy);
    EXPECT_EQ(Copy->CopyLink, Rope);
    EXPECT_EQ(Tube->VertexStream.Revision, Tube->Revision);
    EXPECT_EQ(Tube->VertexStream.Positions.size(), Tube->Positions.size());

    // Once the body is released, the test asks only the actor and no longer touches Object or
    // Tube. The actor must then answer null for its physics state.
    Scene->ReleaseActorPhysics(Rope);
    EXPECT_EQ(FPhysicsScene::GetPhysicsObject(Rope), nullptr);
    EXPECT_EQ(Rope->GetPhysicsState(), nullptr);
    Rope->LinkDuplicate(Copy); // without a body: the plain link only
}

TEST_F(RopeObjectTest, RopesWithoutValidLengthsGetNoObjectAndOneSegmentHasNoJoints)
{
    ARope* Bad = SpawnRope<ARope>(FVector(0, 0, 1500), RopeSettingsOf(0, 100));
    EXPECT_EQ(FPhysicsScene::GetPhysicsObject(Bad), nullptr);
    // NaN fails every ordered comparison, so a plain check for a size at or below zero would let
    // it through; the layout has to refuse it as well.
    ARope* Nan = SpawnRope<ARope>(FVector(0, 200, 1500), RopeSettingsOf(400, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(FPhysicsScene::GetPhysicsObject(Nan), nullptr);

    // 80 units at 100 per segment round up to one segment, which has no neighbour to be joined to.
    ARope* Short = SpawnRope<ARope>(FVector(200, 0, 1500), RopeSettingsOf(80, 100));
    FRopePhysicsObject* Object = RopeOf(Short);
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(Object->NumSegments(), 1);
    EXPECT_TRUE(Object->GetJoints().empty());
    // The scene is not stepped in this test, so the tube is built by a direct call. With W = 1 the
    // formulas give 6 + 8 = 14 vertices and 30 * 2 = 60 indices.
    Object->BuildRopeGeometry();
    EXPECT_EQ(Object->GetGeometry()->Positions.size(), 14u);
    EXPECT_EQ(Object->GetGeometry()->Indices.size(), 60u);
}

// The settings' sizes and springs are script properties of the rope (a map's
// "prop" lines and scripts set them by name, the rappel rope inherits them):
// a rope set up through them is laid out from them, and they are kept in a
// package.
TEST_F(RopeObjectTest, RopeSettingsAreScriptPropertiesKeptInAPackage)
{
    // Pairs a property's script name and text with the native member it must land in, so that a
    // name bound to the wrong field shows up as a wrong value. The values differ from one another
    // for that reason.
    struct FCase
    {
        const char16_t* Name;
        const char16_t* Text;
        float FRopeSettings::*Member;
        float Value;
    };
    const FCase Cases[] = {
        {u"Length", u"300", &FRopeSettings::Length, 300.0f},
        {u"SegmentLength", u"100", &FRopeSettings::SegmentLength, 100.0f},
        {u"Diameter", u"6.5", &FRopeSettings::Diameter, 6.5f},
        {u"StretchSpring", u"40", &FRopeSettings::StretchSpring, 40.0f},
        {u"StretchDamping", u"2", &FRopeSettings::StretchDamping, 2.0f},
        {u"TwistSpring", u"30", &FRopeSettings::TwistSpring, 30.0f},
        {u"TwistDamping", u"1.5", &FRopeSettings::TwistDamping, 1.5f},
        {u"ProjectionDistance", u"12", &FRopeSettings::ProjectionDistance, 12.0f},
    };
    // Writes each value the way a script would: the property is found by name on the object's
    // class, and its text is imported at the address the property gives within that object. An
    // ASSERT in here leaves only the lambda.
    const auto SetAll = [&](UObject* Target)
    {
        for (const FCase& Case : Cases)
        {
            UProperty* Property = FindNamedProperty(Target->GetClass(), Case.Name);
            ASSERT_NE(Property, nullptr) << (&Case - Cases);
            EXPECT_NE(CastToFloatProperty(Property), nullptr);
            ASSERT_TRUE(Property->ImportValueText(Case.Text, Property->ElementIn(reinterpret_cast<uint8_t*>(Target), 0), 0));
        }
    };
    const auto Expect = [&](const FRopeSettings& Settings)
    {
        for (const FCase& Case : Cases)
            EXPECT_FLOAT_EQ(Settings.*Case.Member, Case.Value) << (&Case - Cases);
    };

    // A placed rope set up by name hangs in the segments its length asks for.
    auto* Placed = static_cast<ARope*>(Spawn(ARope::StaticClass(), nullptr, FVector(500, 500, 480)));
    ASSERT_NE(Placed, nullptr);
    SetAll(Placed);
    Expect(Placed->RopeSettings);
    // The body is made only after the properties are set, since a later change would not show in
    // the segment count checked below.
    Placed->PhysicsType = PT_Simulated;
    Placed->ConstraintSwitch = 2;
    Scene->CreateActorPhysics(Placed, 0, true);
    FRopePhysicsObject* Object = RopeOf(Placed);
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(Object->NumSegments(), 3);
    // The imported diameter reaches the shape itself: 6.5 units across are a radius of 0.0325 m.
    EXPECT_NEAR(Object->GetSDKActor(0)->GetShapes()[0]->GetRadius(), 6.5f * 0.005f, 1e-5f);
    auto* Rappel = static_cast<ARappelRope*>(Spawn(ARappelRope::StaticClass(), nullptr, FVector(0, 0, 480)));
    ASSERT_NE(Rappel, nullptr);
    // This rope gets no body; it only shows that the derived class finds the same properties by
    // name and stores them in the same settings.
    SetAll(Rappel);
    Expect(Rappel->RopeSettings);

    // Stored and loaded back.
    FMemoryFileService Files;
    FFileService* SavedFiles = GFileService;
    GFileService = &Files;
    // Puts the global file service back on each way out, including a failed ASSERT. Files is
    // declared earlier and so is destroyed later, which means the global never points at a dead
    // service.
    struct FRestore
    {
        FFileService* Saved;
        ~FRestore() { GFileService = Saved; }
    } Restore{SavedFiles};
    UPackage* Pkg = FindOrMakePackage(nullptr, FName(u"RopePkg"));
    ASSERT_NE(Pkg, nullptr);
    // Made public because the save below is given the same flag.
    UObject* Stored = UObject::MakeObject(ARope::StaticClass(), Pkg, FName(u"StoredRope"), OF_Public);
    ASSERT_NE(Stored, nullptr);
    SetAll(Stored);
    ASSERT_EQ(1, SavePackageFile(Pkg, nullptr, OF_Public, u"RopePkg.u", GWarningOutput));
    // The stored object has to leave memory, or the load could simply hand it back. The loaders
    // are detached first, then the package and everything inside it is marked unreachable and
    // purged.
    DetachLoaders(Pkg, 0, 1);
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Pkg || UObject::IsInside(*It, Pkg))
            It->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
    // Proves that the purge worked; without this check the values read at the end could come from
    // the old object rather than from the package file.
    ASSERT_EQ(UObject::FindObjectByPath(ARope::StaticClass(), ANY_PACKAGE, u"StoredRope", false), nullptr);
    ASSERT_NE(UObject::LoadPackageByName(nullptr, u"RopePkg.u", 0), nullptr);
    auto* Loaded = Cast<ARope>(UObject::LoadObjectByPath(ARope::StaticClass(), nullptr, u"RopePkg.StoredRope"));
    ASSERT_NE(Loaded, nullptr);
    Expect(Loaded->RopeSettings);
}

TEST_F(RopeObjectTest, AttachmentsPickTheirSegmentAndGravityRangesRebuildJoints)
{
    // Constraint byte 1: the settings' attachments are not made at start.
    FRopeSettings S = RopeSettingsOf(1000, 300);
    S.Attachments.AddItem(WorldPoint(FVector(0, 0, 1000), 0.0f));
    ARope* Rope = SpawnRope<ARope>(FVector(0, 0, 1000), S, 1);
    FRopePhysicsObject* Object = RopeOf(Rope);
    ASSERT_NE(Object, nullptr);
    ASSERT_EQ(Object->NumSegments(), 4);
    EXPECT_TRUE(Object->GetAttachments().empty());

    // Fraction 1 with end kind 4: the last segment, at its far end.
    const int32_t End = Object->Attach(WorldPoint(FVector(0, 0, 0), 1.0f, 4));
    // The two outputs are shared by the queries that follow, so each query is asserted before they
    // are read; otherwise an earlier answer could pass for a new one.
    float Fraction = 0.0f;
    int32_t Segment = -1;
    ASSERT_TRUE(Object->GetAttachmentInfo(End, Fraction, Segment));
    EXPECT_EQ(Segment, 3);
    EXPECT_NEAR(Fraction, 1.0f, 1e-5f);
    // Fraction 0.3 (300 units) with end kind 2: the end of segment 0.
    const int32_t Mid = Object->Attach(WorldPoint(FVector(0, 0, 700), 0.3f, 2));
    ASSERT_TRUE(Object->GetAttachmentInfo(Mid, Fraction, Segment));
    // Segments are 250 units here. A place 300 units along lies in segment 1, and end kind 2 moves
    // it back to the end of segment 0, at 250 / 1000 = 0.25.
    EXPECT_EQ(Segment, 0);
    EXPECT_NEAR(Fraction, 0.25f, 1e-5f);
    // An exact point keeps its place; fractions beyond the rope stay on it.
    const int32_t Exact = Object->Attach(WorldPoint(FVector(0, 0, 600), 0.4f));
    ASSERT_TRUE(Object->GetAttachmentInfo(Exact, Fraction, Segment));
    // 0.4 of 1000 is 400 units, inside segment 1, which spans 250 to 500. End kind 0 leaves it
    // there.
    EXPECT_EQ(Segment, 1);
    EXPECT_NEAR(Fraction, 0.4f, 1e-5f);
    const int32_t Wild = Object->Attach(WorldPoint(FVector(0, 0, 600), std::numeric_limits<float>::infinity(), 0));
    ASSERT_TRUE(Object->GetAttachmentInfo(Wild, Fraction, Segment));
    // An infinite fraction has no nearest place worth keeping and ends up on the first segment.
    EXPECT_EQ(Segment, 0);
    // A released entry is reused; unknown ones are refused.
    Object->ReleaseAttachment(Mid);
    // Handles are places in a list: a released one stays in the list but answers false, as do
    // numbers past the end and -1. The next Attach takes the free place, so an old handle may come
    // to mean another attachment.
    EXPECT_FALSE(Object->GetAttachmentInfo(Mid, Fraction, Segment));
    EXPECT_FALSE(Object->GetAttachmentInfo(42, Fraction, Segment));
    EXPECT_FALSE(Object->GetAttachmentInfo(-1, Fraction, Segment));
    EXPECT_EQ(Object->GetAttachmentDistance(42), 0.0f);
    EXPECT_EQ(Object->Attach(WorldPoint(FVector(0, 0, 900), 0.1f)), Mid);
    Object->ReleaseAttachment(99); // nothing

    // InitJoints with constraint byte 2 makes the settings' attachments anew.
    Rope->ConstraintSwitch = 2;
    // The settings hold one attachment, at fraction 0, so after the rebuild handle 0 sits on
    // segment 0.
    EXPECT_TRUE(Object->InitJoints());
    ASSERT_TRUE(Object->GetAttachmentInfo(0, Fraction, Segment));
    EXPECT_EQ(Segment, 0);

    // Gravity ranges: (3, 3) changes nothing, (3, 1) segments 1 to 3 and
    // rebuilds joints 1 and 2.
    FRopeSettings Taut;
    Taut.StretchSpring = 0.2f;
    Taut.StretchDamping = 5.0f;
    // Joint 0 links segments 0 and 1. Its pointer is kept to show that it survives, although
    // segment 1 loses its gravity: only joints with both ends in the range are made anew.
    const physdk::Joint* Joint0 = Object->GetJoints()[0];
    Object->SetSegmentRangeGravity(3, 3, Taut, true);
    // Segment 7 does not exist in a rope of four, and such a range must leave all of them alone.
    Object->SetSegmentRangeGravity(3, 7, Taut, true);
    for (int32_t I = 0; I < 4; ++I)
        EXPECT_FALSE(Object->GetSDKActor(I)->GetBodyFlags() & physdk::BF_DisableGravity);
    // The ends may come in either order; here the range is named from the far end, and further
    // down it is given back as 1 to 3.
    Object->SetSegmentRangeGravity(3, 1, Taut, true);
    EXPECT_FALSE(Object->GetSDKActor(0)->GetBodyFlags() & physdk::BF_DisableGravity);
    for (int32_t I = 1; I < 4; ++I)
        EXPECT_TRUE(Object->GetSDKActor(I)->GetBodyFlags() & physdk::BF_DisableGravity);
    EXPECT_EQ(Object->GetJoints()[0], Joint0);
    physdk::D6JointDesc Desc;
    Object->GetJoints()[1]->SaveToDesc(Desc);
    // The same conversion as in a new rope: 0.2 * 100 = 20 for the spring, with the damping
    // unchanged.
    EXPECT_FLOAT_EQ(Desc.LinearLimit.Spring, 20.0f);
    EXPECT_FLOAT_EQ(Desc.LinearLimit.Damping, 5.0f);
    // Default settings have no stretch spring, so turning gravity on again with them also returns
    // the joints to locked.
    Object->SetSegmentRangeGravity(1, 3, FRopeSettings(), false);
    EXPECT_FALSE(Object->GetSDKActor(2)->GetBodyFlags() & physdk::BF_DisableGravity);
    Object->GetJoints()[2]->SaveToDesc(Desc);
    EXPECT_EQ(Desc.XMotion, physdk::D6Locked);
}

class RappelRopeTest : public RopeObjectTest
{
protected:
    // A figure with a pelvis and two hands 40 units above it, 30 to each side.
    AActor* SpawnClimber(const FVector& At)
    {
        auto* Mesh = static_cast<USkeletalMesh*>(
            UObject::MakeObject(USkeletalMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Mesh);
        Mesh->LodVersion = 4;
        const char16_t* Names[3] = {u"Pelvis", u"L_Hand", u"R_Hand"};
        const FVector Offsets[3] = {FVector(0, 0, 0), FVector(0, 30, 40), FVector(0, -30, 40)};
        for (int32_t B = 0; B < 3; ++B)
        {
            FSkeletonBone Bone;
            Bone.Name = FName(Names[B], FNAME_Add);
            Bone.Rotation = FQuat(0, 0, 0, 1);
            Bone.Offset = Offsets[B];
            // The root names itself as parent, and both hands hang directly from it, so their
            // offsets are measured from the pelvis.
            Bone.ParentIndex = 0;
            Mesh->Skeleton.SkeletonBones.AddItem(Bone);
        }
        Mesh->Skeleton.RebuildTables();
        AActor* Actor = SpawnMover(At, 20.0f, 60.0f);
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->SetDrawType(DT_Mesh);
        Actor->SetMesh(Mesh);
        return Actor;
    }

    // An attachment that takes part in the next update. A slack of 1 asks for just the rope that
    // the straight distance needs, which counts as taut; a larger slack multiplies that distance.
    static FRappelAttachment Active(const FRopeAttachmentDef& Def, float Slack = 1.0f)
    {
        FRappelAttachment Att;
        Att.Def = Def;
        Att.Slack = Slack;
        Att.bActive = 1;
        return Att;
    }
};

TEST_F(RappelRopeTest, AttachmentsSitByDistanceAndTautStretchesLoseTheirWeight)
{
    ARappelRope* Rope = SpawnRope<ARappelRope>(FVector(0, 0, 2000), RopeSettingsOf(400, 50));
    FRopePhysicsObject* Object = RopeOf(Rope);
    ASSERT_NE(Object, nullptr);
    ASSERT_EQ(Object->NumSegments(), 8);
    // The target hangs 100 units under the rope's start, which sets the numbers below: 100 / 400 =
    // 0.25, and 0.25 * 8 segments puts it at segment 2.
    AActor* Below = SpawnMover(FVector(0, 0, 1900), 10.0f, 10.0f);
    FRopeAttachmentDef OnTarget;
    OnTarget.Target = Below;
    OnTarget.TargetPart = -1; // the target's location
    OnTarget.GeometryKind = RopeGeom_TargetPoint;
    Rope->Attachments.AddItem(Active(WorldPoint(FVector(0, 0, 2000), 0.7f)));
    Rope->Attachments.AddItem(Active(OnTarget));
    FRappelAttachment Idle = Active(WorldPoint(FVector(0, 0, 0), 0.9f));
    // Inactive, so it must be passed over: no handle is made for it, and its wish for 0.9 has no
    // effect.
    Idle.bActive = 0;
    Rope->Attachments.AddItem(Idle);
    EXPECT_TRUE(Rope->UpdateAttachments());

    // The first sits at 0 whatever it asked; the second 100 / 400 further.
    float Fraction = 0.0f;
    int32_t Segment = -1;
    ASSERT_TRUE(Object->GetAttachmentInfo(Rope->Attachments[0].Handle, Fraction, Segment));
    EXPECT_FLOAT_EQ(Fraction, 0.0f);
    ASSERT_TRUE(Object->GetAttachmentInfo(Rope->Attachments[1].Handle, Fraction, Segment));
    EXPECT_NEAR(Fraction, 0.25f, 1e-5f);
    EXPECT_EQ(Segment, 2);
    EXPECT_EQ(Rope->Attachments[2].Handle, -1);
    for (int32_t I = 0; I <= 2; ++I)
        EXPECT_TRUE(Object->GetSDKActor(I)->GetBodyFlags() & physdk::BF_DisableGravity) << I;
    // The taut stretch ends with the segment that holds the second attachment, so segment 3 is the
    // first to keep its weight.
    EXPECT_FALSE(Object->GetSDKActor(3)->GetBodyFlags() & physdk::BF_DisableGravity);
    physdk::D6JointDesc Desc;
    Object->GetJoints()[0]->SaveToDesc(Desc);
    // This rope's own settings would leave the joint locked; the spring comes from the settings
    // used for a taut stretch.
    EXPECT_FLOAT_EQ(Desc.LinearLimit.Spring, 20.0f);

    // Rebinding every tick: the handles are reused; a taut attachment that
    // lets go gives the rope back its weight.
    Rope->Attachments[1].bActive = 0;
    Rope->TickActor(1.0f / 60.0f, 0);
    EXPECT_EQ(Rope->Attachments[1].Handle, -1);
    for (int32_t I = 0; I <= 2; ++I)
        EXPECT_FALSE(Object->GetSDKActor(I)->GetBodyFlags() & physdk::BF_DisableGravity) << I;
    // A slack attachment sits its slack times further and leaves the rope's weight.
    Rope->Attachments[1].bActive = 1;
    Rope->Attachments[1].Slack = 2.0f;
    // Twice the 100 units are now laid out, so the attachment moves to 200 / 400 = 0.5. The list
    // still holds two entries, since the place released above is taken again.
    Rope->TickActor(1.0f / 60.0f, 0);
    ASSERT_TRUE(Object->GetAttachmentInfo(Rope->Attachments[1].Handle, Fraction, Segment));
    EXPECT_NEAR(Fraction, 0.5f, 1e-5f);
    EXPECT_EQ(Object->GetAttachments().size(), 2u);
    EXPECT_FALSE(Object->GetSDKActor(1)->GetBodyFlags() & physdk::BF_DisableGravity);

    // End kind 1 adds five units of rope.
    Rope->Attachments[1].Slack = 1.0f;
    Rope->Attachments[1].Def.EndKind = 1;
    // 100 units and the 5 extra make 105 / 400 = 0.2625.
    Rope->UpdateAttachments();
    EXPECT_NEAR(Rope->Attachments[1].Def.Position, 0.25f + 5.0f / 400.0f, 1e-5f);

    // A springy attachment at its target turns rigid.
    Rope->Attachments[0].Def.Spring = 10.0f;
    Rope->Attachments[0].Def.Damping = 1.0f;
    Rope->UpdateAttachments();
    EXPECT_EQ(Rope->Attachments[0].Def.Spring, 0.0f);

    // A target going away is forgotten by the rope.
    Below->ActorFlags |= AF_DeleteMe;
    EXPECT_NE(Rope->ClearDestroyedNativeReferences(), 0);
    EXPECT_EQ(Rope->Attachments[1].Def.Target, nullptr);
    // The actor was only flagged and never destroyed, so the flag comes off again before the world
    // is torn down.
    Below->ActorFlags &= ~AF_DeleteMe;
}

TEST_F(RappelRopeTest, ARappelRopeFollowsAClimbersHands)
{
    ARappelRope* Rope = SpawnRope<ARappelRope>(FVector(0, 0, 2000), RopeSettingsOf(400, 50));
    ASSERT_NE(RopeOf(Rope), nullptr);
    AActor* Climber = SpawnClimber(FVector(0, 0, 1800));
    FRappelAttachment Top = Active(WorldPoint(FVector(0, 0, 2000), 0.0f));
    FRopeAttachmentDef Hand;
    Hand.Target = Climber;
    Hand.TargetPart = RappelPart_LeftHand;
    FRappelAttachment Left = Active(Hand);
    Hand.TargetPart = RappelPart_RightHand;
    FRappelAttachment Right = Active(Hand);
    Rope->Attachments.AddItem(Top);
    Rope->Attachments.AddItem(Left);
    Rope->Attachments.AddItem(Right);

    const FVector LeftHand = Rope->GetAttachmentPoint(Rope->Attachments[1]);
    const FVector RightHand = Rope->GetAttachmentPoint(Rope->Attachments[2]);
    // The hands are 40 above the pelvis at 1800 and 30 to either side of it, hence 1840 and 60
    // units apart.
    EXPECT_NEAR(LeftHand.Z, 1840.0f, 0.5f);
    EXPECT_NEAR(std::fabs(LeftHand.Y - RightHand.Y), 60.0f, 0.5f);

    Rope->TickActor(1.0f / 60.0f, 0);
    const float Before = Rope->Attachments[1].Def.Position;
    // The left hand is 160 below the start and 30 aside, about 162.8 units away, or 0.407 of the
    // rope. The right hand adds its distance from the left one, 60 / 400 = 0.15, rather than
    // measuring from the top again.
    EXPECT_NEAR(Before, (FVector(0, 0, 2000) - LeftHand).Length() / 400.0f, 1e-4f);
    // The right hand sits the hands' distance further along.
    EXPECT_NEAR(Rope->Attachments[2].Def.Position, Before + 60.0f / 400.0f, 1e-4f);

    // The climber slides down: the hands' places move along the rope.
    Climber->msPosition.Location = FVector(0, 0, 1700);
    // A new frame number makes the skeleton pose afresh; otherwise the hands could still be read
    // where they were before the move.
    ++GEngineFrameCounter;
    Rope->TickActor(1.0f / 60.0f, 0);
    // The hand drops by 100, but its straight distance grows from about 162.8 to 261.7, slightly
    // less than 100 because of the sideways offset. That is why the tolerance is wider here.
    EXPECT_NEAR(Rope->Attachments[1].Def.Position - Before, 100.0f / 400.0f, 0.01f);

    // Another bone the mesh lacks falls back to the target's location.
    FRappelAttachment Other = Rope->Attachments[1];
    Other.Def.TargetPart = 2;
    Other.BoneName = FName(u"NoSuchBone", FNAME_Add);
    EXPECT_EQ(Rope->GetAttachmentPoint(Other), Climber->msPosition.Location);
}

} // namespace
