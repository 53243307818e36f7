// The pawn's work on its skeletal mesh: foot and hand placement (a standing
// foot eases onto the floor, the step and the ramp under it; a planted foot
// reaches the height of its landing as its step progresses; the hand keeps
// its world target), the bone-controller operations, the channel-4 fade and
// the hand-over-hand animations of an element.

#include "SkeletalPawnFixture.h"

#include "engine/EngineGlobals.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/level/Level.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "pawn/core/FootPlacement.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnLimbs.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnReset.h"
#include "pawn/geometry/ElementMoveAnims.h"
#include "pawn/geometry/TraversalProbes.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
class FootPlacementTest : public SkeletalPawnTest
{
protected:
    // A standing spy drawing the mesh, both foot controllers active at full
    // weight, placement running; posed once.
    APawn* FootPawn()
    {
        APawn* Pawn = MeshPawn(-1500, 0);
        for (int32_t& Foot : Pawn->FootControllers)
        {
            Foot = AddBoneController(Pawn);
            FLimbReach* R = PawnBoneController(Pawn, Foot);
            R->ReachFlags |= Reach_Active;
            R->Weight = 1.0f;
        }
        Pawn->FootFlags = 0x3;
        Pose(Pawn);
        return Pawn;
    }
    static USkeletalMeshInstance* Instance(APawn* Pawn) { return PawnSkeletalInstance(Pawn); }
    static void Pose(APawn* Pawn)
    {
        ++GEngineFrameCounter;
        Instance(Pawn)->BoneRefresh();
    }
    // The left ankle in the world.
    FVector Ankle(APawn* Pawn)
    {
        FVector A;
        Instance(Pawn)->BoneLocation(Mesh->Skeleton.NamedBoneIndex[NB_LFoot], A, false);
        return A;
    }
    // Moves the pawn so that its left ankle stands Above units over (X, Y, FloorZ),
    // the bottom of its body on FloorZ.
    void PlaceAnkle(APawn* Pawn, float X, float Y, float FloorZ, float Above)
    {
        const FVector Target(X, Y, FloorZ + Above);
        Pawn->msPosition.Location = Pawn->msPosition.Location + (Target - Ankle(Pawn));
        Pawn->CollisionCylinder.CollisionHeight = Pawn->msPosition.Location.Z - FloorZ;
        Pawn->FloorLocation = FVector(X, Y, FloorZ);
        Pose(Pawn);
    }
    // The left foot's sole trace: what the settled foot stands on.
    float SoleGroundZ(APawn* Pawn)
    {
        const FCoords& F = Instance(Pawn)->MeshBoneCoords[Mesh->Skeleton.NamedBoneIndex[NB_LFoot]];
        const FVector Sole = FootSoleOffset();
        const FVector S = TransformPointByCoords(Instance(Pawn)->MeshCoords,
                                                 F.Origin + FVector(Sole | F.XAxis, Sole | F.YAxis, Sole | F.ZAxis));
        FVector Contact, Normal;
        EXPECT_TRUE(TraceFootGround(*Pawn, Ankle(Pawn), S, Contact, Normal));
        return Contact.Z;
    }
    static FLimbReach& Left(APawn* Pawn) { return *PawnBoneController(Pawn, Pawn->FootControllers[0]); }
};

TEST_F(FootPlacementTest, AStandingFootSettlesOnTheFloorAStepAndARamp)
{
    APawn* Pawn = FootPawn();
    ASSERT_NE(Instance(Pawn), nullptr);
    ASSERT_GE(Mesh->Skeleton.NamedBoneIndex[NB_LFoot], 0);
    ASSERT_NE(GPawnLimbHooks, nullptr);

    struct FSpot
    {
        const char* Where;
        float X, Y, FloorZ;
    };
    const FSpot Spots[] = {{"floor", -1500, 0, 0}, {"step", 300, 0, 18}, {"ramp", 400, 300, 200 * 0.364f}};
    float Settled[3] = {};
    for (int32_t I = 0; I < 3; ++I)
    {
        SCOPED_TRACE(Spots[I].Where);
        PlaceAnkle(Pawn, Spots[I].X, Spots[I].Y, Spots[I].FloorZ, 8.0f);
        const float Ground = SoleGroundZ(Pawn);
        // The posing ran the placement (the limb hooks); more updates settle it.
        for (int32_t Update = 0; Update < 40; ++Update)
            UpdateFootPlacement(*Pawn);
        FLimbReach& R = Left(Pawn);
        EXPECT_NEAR(R.GroundPoint.Z, Ground, 1e-3f);
        EXPECT_NEAR(R.TargetPoint.X, Spots[I].X, 1e-2f); // standing: under the ankle
        EXPECT_NEAR(R.TargetPoint.Y, Spots[I].Y, 1e-2f);
        EXPECT_EQ(R.ProbePoint, R.TargetPoint); // the standing foot's heel is its target
        Settled[I] = R.GroundPoint.Z;
    }
    EXPECT_NEAR(Settled[1] - Settled[0], 18.0f, 0.05f);
    EXPECT_GT(Settled[2] - Settled[0], 200 * 0.364f - 5.0f);
    EXPECT_LT(Settled[2] - Settled[0], 200 * 0.364f + 5.0f);

    // A foot whose target is 20 above its ground comes down 5 a update.
    FLimbReach& R = Left(Pawn);
    const float Rest = R.TargetPoint.Z;
    R.TargetPoint.Z = Rest + 20.0f;
    for (float Expected : {15.0f, 10.0f, 5.0f, 0.0f, 0.0f})
    {
        UpdateFootPlacement(*Pawn);
        EXPECT_NEAR(R.TargetPoint.Z - Rest, Expected, 1e-3f);
    }

    // No ground within reach: the foot keeps its ankle unless the other
    // foot's heel is lower.
    PlaceAnkle(Pawn, -1500, 0, 0, 8.0f);
    Pawn->msPosition.Location.Z += 200.0f;
    Pose(Pawn);
    FLimbReach& Other = *PawnBoneController(Pawn, Pawn->FootControllers[1]);
    Other.ProbePoint = FVector();
    PlaceFoot(*Pawn, Pawn->FootControllers[0]);
    EXPECT_NEAR(R.TargetPoint.Z, Ankle(Pawn).Z, 1e-3f);
    Other.ProbePoint = FVector(0, 0, Ankle(Pawn).Z - 30.0f);
    PlaceFoot(*Pawn, Pawn->FootControllers[0]);
    EXPECT_NEAR(R.TargetPoint.Z, Ankle(Pawn).Z - 30.0f, 1e-3f);
}

// Begin play builds the arm and leg chains; once placement is switched on,
// posing the mesh places the feet on the ground (the pawn's limb hooks).
TEST_F(FootPlacementTest, BeginPlayBuildsTheLimbChainsThatPlaceTheFeet)
{
    APawn* Pawn = MeshPawn(-1500, 0);
    ASSERT_NE(Instance(Pawn), nullptr);
    PawnPostBeginPlay(Pawn);
    const FSkeleton& Skeleton = Mesh->Skeleton;
    const struct
    {
        int32_t Index;
        const char16_t* Bones[3];
        uint32_t Flags;
    } Limbs[] = {
        {Pawn->HandControllers[0], {u"L_UpperArm", u"L_ForeArm", u"L_Hand"}, 4},
        {Pawn->HandControllers[1], {u"R_UpperArm", u"R_ForeArm", u"R_Hand"}, 8},
        {Pawn->FootControllers[0], {u"L_Thigh", u"L_Calf", u"L_Foot"}, 17},
        {Pawn->FootControllers[1], {u"R_Thigh", u"R_Calf", u"R_Foot"}, 18},
    };
    for (int32_t Limb = 0; Limb < 4; ++Limb)
    {
        SCOPED_TRACE(Limb);
        EXPECT_EQ(Limbs[Limb].Index, Limb);
        const FLimbReach* R = PawnBoneController(Pawn, Limbs[Limb].Index);
        ASSERT_NE(R, nullptr);
        ASSERT_EQ(R->Chain.Num(), 3);
        for (int32_t Joint = 0; Joint < 3; ++Joint)
            EXPECT_EQ(R->Chain[Joint].Bone, Skeleton.FindBone(FName(Limbs[Limb].Bones[Joint])));
        EXPECT_GT(R->Chain[0].Length, 0.0f);
        EXPECT_EQ(R->HandMode, Limbs[Limb].Flags);
        EXPECT_EQ(R->ReachParams[0], Limb >= 2 ? -90.0f : 0.0f);
    }
    // The arm's first link reaches past its twist bone to the forearm.
    const FLimbReach* Arm = PawnBoneController(Pawn, Pawn->HandControllers[0]);
    EXPECT_GT(Arm->Chain[1].Length, 0.0f);

    // Placement allowed by the class, then switched on: the feet settle on
    // the step under the left ankle as the mesh is posed.
    Pawn->FootFlags = 0x2;
    SetFootPlacementBlend(Pawn, true, 0.0f);
    EXPECT_EQ(Pawn->FootFlags & 0x1, 0x1u);
    Instance(Pawn)->UpdateReachRecords(0.2f); // the mesh's frame step carries the request out
    EXPECT_TRUE(Left(Pawn).ReachFlags & Reach_Active);
    PlaceAnkle(Pawn, 300, 0, 18, 8.0f);
    const float Ground = SoleGroundZ(Pawn);
    for (int32_t Frame = 0; Frame < 20; ++Frame)
        Pose(Pawn);
    EXPECT_NEAR(Left(Pawn).GroundPoint.Z, Ground, 1e-3f);
}

TEST_F(FootPlacementTest, APlayersBodyWithoutScriptStartsWalkingWithItsFeetPlaced)
{
    EXPECT_EQ(std::u16string(PlayerFigurePath(*SpawnPawn(true, -1500, 200))), u"PawnSpy.PawnSpy");
    EXPECT_EQ(std::u16string(PlayerFigurePath(*SpawnPawn(false, -1500, 400))), u"PawnMerc.PawnMerc");

    // A spy that draws its figure: the start builds its four limb chains,
    // enters the walking state, and that state's start switches placement on.
    APawn* Spy = MeshPawn(-1500, 0);
    ASSERT_EQ(Spy->PawnState, 0);
    Spy->GotoStartupState();
    EXPECT_EQ(Spy->HandControllers[0], 0);
    EXPECT_EQ(Spy->HandControllers[1], 1);
    EXPECT_EQ(Spy->FootControllers[0], 2);
    EXPECT_EQ(Spy->FootControllers[1], 3);
    EXPECT_EQ(Spy->PawnState, PawnStates::Walking);
    EXPECT_EQ(Spy->FootFlags & 0x3, 0x3u);
    EXPECT_TRUE(Spy->IKType & IK_FootAndAim);
    Instance(Spy)->UpdateReachRecords(0.2f);
    EXPECT_TRUE(Left(Spy).ReachFlags & Reach_Active);
    // A second start keeps the chains it has.
    StartPlayerBody(*Spy);
    EXPECT_EQ(Instance(Spy)->ReachRecords.Num(), 4);
    EXPECT_EQ(Spy->FootControllers[0], 2);

    // A dead body gets its chains but no movement state.
    APawn* Dead = MeshPawn(-1500, -200);
    Dead->Health = 0;
    StartPlayerBody(*Dead);
    EXPECT_GE(Dead->FootControllers[0], 0);
    EXPECT_EQ(Dead->PawnState, 0);

    // No figure package here: a mercenary drawing nothing stays as spawned.
    APawn* Bare = SpawnPawn(false, -1500, 600);
    Bare->GotoStartupState();
    EXPECT_EQ(Bare->GetMesh(), nullptr);
    EXPECT_EQ(Bare->FootControllers[0], -1);
    EXPECT_EQ(Bare->PawnState, 0);
    EXPECT_EQ(Bare->FootFlags & 0x1, 0u);
}

TEST_F(FootPlacementTest, ASequencesTotalMotionIsItsWholeRootMove)
{
    // The animation's own answer: the walk's root keys reach 100 units
    // forward by its last key, the idle stands; an unknown name leaves the
    // output alone.
    const FVector Untouched(7, 8, 9);
    const struct
    {
        const char16_t* Name;
        FVector Expected;
    } Cases[] = {{u"Walk", FVector(100, 0, 0)}, {u"Idle", FVector(0, 0, 0)}, {u"NoSuchSequence", Untouched}};
    APawn* Pawn = MeshPawn(-1500, 0);
    // The pawn's mesh instance, set up for it on first use.
    ASSERT_EQ(GetActorMeshInstance(Pawn), PawnSkeletalInstance(Pawn));
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(&Case - Cases);
        FVector Motion = Untouched;
        Animation->SequenceTotalMotion(FName(Case.Name), Motion);
        EXPECT_NEAR(Motion.X, Case.Expected.X, 1e-3f);
        EXPECT_NEAR(Motion.Y, Case.Expected.Y, 1e-3f);
        EXPECT_NEAR(Motion.Z, Case.Expected.Z, 1e-3f);
        // What the probes read of the pawn's own sequences: zero when missing.
        const FVector OfPawn = PawnRootMotion(*Pawn, FName(Case.Name));
        const FVector Want = Case.Expected == Untouched ? FVector(0, 0, 0) : Case.Expected;
        EXPECT_NEAR((OfPawn - Want).Length(), 0.0f, 1e-3f);
    }
}

TEST_F(FootPlacementTest, APlantedFootReachesItsLandingHeightAsTheStepProgresses)
{
    APawn* Pawn = FootPawn();
    PlaceAnkle(Pawn, 250, 0, 0, 8.0f);
    Pawn->msPhysics.Velocity = FVector(200, 0, 0);
    FAnimChannels* Channels = Instance(Pawn)->RootNode;
    Channels->FootRecords.Empty();
    Channels->FootRecords.AddZeroed(2);
    for (FFootRecord& L : Channels->FootRecords)
    {
        L.TimeToGround = -1.0f; // no prediction
        L.ContactHistory = 0x3; // planted, no step starting
    }
    const FVector A = Ankle(Pawn);
    // The landing: a level sole on the step's top.
    struct FCase
    {
        const char* What;
        float StartZ;
        bool Slope;
        float Fraction; // of the way from the step start to the heel
        float Progress;
    };
    const FCase Cases[] = {
        {"up, at the start", -6, false, 0.0f, 0.0f},   {"up, a quarter", -6, false, 0.25f, 0.5f},
        {"up, halfway", -6, false, 0.5f, 1.0f},        {"up, at the heel", -6, false, 1.0f, 1.0f},
        {"down, a quarter", 40, false, 0.25f, 0.0f},   {"down, halfway", 40, false, 0.5f, 0.0f},
        {"down, three quarters", 40, false, 0.75f, 0.5f}, {"slope, a quarter", -6, true, 0.25f, 0.25f},
        {"slope, three quarters", -6, true, 0.75f, 0.75f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        FLimbReach& R = Left(Pawn);
        R.LimbBits &= ~FootSmoothingBit;
        const float LeftToGo = 100.0f * (1.0f - Case.Fraction);
        R.ProbePoint = FVector(A.X + LeftToGo, A.Y, 20.0f);
        R.LimbPointD = FVector(A.X + LeftToGo + 15.0f, A.Y, 20.0f);
        R.LimbPointC = FVector(A.X + LeftToGo - 100.0f, A.Y, Case.StartZ);
        Pawn->PawnFlags = Case.Slope ? (Pawn->PawnFlags | PawnFlag_OnSlope) : (Pawn->PawnFlags & ~PawnFlag_OnSlope);
        FVector Contact, Normal;
        ASSERT_TRUE(TraceFootGround(*Pawn, R.ProbePoint, R.LimbPointD, Contact, Normal));
        PlaceFoot(*Pawn, Pawn->FootControllers[0]);
        EXPECT_NEAR(R.GroundPoint.Z, Case.StartZ + (Contact.Z - Case.StartZ) * Case.Progress, 1e-3f);
        EXPECT_NEAR(R.ProbePoint.Z, Contact.Z, 1e-3f);
        EXPECT_NEAR(R.TargetPoint.X, A.X, 1e-3f); // planted where the animation has it
    }
}

TEST_F(FootPlacementTest, ControllerOperationsNeedASkeletalMeshAndAValidIndex)
{
    APawn* Plain = SpawnPawn(true, -1500, 300);
    EXPECT_EQ(AddBoneController(Plain), -1);
    Plain->FootControllers[0] = Plain->FootControllers[1] = 0;
    Plain->FootFlags = 0x3;
    UpdateFootPlacement(*Plain); // no mesh: nothing to do, nothing read
    FVector T, O, G;
    EXPECT_FALSE(GetBoneControllerTarget(Plain, 0, T, O, G));

    APawn* Pawn = FootPawn();
    const int32_t Hand = AddBoneController(Pawn);
    EXPECT_EQ(Hand, 2);
    for (int32_t Bad : {-1, 3, 100})
    {
        EXPECT_EQ(PawnBoneController(Pawn, Bad), nullptr);
        SetBoneControllerTarget(Pawn, Bad, FVector(1, 1, 1), FVector(1, 1, 1), FVector(1, 1, 1));
        EXPECT_FALSE(GetBoneControllerTarget(Pawn, Bad, T, O, G));
    }
    SetBoneControllerTarget(Pawn, Hand, FVector(1, 2, 3), FVector(4, 5, 6), FVector(7, 8, 9));
    ASSERT_TRUE(GetBoneControllerTarget(Pawn, Hand, T, O, G));
    EXPECT_EQ(T, FVector(4, 5, 6));
    EXPECT_EQ(O, FVector(1, 2, 3));
    EXPECT_EQ(G, FVector(7, 8, 9));
    SetBoneControllerLimits(Pawn, Hand, 0.25f, 0.75f);
    SetBoneControllerStrength(Pawn, Hand, 2.0f);
    SetBoneControllerFlags(Pawn, Hand, 0x44);
    FLimbReach& R = *PawnBoneController(Pawn, Hand);
    EXPECT_EQ(R.ReachParams[0], 0.25f);
    EXPECT_EQ(R.ReachParams[1], 0.75f);
    EXPECT_EQ(R.Slack, 2.0f);
    EXPECT_EQ(R.HandMode, 0x44u);
    SetBoneControllerBone(Pawn, Hand, FName(u"L_UpperArm"), 1);
    SetBoneControllerBone(Pawn, Hand, FName(u"L_ForeArm"), 0);
    SetBoneControllerBone(Pawn, Hand, FName(u"NoSuchBone"), 0);
    EXPECT_EQ(R.Chain.Num(), 2);
    SetBoneControllerBone(Pawn, Hand, FName(u"L_Hand"), 1);
    EXPECT_EQ(R.Chain.Num(), 1);

    // A weight blend runs to its end unless forced.
    R.Weight = 0.2f;
    SetBoneControllerWeight(Pawn, Hand, 1.0f, 0.5f, 0);
    EXPECT_EQ(R.WeightStart, 0.2f);
    EXPECT_EQ(R.WeightTarget, 1.0f);
    EXPECT_EQ(R.WeightDuration, 0.5f);
    R.WeightElapsed = 0.1f;
    SetBoneControllerWeight(Pawn, Hand, 0.0f, 0.3f, 0);
    EXPECT_EQ(R.WeightTarget, 1.0f);
    EXPECT_EQ(R.WeightElapsed, 0.1f);
    SetBoneControllerWeight(Pawn, Hand, 0.0f, 0.3f, 1);
    EXPECT_EQ(R.WeightTarget, 0.0f);
    EXPECT_EQ(R.WeightDuration, 0.3f);
    EXPECT_EQ(R.WeightElapsed, 0.0f);

    BlendMeshChannel(Pawn, Hand, true, 0.25f);
    EXPECT_TRUE(R.ReachFlags & Reach_On);
    EXPECT_TRUE(R.ReachFlags & Reach_Pending);
    EXPECT_EQ(R.BlendTime, 0.25f);
}

TEST_F(FootPlacementTest, AHandKeepsItsWorldTargetAndTheSecondHandLetsGo)
{
    APawn* Pawn = FootPawn();
    Pawn->HandControllers[0] = AddBoneController(Pawn);
    Pawn->HandControllers[1] = AddBoneController(Pawn);
    const FVector Hold(-1480, 20, 60);
    for (int32_t Hand : Pawn->HandControllers)
        SetBoneControllerTarget(Pawn, Hand, FVector(9, 9, 9), Hold, Hold - FVector(0, 0, 5));
    FVector HandBone;
    Instance(Pawn)->BoneLocation(Mesh->Skeleton.NamedBoneIndex[NB_LHand], HandBone, false);

    UpdateHandPlacement(*Pawn, 0x4); // the first hand without 0x40: untouched
    FVector T, O, G;
    GetBoneControllerTarget(Pawn, Pawn->HandControllers[0], T, O, G);
    EXPECT_EQ(O, FVector(9, 9, 9));

    UpdateHandPlacement(*Pawn, 0x4 | 0x40);
    GetBoneControllerTarget(Pawn, Pawn->HandControllers[0], T, O, G);
    EXPECT_EQ(T, Hold);
    EXPECT_EQ(G, Hold - FVector(0, 0, 5));
    // The offset is the hold seen from the hand, in the mesh's axes: the
    // mesh's frame turns it back into the world's.
    const FCoords& ToWorld = Instance(Pawn)->MeshCoords;
    const FVector Back = TransformPointByCoords(ToWorld, TransformPointByCoords(ToWorld.Inverted(), HandBone) + O);
    EXPECT_NEAR((Back - Hold).Length(), 0.0f, 1e-2f);

    UpdateHandPlacement(*Pawn, 0x8); // the second hand without 0x40: cleared
    GetBoneControllerTarget(Pawn, Pawn->HandControllers[1], T, O, G);
    EXPECT_EQ(T, FVector());
    EXPECT_EQ(O, FVector());
    EXPECT_EQ(G, FVector());
}

TEST_F(FootPlacementTest, ChannelFourFadesOutAndStopsPlaying)
{
    APawn* Pawn = FootPawn();
    FAnimChannels* Channels = Instance(Pawn)->RootNode;
    FadeChannel4(nullptr, 0.2f);
    Channels->PlayOnChannel(4, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    FAnimChannel* C = Channels->GetChannel(4);
    ASSERT_NE(C, nullptr);
    C->Weight = C->TargetWeight = 1.0f;
    FadeChannel4(Channels, 0.2f);
    EXPECT_EQ(C->Weight, 1.0f);
    EXPECT_EQ(C->TargetWeight, 0.0f);
    EXPECT_EQ(C->BlendTimeLeft, 0.2f);
    EXPECT_FALSE(C->IsPlaying());
    C->Weight = 1.0f;
    FadeChannel4(Channels, 0.0f);
    EXPECT_EQ(C->Weight, 0.0f);
}
// Moving along a pipe: still, the idle plays on the main channel; moving, the
// pipe node comes in on channel 4 with the move sequence, at once when a pipe
// action plays already.
TEST_F(FootPlacementTest, TheHandOverHandAnimationsFollowTheSpeedAlongThePipe)
{
    Level->GeometrySet.Elements.AddItem(
        CreateGeometryElement(GEK_Pipe, FVector(-1600, 0, 150), FVector(-1400, 0, 150), FVector(-1600, 10, 150)));
    Level->GeometrySet.RebuildPartition();
    const FName Idle(u"Idle"), Walk(u"Walk");
    FElementMoveAnims Anims;
    Anims.Idle = Idle;
    Anims.Move = Walk;
    Anims.MovingActions[3] = Walk;
    APawn* Pawn = MeshPawn(-1500, 0);
    FAnimChannels* Channels = Instance(Pawn)->RootNode;
    Pawn->AnimRates.PipeAnimRate = 1.5f;
    auto Reset = [&] {
        Pawn->bAdjustingHang = 0;
        Pawn->MoveBlendTime = 1.0f;
        Pawn->TargetElementId = 7;
        Pawn->TraversalGrabTime = 3.0f;
    };
    auto ExpectPrepared = [&] {
        EXPECT_EQ(Pawn->bAdjustingHang, 1);
        EXPECT_EQ(Pawn->MoveBlendTime, 0.25f);
        EXPECT_EQ(Pawn->TargetElementId, -1);
        EXPECT_EQ(Pawn->TraversalGrabTime, 0.0f);
    };

    // No element, or an index past the set: only the preparation.
    for (int32_t Bad : {-1, 1, 99})
    {
        Reset();
        Pawn->iCurrentGE = Bad;
        Pawn->bIsStopped = 7;
        InstallElementMoveAnims(*Pawn, true, Anims);
        ExpectPrepared();
        EXPECT_EQ(Pawn->bIsStopped, 7);
    }

    // Moving across the pipe counts as still.
    Reset();
    Pawn->iCurrentGE = 0;
    Pawn->msPhysics.Velocity = FVector(4, 300, 0);
    InstallElementMoveAnims(*Pawn, true, Anims);
    ExpectPrepared();
    EXPECT_EQ(Pawn->bIsStopped, 1);
    EXPECT_EQ(Channels->ChannelAnimName(0), Idle);

    // Moving along it (backwards counts too): the move on the pipe node, blended in.
    Pawn->msPhysics.Velocity = FVector(-80, 0, 0);
    InstallElementMoveAnims(*Pawn, true, Anims);
    EXPECT_EQ(Pawn->bIsStopped, 0);
    FAnimChannels* Node = Pawn->AuxAnimNodes[2];
    ASSERT_NE(Node, nullptr);
    EXPECT_TRUE(FAnimChannels::ChannelHolds(Channels, 4, Node));
    EXPECT_TRUE(Node->Flags & ACF_Playing);
    EXPECT_EQ(Node->ChannelAnimName(0), Walk);
    FAnimChannel* Four = Channels->GetChannel(4);
    ASSERT_NE(Four, nullptr);
    EXPECT_EQ(Four->TargetWeight, 1.0f);
    EXPECT_EQ(Four->BlendTimeLeft, 0.1f);
    EXPECT_EQ(Channels->ChannelAnimName(0), Idle);

    // A pipe action playing: the node's weight is full at once.
    Channels->PlayOnChannel(0, Walk, 12, 0.0f, 1.0f, 0.0f, FName());
    Four->Weight = 0.0f;
    InstallElementMoveAnims(*Pawn, true, Anims);
    EXPECT_EQ(Four->Weight, 1.0f);
    EXPECT_EQ(Four->BlendTimeLeft, 0.01f);
    EXPECT_EQ(Channels->ChannelAnimName(0), Idle);

    // Without installing, only the preparation.
    Reset();
    Pawn->bIsStopped = 7;
    InstallElementMoveAnims(*Pawn, false, Anims);
    ExpectPrepared();
    EXPECT_EQ(Pawn->bIsStopped, 7);
}
} // namespace
