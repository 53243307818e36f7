// The skeletal mesh instance over the test mesh and animation: links and
// sequences, the pose update and its frame stamp, notifies through the
// instance, root motion moving the owner, limb reach and foot placement of a
// pawn owner, and the instance that releases itself.

#include "SkeletalFixture.h"

#include "../MeshTestSupport.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/MeshDrawCall.h"
#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/resources/VertexPool.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Owners that note each post-bone-update call: how many, and where the head
// bone stood in mesh space at that moment.
struct FBoneUpdateNotes
{
    int32_t Calls = 0;
    FCoords HeadAtCall;
};
FBoneUpdateNotes& BoneUpdateNotes()
{
    static FBoneUpdateNotes Notes;
    return Notes;
}
void NoteBoneUpdate(AActor* Owner);

class ABoneWatcher : public AActor
{
    MG_DECLARE_CLASS(ABoneWatcher, AActor, u"BoneWatcher")

public:
    ABoneWatcher() = default;
    void AfterBoneUpdate() override { NoteBoneUpdate(this); }
};
MG_IMPLEMENT_CLASS(ABoneWatcher)

class ABoneWatcherPawn : public APawn
{
    MG_DECLARE_CLASS(ABoneWatcherPawn, APawn, u"BoneWatcherPawn")

public:
    ABoneWatcherPawn() = default;
    void AfterBoneUpdate() override { NoteBoneUpdate(this); }
};
MG_IMPLEMENT_CLASS(ABoneWatcherPawn)

namespace
{
class FTestPawnHooks : public FPawnLimbHooks
{
public:
    bool GetLimbState(AActor*, FPawnLimbState& Out) override
    {
        Out = State;
        return true;
    }
    FPawnLimbState State;
};

class SkeletalMeshInstanceTest : public MeshAnimTest
{
protected:
    void SetUp() override
    {
        MeshAnimTest::SetUp();
        SavedFrame = GEngineFrameCounter;
        GEngineFrameCounter = 10;
        Mesh = MakeTestSkeletalMesh();
        Animation = MakeTestAnimation(Mesh->Skeleton);
        Mesh->DefaultAnimation = Animation;
    }
    void TearDown() override
    {
        GPawnLimbHooks = nullptr;
        GEngineFrameCounter = SavedFrame;
        for (AActor* Actor : Actors)
            delete Actor;
        MeshAnimTest::TearDown();
    }
    template <class T>
    T* Make()
    {
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Object);
        return Object;
    }
    template <class T = AActor>
    T* MakeOwner()
    {
        T* Actor = Make<T>();
        Actor->msVisual.DrawType = DT_Mesh;
        Actor->msVisual.Mesh = Mesh;
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actors.push_back(Actor);
        return Actor;
    }
    USkeletalMeshInstance* InstanceOf(AActor* Actor)
    {
        UMeshInstance* Instance = UMesh::GetInstanceForActor(Mesh, Actor);
        EXPECT_NE(Instance, nullptr);
        EXPECT_TRUE(Instance->IsA(USkeletalMeshInstance::StaticClass()));
        return static_cast<USkeletalMeshInstance*>(Instance);
    }
    int32_t Bone(const char16_t* Name) { return Mesh->Skeleton.FindBone(FName(Name)); }

    USkeletalMesh* Mesh = nullptr;
    UMeshAnimation* Animation = nullptr;
    std::vector<AActor*> Actors;
    uint64_t SavedFrame = 0;
};

FQuat AboutZ(float Radians)
{
    return {0.0f, 0.0f, std::sin(Radians / 2), std::cos(Radians / 2)};
}

void ExpectNear(const FVector& A, const FVector& B, float Eps)
{
    EXPECT_NEAR(A.X, B.X, Eps);
    EXPECT_NEAR(A.Y, B.Y, Eps);
    EXPECT_NEAR(A.Z, B.Z, Eps);
}

TEST_F(SkeletalMeshInstanceTest, LinksTheDefaultAnimationAndFindsSequences)
{
    USkeletalMeshInstance* Instance = InstanceOf(MakeOwner());
    EXPECT_EQ(Instance->LinkedAnims.Num(), 0);
    EXPECT_EQ(Instance->SequenceCount(), 2); // links the default animation
    ASSERT_EQ(Instance->LinkedAnims.Num(), 1);
    EXPECT_EQ(Instance->LinkedAnims[0].BoneRemap.Num(), Mesh->Skeleton.SkeletonBones.Num());
    EXPECT_EQ(Instance->LinkedAnims[0].BoneRemap[5], 5);
    Instance->LinkSkelAnim(Animation, Mesh);
    EXPECT_EQ(Instance->LinkedAnims.Num(), 1);
    EXPECT_EQ(Instance->CurrentAnimation(), Animation);

    // A second animation: SequenceAt searches the current one, SequenceByName all links.
    UMeshAnimation* Other = MakeTestAnimation(Mesh->Skeleton);
    Other->Data.Sequences[0].Name = FName(u"Crouch");
    Instance->LinkSkelAnim(Other, nullptr);
    EXPECT_EQ(Instance->SequenceCount(), 4);
    EXPECT_EQ(Instance->SequenceRecordByName(FName(u"Crouch")), &Other->Data.Sequences[0]);
    EXPECT_EQ(Instance->SequenceRecordAt(1)->Name, FName(u"Idle"));
    EXPECT_EQ(Instance->SequenceRecordAt(2), nullptr);
    EXPECT_EQ(Instance->AnimationWithSequence(FName(u"Crouch")), Other);
    EXPECT_EQ(Instance->BoneIndexByName(FName(u"Head")), Mesh->Skeleton.NamedBoneIndex[NB_Head]);
    EXPECT_EQ(Instance->BoneIndexByName(FName()), -1);
}

TEST_F(SkeletalMeshInstanceTest, SampledPoseMatchesTheTracks)
{
    AActor* Owner = MakeOwner();
    USkeletalMeshInstance* Instance = InstanceOf(Owner);
    Instance->RootNode->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    // Position 0: every track at its first key: no turns, offsets of 10.
    FCoords Head;
    Instance->BoneCoordsMeshSpace(Bone(u"Head"), Head, true);
    ExpectNear(Head.Origin, FVector(60, 0, 0), 1e-3f);

    // Frame 15 of 30 is a key: bone i is turned by (i + 1) / 30 x 0.5 radians.
    Instance->RootNode->GetChannel(0)->SetPosition(0.5f);
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    const int32_t Bones = Mesh->Skeleton.SkeletonBones.Num();
    for (int32_t B : {0, Bone(u"Spine"), Bone(u"L_Calf")})
    {
        const FCoords Expected = QuatToCoordsAt(AboutZ(0.5f * float(B + 1) / float(Bones)), FVector(10, 0, 0));
        ExpectNear(Instance->LocalCoords[B].Origin, Expected.Origin, 1e-3f);
        ExpectNear(Instance->LocalCoords[B].XAxis, Expected.XAxis, 1e-4f);
        ExpectNear(Instance->LocalCoords[B].YAxis, Expected.YAxis, 1e-4f);
    }
    // Each bone's mesh frame is its local frame placed in its parent's.
    FCoords Neck;
    Instance->BoneCoordsMeshSpace(Bone(u"Neck"), Neck, false);
    Instance->BoneCoordsMeshSpace(Bone(u"Head"), Head, false);
    EXPECT_EQ(Head, Instance->LocalCoords[Bone(u"Head")].Concatenate(Neck));
    EXPECT_GT(std::fabs(Head.Origin.Y), 1.0f);

    // The world frame of a bone follows the owner.
    Owner->msPosition.Location = FVector(100, 200, 300);
    ++GEngineFrameCounter;
    FCoords World;
    Instance->BoneCoords(Bone(u"Head"), World, true, false);
    ExpectNear(World.Origin, Head.Origin + FVector(100, 200, 300), 1e-2f);
    FVector Location;
    EXPECT_TRUE(Instance->BoneLocation(Bone(u"Head"), Location, false));
    ExpectNear(Location, World.Origin, 1e-2f);
    Instance->BoneCoords(999, World, false, true);
    EXPECT_EQ(World, UnitCoords);
}

TEST_F(SkeletalMeshInstanceTest, ATurnedOwnersBonesAgreeInEveryWorldQuery)
{
    // The renderer's mesh-to-world matrix, the bone queries and the actors
    // attached to a bone must put a bone at one place for any turn: a
    // mirrored matrix put a hand ahead of a pawn facing +Y at -Y.
    AActor* Owner = MakeOwner();
    USkeletalMeshInstance* Instance = InstanceOf(Owner);
    AActor* Held = Make<AActor>();
    Actors.push_back(Held);
    Held->AttachmentBone = FName(u"Head");
    const int32_t Head = Bone(u"Head");
    const FRotator Turns[] = {FRotator(0, 16384, 0), FRotator(0, 49152, 0), FRotator(0, 8192, 0),
                              FRotator(3000, 12000, 0), FRotator(-2000, 30000, 5000)};
    for (const FRotator& Turn : Turns)
    {
        SCOPED_TRACE(testing::Message() << "turn " << Turn.Pitch << " " << Turn.Yaw << " " << Turn.Roll);
        Owner->msPosition.Location = FVector(100, -50, 20);
        Owner->msPosition.Rotation = Turn;
        ++GEngineFrameCounter;
        FCoords World;
        Instance->BoneCoords(Head, World, true, false);
        FVector Location;
        ASSERT_TRUE(Instance->BoneLocation(Head, Location, false));
        ExpectNear(World.Origin, Location, 1e-2f);
        ASSERT_TRUE(USkeletalMeshInstance::AttachmentCoords(Mesh, Owner, Held));
        ExpectNear(Held->msPosition.Location, Location, 1e-2f);
        // The reference pose's head lies 50 units along the owner's facing.
        ExpectNear(Location, FVector(100, -50, 20) + RotatorToDirection(Turn) * 50.0f, 1e-2f);
        // The bone's X axis points where the owner faces, as does the
        // renderer's matrix applied to the mesh's X direction.
        ExpectNear(World.XAxis, RotatorToDirection(Turn), 1e-3f);
        const FPlane Facing = Instance->MeshFrameInWorld(0).TransformPlane(FPlane(1, 0, 0, 0));
        ExpectNear(FVector(Facing.X, Facing.Y, Facing.Z), RotatorToDirection(Turn), 1e-3f);
    }
}

TEST_F(SkeletalMeshInstanceTest, ThePoseIsComputedOncePerFrame)
{
    USkeletalMeshInstance* Instance = InstanceOf(MakeOwner());
    Instance->RootNode->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    const int32_t Head = Bone(u"Head");
    FCoords First, Second;
    Instance->BoneCoordsMeshSpace(Head, First, true);
    Instance->RootNode->GetChannel(0)->SetPosition(0.5f);
    Instance->BoneCoordsMeshSpace(Head, Second, true);
    EXPECT_EQ(First, Second); // same frame: the cached pose
    ++GEngineFrameCounter;
    Instance->BoneCoords(Head, Second, false, true); // never refreshes
    Instance->BoneCoordsMeshSpace(Head, Second, false);
    EXPECT_EQ(First, Second);
    Instance->BoneCoordsMeshSpace(Head, Second, true);
    EXPECT_NE(First, Second);
    // The animation update makes the pose stale within the frame.
    Instance->RootNode->GetChannel(0)->SetPosition(0.0f);
    Instance->AdvanceAnimation(0.0f);
    Instance->BoneCoordsMeshSpace(Head, Second, true);
    EXPECT_EQ(First, Second);
    // A fresh instance's stamp does not wrap round to the far future.
    USkeletalMeshInstance* Fresh = InstanceOf(MakeOwner());
    Fresh->AdvanceAnimation(0.0f);
    EXPECT_EQ(Fresh->GetPoseStamp(), 0u);
    Instance->BoneCoordsMeshSpace(Head, Second, true);
    // Saving the pose keeps a copy for drawing.
    Instance->SavePreviousPose();
    EXPECT_EQ(Instance->PrevBoneCoords[Head], Second);
    EXPECT_EQ(Instance->PrevPoseStamp, GEngineFrameCounter);
}

TEST_F(SkeletalMeshInstanceTest, NotifiesReachTheOwner)
{
    AActor* Owner = MakeOwner();
    USkeletalMeshInstance* Instance = InstanceOf(Owner);
    auto MakeMessage = [&](const char16_t* Message)
    {
        auto* Notify = Make<UAnimNotify_Message>();
        Notify->Message = FName(Message);
        Notify->MessageDelay = 5.0f; // queued on the owner, so the test can see it
        return Notify;
    };
    FSequenceRecord& Walk = Animation->Data.Sequences[0];
    Walk.Notifies.Empty();
    Walk.Notifies.AddItem(FSequenceNotify{0.1f, FName(), MakeMessage(u"Early")});
    Walk.Notifies.AddItem(FSequenceNotify{0.97f, FName(), MakeMessage(u"Late")});
    auto Events = [&]
    {
        std::vector<FName> Out;
        for (const FDelayedEvent& Event : Owner->msNetwork.DelayedEvents)
            Out.push_back(Event.Event);
        Owner->msNetwork.DelayedEvents.Empty();
        std::sort(Out.begin(), Out.end());
        return Out;
    };
    // A frame played by hand that wraps from 0.95 to 0.15 passes both.
    EXPECT_TRUE(Instance->PlaySequenceFrame(FName(u"Walk"), 0.15f, 0.2f, 0));
    std::vector<FName> Both{FName(u"Early"), FName(u"Late")};
    std::sort(Both.begin(), Both.end());
    EXPECT_EQ(Events(), Both);
    EXPECT_EQ(Instance->RootNode->ChannelAnimName(0), FName(u"Walk"));
    EXPECT_FLOAT_EQ(Instance->RootNode->ChannelPosition(0), 0.15f);
    EXPECT_FALSE(Instance->PlaySequenceFrame(FName(u"Walk"), 0.15f, 0.2f, -1));
    EXPECT_FALSE(Instance->PlaySequenceFrame(FName(u"Nothing"), 0.15f, 0.2f, 0));

    // Played on a channel: each notify in the frame that passes it.
    Instance->RootNode->GetChannel(0)->SetPosition(0.0f);
    Instance->AdvanceAnimation(0.05f); // leaves frame 0
    Instance->AdvanceAnimation(0.05f);
    EXPECT_TRUE(Events().empty());
    Instance->AdvanceAnimation(0.05f); // passes 0.1
    EXPECT_EQ(Events(), (std::vector<FName>{FName(u"Early")}));
}

TEST_F(SkeletalMeshInstanceTest, RootMotionMovesTheOwner)
{
    AActor* Owner = MakeOwner();
    USkeletalMeshInstance* Instance = InstanceOf(Owner);
    Instance->RootNode->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Instance->AdvanceAnimation(0.0001f);
    EXPECT_EQ(Instance->RebaseRootMotion(1), 1);
    EXPECT_EQ(Instance->TakeRootMotionTranslation(), FVector());
    EXPECT_EQ(Instance->TakeRootMotionRotation(), FRotator());
    // The walk's root moves 120 units over its second; a quarter second moves the owner 30.
    for (int I = 0; I < 5; ++I)
    {
        Instance->AdvanceAnimation(0.05f);
        Owner->msPosition.Location = Owner->msPosition.Location + Instance->TakeRootMotionTranslation();
    }
    ExpectNear(Owner->msPosition.Location, FVector(30, 0, 0), 0.2f);
    // Taken twice without an evaluation in between: nothing more.
    EXPECT_EQ(Instance->TakeRootMotionTranslation(), FVector());

    // Without an owner there is nothing to rebase on.
    USkeletalMeshInstance* Shared = InstanceOf(nullptr);
    EXPECT_EQ(Shared->RebaseRootMotion(0), 0);
}

TEST_F(SkeletalMeshInstanceTest, AnInstanceReleasedWhenIdleClearsItsSlot)
{
    AActor* Owner = MakeOwner();
    USkeletalMeshInstance* Instance = InstanceOf(Owner);
    ASSERT_EQ(Owner->msVisual.MeshInstance, Instance);
    Instance->SetStatus(MeshInstanceStatus_ReleaseWhenIdle);
    EXPECT_EQ(Instance->AdvanceAnimation(0.1f), 1);
    EXPECT_EQ(Owner->msVisual.MeshInstance, nullptr);
    // The next lookup makes a fresh instance.
    EXPECT_NE(UMesh::GetInstanceForActor(Mesh, Owner), nullptr);

    USkeletalMeshInstance* Shared = InstanceOf(nullptr);
    ASSERT_EQ(Mesh->SharedInstance, Shared);
    Shared->SetStatus(MeshInstanceStatus_ReleaseWhenIdle);
    Shared->AdvanceAnimation(0.1f);
    EXPECT_EQ(Mesh->SharedInstance, nullptr);
}

TEST_F(SkeletalMeshInstanceTest, LegReachPutsTheFootOnItsTarget)
{
    FTestPawnHooks Hooks;
    GPawnLimbHooks = &Hooks;
    APawn* Pawn = MakeOwner<APawn>();
    USkeletalMeshInstance* Instance = InstanceOf(Pawn);
    Instance->RootNode->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Instance->RootNode->GetChannel(0)->SetPosition(0.5f); // a slightly bent leg
    // Where the animation puts the leg.
    ++GEngineFrameCounter;
    FCoords Thigh, Foot;
    Instance->BoneCoordsMeshSpace(Bone(u"L_Thigh"), Thigh, true);
    Instance->BoneCoordsMeshSpace(Bone(u"L_Foot"), Foot, false);

    FLimbReach Leg;
    Leg.Reset();
    Leg.AddChainBone(Instance, FName(u"L_Thigh"), FName());
    Leg.AddChainBone(Instance, FName(u"NoSuchBone"), FName());
    Leg.AddChainBone(Instance, FName(u"L_Calf"), FName());
    Leg.AddChainBone(Instance, FName(u"L_Foot"), FName());
    ASSERT_EQ(Leg.Chain.Num(), 3);
    Instance->ReachRecords.AddItem(Leg);
    Hooks.State.FootPlacement = true;
    Hooks.State.LeftFoot = 0;
    Instance->ReachRecords[0].RequestReach(true, 0, 0.0f);
    Instance->AdvanceAnimation(0.0f); // switches the record on at once
    EXPECT_EQ(Instance->ReachRecords[0].Weight, 1.0f);

    // A target 14 units from the thigh, below it, pulls the foot there.
    const FVector Target = Thigh.Origin + FVector(10, 0, -10);
    Instance->ReachRecords[0].TargetOffset = Target - Foot.Origin;
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    EXPECT_NE(Instance->ReachAngle1, 0.0f);
    ExpectNear(Instance->MeshBoneCoords[Bone(u"L_Foot")].Origin, Target, 1e-3f);
    ExpectNear(Instance->ReachEndPoint, Target, 1e-3f);
    ExpectNear(Instance->MeshBoneCoords[Bone(u"L_Calf")].Origin, Instance->ReachMidPoint, 1e-6f);
    ExpectNear(Instance->MeshBoneCoords[Bone(u"L_Thigh")].Origin, Thigh.Origin, 1e-6f);
    // The knee sits a thigh's length from the hip and a calf's length from the foot.
    EXPECT_NEAR((Instance->ReachMidPoint - Thigh.Origin).Length(), 10.0f, 1e-2f);
    EXPECT_NEAR((Target - Instance->ReachMidPoint).Length(), 10.0f, 1e-2f);

    // Out of reach without stretching: the limb is left alone.
    Instance->ReachRecords[0].TargetOffset = Thigh.Origin + FVector(0, 40, -30) - Foot.Origin;
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    EXPECT_EQ(Instance->ReachAngle1, 0.0f);
    ExpectNear(Instance->MeshBoneCoords[Bone(u"L_Foot")].Origin, Foot.Origin, 1e-3f);
}

TEST_F(SkeletalMeshInstanceTest, VerticalOffsetFollowsTheFeetWithinItsLimits)
{
    FTestPawnHooks Hooks;
    GPawnLimbHooks = &Hooks;
    APawn* Pawn = MakeOwner<APawn>();
    Pawn->msPosition.Location = FVector(0, 0, 100);
    USkeletalMeshInstance* Instance = InstanceOf(Pawn);
    for (int32_t I = 0; I < 2; ++I)
    {
        FLimbReach Foot;
        Foot.Reset();
        Foot.TargetPoint = FVector(1, 1, 1);
        Foot.GroundPoint = FVector(0, 0, 75); // 25 above the pawn's base
        Foot.ReachFlags = Reach_Active;
        Foot.Weight = Foot.WeightTarget = 1.0f;
        Instance->ReachRecords.AddItem(Foot);
    }
    Hooks.State.FootPlacement = true;
    Hooks.State.LeftFoot = 0;
    Hooks.State.RightFoot = 1;
    Hooks.State.CollisionHalfHeight = 50.0f;
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    EXPECT_EQ(Instance->DesiredVerticalOffset, 25.0f);
    EXPECT_EQ(Instance->VerticalOffset, 10.0f); // at most 10 from the previous offset
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    EXPECT_EQ(Instance->VerticalOffset, 10.0f);
    // The animation update moves the previous offset on.
    Instance->AdvanceAnimation(0.0f);
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    EXPECT_EQ(Instance->VerticalOffset, 20.0f);

    // Foot placement off: the offset is held to 30 and eases back by 20 a second.
    Hooks.State.FootPlacement = false;
    Instance->VerticalOffset = 45.0f;
    Instance->AdvanceAnimation(0.5f);
    EXPECT_EQ(Instance->VerticalOffset, 20.0f);
    EXPECT_EQ(Instance->DesiredVerticalOffset, 0.0f);
}

TEST_F(SkeletalMeshInstanceTest, ControllersTurnABone)
{
    USkeletalMeshInstance* Instance = InstanceOf(MakeOwner());
    const int32_t Head = Bone(u"Head");
    Instance->SetBoneRotationTarget(FName(u"Head"), BC_RotBlend, FRotator(0, 16384, 0), 0.0f, 0.0f);
    ASSERT_EQ(Instance->MeshControllers.Num(), 1);
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    // A quarter turn: the head's local X axis now lies across its old direction.
    EXPECT_NEAR(Instance->LocalCoords[Head].XAxis.X, 0.0f, 1e-3f);
    EXPECT_NEAR(Instance->LocalCoords[Head].XAxis.Length(), 1.0f, 1e-3f);
    Instance->ReleaseBoneController(FName(u"Head"), BC_RotActive, 0.2f);
    Instance->AdvanceAnimation(0.1f);
    EXPECT_EQ(Instance->MeshControllers.Num(), 1);
    Instance->AdvanceAnimation(0.15f);
    EXPECT_EQ(Instance->MeshControllers.Num(), 0);
    // Bones the mesh lacks get no controller.
    Instance->SetBoneAimPoint(FName(u"Tail"), BC_AimX, FVector(), 0.0f, 0.0f);
    EXPECT_EQ(Instance->MeshControllers.Num(), 0);
}
} // namespace

namespace
{
TEST_F(SkeletalMeshInstanceTest, LegacyNotifiesBecomeScriptNotifies)
{
    InstallSkeletalMeshHooks();
    Animation->AfterLoad();
    const FSequenceNotify& Converted = Animation->Data.Sequences[0].Notifies[1];
    ASSERT_NE(Converted.Notify, nullptr);
    EXPECT_TRUE(Converted.Notify->IsA(UAnimNotify_Script::StaticClass()));
    EXPECT_EQ(ScriptNotifyName(Converted.Notify), FName(u"FootDown"));
    EXPECT_TRUE(Converted.LegacyFunction.IsNone());
    // Other objects have no script notify name; an edit raises the revision.
    auto* Message = Make<UAnimNotify_Message>();
    EXPECT_TRUE(ScriptNotifyName(Message).IsNone());
    EXPECT_TRUE(ScriptNotifyName(nullptr).IsNone());
    Message->NotifyPropertyChanged(0, Message, 0, -1);
    EXPECT_EQ(Message->Revision, 1);
}
} // namespace

namespace
{
TEST_F(SkeletalMeshInstanceTest, AttachedActorsSitOnTheirBone)
{
    AActor* Owner = MakeOwner();
    Owner->msPosition.Location = FVector(5, 6, 7);
    USkeletalMeshInstance* Instance = InstanceOf(Owner);
    Mesh->Skeleton.AliasNames.AddItem(FName(u"WeaponSocket"));
    Mesh->Skeleton.AliasBones.AddItem(FName(u"R_Hand"));
    Mesh->Skeleton.AliasCoords.AddItem(FCoords(FVector(0, 0, 3), UnitX, UnitY, UnitZ));
    Mesh->Skeleton.RebuildTables();
    Instance->BoneRefresh();
    AActor* Held = Make<AActor>();
    Actors.push_back(Held);
    Held->AttachmentBone = FName(u"Head");
    ASSERT_TRUE(USkeletalMeshInstance::AttachmentCoords(Mesh, Owner, Held));
    FVector Head;
    ASSERT_TRUE(Instance->BoneLocation(Bone(u"Head"), Head, false));
    ExpectNear(Held->msPosition.Location, Head, 1e-3f);
    ExpectNear(Head, FVector(55, 6, 7), 1e-3f); // the reference pose: five 10-unit bones from the root

    // An alias places the actor at its bone composed with the alias offset.
    Held->AttachmentBone = FName(u"WeaponSocket");
    ASSERT_TRUE(USkeletalMeshInstance::AttachmentCoords(Mesh, Owner, Held));
    FVector Hand;
    Instance->BoneLocation(Bone(u"R_Hand"), Hand, false);
    EXPECT_GT((Held->msPosition.Location - Hand).Length(), 1.0f);
    EXPECT_EQ(Instance->BoneIndexByName(FName(u"WeaponSocket")), Bone(u"R_Hand"));

    // Unknown names leave the actor where it is.
    const FVector Before = Held->msPosition.Location;
    Held->AttachmentBone = FName(u"Tail");
    EXPECT_FALSE(USkeletalMeshInstance::AttachmentCoords(Mesh, Owner, Held));
    EXPECT_EQ(Held->msPosition.Location, Before);
}
} // namespace

namespace
{
TEST_F(SkeletalMeshInstanceTest, VertexPositionsComeFromTheFirstLevel)
{
    USkeletalMeshInstance* Instance = InstanceOf(MakeOwner());
    int32_t Count = 10;
    float Buffer[4 * 2000] = {};
    Instance->GetVertexPositions(nullptr, Buffer, 16, Count);
    EXPECT_EQ(Count, 0); // no levels yet

    Mesh->GenerateLodLevel(0, 1.0f, 1.0f, 4, false);
    ASSERT_EQ(Mesh->LodLevels.Num(), 1);
    Count = 2000;
    Instance->GetVertexPositions(Instance->GetActor(), Buffer, 16, Count);
    EXPECT_EQ(Count, Mesh->LodLevels[0].SkinVertexCount);
    ASSERT_GT(Count, 0);
    // The reference pose leaves every point where the skin has it.
    for (int32_t I = 0; I < Count; ++I)
    {
        const FVector P(Buffer[I * 4], Buffer[I * 4 + 1], Buffer[I * 4 + 2]);
        bool Found = false;
        for (const FVector& Point : Mesh->SkinPoints)
            Found = Found || (P - Point).SizeSquared() < 1e-4f;
        EXPECT_TRUE(Found) << I;
        EXPECT_EQ(Buffer[I * 4 + 3], 0.0f); // the stride's gap is untouched
    }
    // The skinning source uses the saved pose.
    Instance->SavePreviousPose();
    TArray<FSkinnedVertex> Skinned;
    Instance->SkinVertices(Skinned);
    EXPECT_EQ(Skinned.Num(), Count);
    EXPECT_EQ(Instance->SkinVertexCount(), Count);
}
} // namespace

namespace
{
TEST_F(SkeletalMeshInstanceTest, InMemoryCopiesCarryTheControllersAndPose)
{
    USkeletalMeshInstance* Instance = InstanceOf(MakeOwner());
    Instance->SetBoneRotationTarget(FName(u"Head"), BC_RotBlend, FRotator(0, 4096, 0), 0.0f, 0.0f);
    Instance->BoneRefresh();
    Instance->LodIndex = 1;
    TArray<uint8_t> Package;
    {
        FTableWriter Writer(Package, Table, 275);
        Instance->SerializeContents(Writer);
    }
    TArray<uint8_t> Memory;
    {
        FTableWriter Writer(Memory, Table, 275);
        Writer.Persistent = 0;
        Instance->SerializeContents(Writer);
    }
    EXPECT_GT(Memory.Num(), Package.Num());
    auto* Copy = Make<USkeletalMeshInstance>();
    FTableReader Reader(Memory, Table, 275);
    Reader.Persistent = 0;
    Copy->SerializeContents(Reader);
    ASSERT_EQ(Reader.Error, 0);
    ASSERT_EQ(Copy->MeshControllers.Num(), 1);
    EXPECT_EQ(Copy->MeshControllers[0].BoneName, FName(u"Head"));
    EXPECT_EQ(Copy->LodIndex, 1);
    ASSERT_EQ(Copy->MeshBoneCoords.Num(), Instance->MeshBoneCoords.Num());
    EXPECT_EQ(Copy->MeshBoneCoords[5], Instance->MeshBoneCoords[5]);
}
} // namespace

namespace
{
TEST_F(SkeletalMeshInstanceTest, WorldControllersMoveBonesUnlessTheirBodyLocksThem)
{
    USkeletalMeshInstance* Instance = InstanceOf(MakeOwner());
    const int32_t Hand = Bone(u"R_Hand");
    Instance->BoneRefresh();
    const FVector Before = Instance->MeshBoneCoords[Hand].Origin;
    // An offset of 4 units up, in world space, at full weight.
    Instance->SetBoneTranslation(FName(u"R_Hand"), BC_WorldList, FVector(0, 0, 4), 0.0f, 0.0f);
    ASSERT_EQ(Instance->WorldControllers.Num(), 1);
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    ExpectNear(Instance->MeshBoneCoords[Hand].Origin, Before + FVector(0, 0, 4), 1e-3f);

    // A body that limits every linear axis to 1 unit keeps 1 of the 4.
    FBoneBody Body;
    Body.Bone = FName(u"R_Hand");
    Body.Body.BodyBytes[2] = Body.Body.BodyBytes[3] = Body.Body.BodyBytes[4] = 1;
    Body.Body.BodyQuats[0][0] = 1.0f;
    Mesh->BoneBodies.AddItem(Body);
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    ExpectNear(Instance->MeshBoneCoords[Hand].Origin, Before + FVector(0, 0, 1), 1e-3f);
    // Locked on all three: the bone does not move.
    Mesh->BoneBodies[0].Body.BodyBytes[2] = Mesh->BoneBodies[0].Body.BodyBytes[3] =
        Mesh->BoneBodies[0].Body.BodyBytes[4] = 2;
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    ExpectNear(Instance->MeshBoneCoords[Hand].Origin, Before, 1e-3f);
    EXPECT_EQ(Instance->WorldControllers.Num(), 1);
}
} // namespace

namespace
{
// A view looking down +X: a point's depth (W through the view) is its X.
class FDepthView : public FSceneNodeBase
{
public:
    FDepthView() : FSceneNodeBase(nullptr, nullptr)
    {
        WorldToScreen.M[0][3] = 1.0f;
        WorldToScreen.M[3][3] = 0.0f;
    }
    void Render(FRenderInterface*) override {}
};

class SkeletalInstanceDrawTest : public SkeletalMeshInstanceTest
{
protected:
    void SetUp() override
    {
        SkeletalMeshInstanceTest::SetUp();
        SavedRenderFrame = GPreviousEngineFrameCounter;
        GPreviousEngineFrameCounter = GEngineFrameCounter;
        Mesh->AfterLoad(); // levels of threshold 1.0, 0.5, 0.3 and 0.17
        Mesh->LodDistanceFactor = 1.0f;
        Mesh->ScaledRadius = 10.0f;
        Opaque = static_cast<UMaterial*>(MakeMaterialObject());
        Mesh->Materials[0] = Opaque;
        Mesh->Materials[1] = Opaque;
        RI.BeginRecording(nullptr, 0, 0);
    }
    void TearDown() override
    {
        FVertexPool::Reset();
        GPreviousEngineFrameCounter = SavedRenderFrame;
        SkeletalMeshInstanceTest::TearDown();
    }
    // An owner with its pose computed and saved for drawing.
    USkeletalMeshInstance* PosedInstance(AActor*& Owner)
    {
        Owner = MakeOwner();
        USkeletalMeshInstance* Instance = InstanceOf(Owner);
        FCoords Root;
        Instance->BoneCoordsMeshSpace(0, Root, true);
        Instance->SavePreviousPose();
        return Instance;
    }
    // Puts the owner where the mesh's size on screen is Size.
    void PlaceForScreenSize(AActor* Owner, float Size)
    {
        FSkeletalLodInputs In;
        In.CentreDepth = 1.0f;
        Owner->msPosition.Location = FVector(SkeletalScreenSize(*Mesh, In) / Size, 0, 0);
    }
    void Draw(USkeletalMeshInstance* Instance, bool OverlaysOnly = false)
    {
        RI.BeginRecording(nullptr, 0, 0);
        if (OverlaysOnly)
            Instance->Render(&Call, &Scene, &View, &RI, &Settings);
        else
            Instance->PrepareFrame(&Call, &Scene, &View, &RI, &Settings);
    }

    FRecordingRenderInterface RI;
    FDepthView View;
    FMeshDrawCall Call;
    FMeshDrawScene Scene;
    FMeshDrawSettings Settings;
    UMaterial* Opaque = nullptr;
    uint64_t SavedRenderFrame = 0;
};

TEST_F(SkeletalInstanceDrawTest, APosedInstanceDrawsTheLevelItsScreenSizeChooses)
{
    AActor* Owner = nullptr;
    USkeletalMeshInstance* Instance = PosedInstance(Owner);
    struct
    {
        float ScreenSize;
        int32_t Level;
    } const Cases[] = {{2.0f, 0}, {0.7f, 1}, {0.05f, 2}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Level);
        // Each case is a new render frame of the saved pose.
        Instance->PrevPoseStamp = ++GPreviousEngineFrameCounter;
        PlaceForScreenSize(Owner, Case.ScreenSize);
        Draw(Instance);
        ASSERT_EQ(Instance->LodIndex, Case.Level);
        const FSkeletalLodModel& Level = Mesh->LodLevels[Case.Level];
        const TArray<FRecordedDraw>& Draws = RI.GetDraws();
        ASSERT_EQ(Draws.Num(), Level.Sections.Num());
        // The pooled stream was skinned from the saved pose: the reference
        // pose, every wedge at its point, placed at the owner.
        const FRecordedDraw& First = Draws[0];
        ASSERT_EQ(First.Stride, 48);
        ASSERT_GE(First.Vertices.Num(), Level.SkinVertexCount * 48);
        const auto* Skinned = reinterpret_cast<const FSkinnedVertex*>(First.Vertices.GetData());
        for (int32_t W : {0, Level.SkinVertexCount - 1})
        {
            const FVector& Point = Level.Points[Level.Wedges[W].PointIndex];
            ExpectNear(Skinned[W].Position, Point, 0.01f);
        }
        EXPECT_EQ(First.Material, Opaque);
        EXPECT_NEAR(First.Transforms[TK_LocalToWorld].M[3][0], Owner->msPosition.Location.X, 0.01f);
    }

    // The choice is made once per render frame.
    PlaceForScreenSize(Owner, 2.0f);
    Draw(Instance);
    EXPECT_EQ(Instance->LodIndex, 2);

    // The local player's pawn in a close-up state is drawn at full detail by
    // PrepareFrame; Render keeps the choice by size.
    Settings.LocalPawn = Owner;
    Settings.LocalControllerState = FName(u"SpyWalkHacking");
    PlaceForScreenSize(Owner, 0.05f);
    Instance->PrevPoseStamp = ++GPreviousEngineFrameCounter;
    Draw(Instance);
    EXPECT_EQ(Instance->LodIndex, 0);
    Instance->PrevPoseStamp = ++GPreviousEngineFrameCounter;
    Draw(Instance, true);
    EXPECT_EQ(Instance->LodIndex, 2);
}

TEST_F(SkeletalInstanceDrawTest, AStaleOrUnsavedPoseIsNotDrawn)
{
    AActor* Owner = nullptr;
    USkeletalMeshInstance* Instance = PosedInstance(Owner);
    PlaceForScreenSize(Owner, 2.0f);
    // Saved one render frame ago: still drawn.
    GPreviousEngineFrameCounter = Instance->PrevPoseStamp + 1;
    Draw(Instance);
    EXPECT_GT(RI.GetDraws().Num(), 0);
    // Two frames ago: nothing at all, not even state.
    GPreviousEngineFrameCounter = Instance->PrevPoseStamp + 2;
    Draw(Instance);
    EXPECT_EQ(RI.GetCalls().Num(), 0);
    Draw(Instance, true);
    EXPECT_EQ(RI.GetCalls().Num(), 0);

    // A pose never saved has nothing to skin.
    GPreviousEngineFrameCounter = GEngineFrameCounter;
    USkeletalMeshInstance* Fresh = InstanceOf(MakeOwner());
    Draw(Fresh);
    EXPECT_EQ(RI.GetCalls().Num(), 0);
    // Nor is anything drawn without a call or a render interface.
    Instance->PrevPoseStamp = GPreviousEngineFrameCounter;
    Instance->PrepareFrame(nullptr, &Scene, &View, &RI, &Settings);
    Instance->PrepareFrame(&Call, &Scene, &View, nullptr, &Settings);
    EXPECT_EQ(RI.GetCalls().Num(), 0);
}

TEST_F(SkeletalInstanceDrawTest, OverlaysSkinsAndLightingFollowTheCall)
{
    AActor* Owner = nullptr;
    USkeletalMeshInstance* Instance = PosedInstance(Owner);
    PlaceForScreenSize(Owner, 2.0f);
    const int32_t Sections = Mesh->LodLevels[0].Sections.Num();
    UMaterial* Skin = static_cast<UMaterial*>(MakeMaterialObject());
    UMaterial* Overlay = static_cast<UMaterial*>(MakeMaterialObject());
    UMaterial* Extra = static_cast<UMaterial*>(MakeMaterialObject());
    Owner->msVisual.Skins.AddItem(Skin); // the owner's skin replaces slot 0
    UMaterial* Owned[1] = {Overlay};
    UMaterial* Extras[1] = {Extra};
    Call.OwnerOverlays = Owned;
    Call.ExtraMaterials = Extras;

    // The sections, then each overlay over every section.
    Draw(Instance);
    ASSERT_EQ(RI.GetDraws().Num(), 3 * Sections);
    std::vector<UMaterial*> Drawn;
    for (const FRecordedDraw& D : RI.GetDraws())
        Drawn.push_back(D.Material);
    EXPECT_EQ(std::count(Drawn.begin(), Drawn.end(), Overlay), Sections);
    EXPECT_EQ(std::count(Drawn.begin(), Drawn.end(), Extra), Sections);
    EXPECT_EQ(Drawn.front() == Skin || Drawn.front() == Opaque, true);
    EXPECT_GT(std::count(Drawn.begin(), Drawn.end(), Skin), 0);

    // Render: only the overlays.
    Draw(Instance, true);
    EXPECT_EQ(RI.GetDraws().Num(), 2 * Sections);
    // A scene without overlays, or a pass that draws none, draws the sections alone.
    Scene.OverlaysDisabled = true;
    Draw(Instance);
    EXPECT_EQ(RI.GetDraws().Num(), Sections);
    Scene.OverlaysDisabled = false;
    Call.PassKind = MeshPass_Translucent;
    Draw(Instance);
    EXPECT_EQ(RI.GetDraws().Num(), Sections);

    // A lighting pass keeps its own lights; an unlit owner switches lighting off.
    Call.LightingPass = true;
    Draw(Instance);
    EXPECT_EQ(RI.CountCalls(u"SetLightingMode"), 0);
    Owner->msDisplay.DisplayFlags |= DF_Unlit;
    Draw(Instance);
    EXPECT_EQ(RI.CountCalls(u"SetLightingMode"), 1);
}

TEST_F(SkeletalInstanceDrawTest, DrawBoundsComeThroughTheOwnersInstance)
{
    AActor* Owner = MakeOwner();
    Owner->msCollision.CollisionRadius = 500.0f;
    Owner->msCollision.CollisionHeight = 500.0f;
    Mesh->BoundingBox = FBox(FVector(-1, -2, -3), FVector(4, 5, 6));
    Mesh->BoundingSphere = FSphere(FVector(1, 1, 1), 7.0f);
    EXPECT_EQ(Owner->msVisual.MeshInstance, nullptr);
    // Not the owner's collision cylinder: the instance's render bounds.
    const FBox Box = Mesh->GetRenderBoundingBox(Owner);
    EXPECT_EQ(Box.Min, Mesh->BoundingBox.Min);
    EXPECT_EQ(Box.Max, Mesh->BoundingBox.Max);
    ASSERT_NE(Owner->msVisual.MeshInstance, nullptr);
    EXPECT_EQ(Mesh->GetRenderBoundingSphere(Owner).W, 7.0f);
    EXPECT_EQ(Mesh->GetDrawSphere(nullptr).W, 7.0f); // the shared instance

    // UpdateBounds rebuilds the mesh's bounds from its skin.
    Mesh->BoundingBox = FBox(FVector(0, 0, 0), FVector(0, 0, 0));
    InstanceOf(Owner)->UpdateBounds();
    for (const FVector& Point : Mesh->SkinPoints)
        EXPECT_TRUE(Point.X >= Mesh->BoundingBox.Min.X && Point.X <= Mesh->BoundingBox.Max.X &&
                    Point.Z >= Mesh->BoundingBox.Min.Z && Point.Z <= Mesh->BoundingBox.Max.Z);
}
} // namespace

void NoteBoneUpdate(AActor* Owner)
{
    auto* Instance = static_cast<USkeletalMeshInstance*>(Owner->msVisual.MeshInstance);
    FBoneUpdateNotes& Notes = BoneUpdateNotes();
    ++Notes.Calls;
    auto* Mesh = static_cast<USkeletalMesh*>(Owner->msVisual.Mesh);
    Notes.HeadAtCall = Instance->MeshBoneCoords[Mesh->Skeleton.FindBone(FName(u"Head"))];
}

// The owner hears of the composed bones once per pose: a pawn after its
// legs, before its spine and head; any other actor after the whole skeleton.
TEST_F(SkeletalMeshInstanceTest, TheOwnerHearsOfTheComposedBonesOncePerPoseBeforeFootPlacement)
{
    RegisterNativeClass<ABoneWatcher>(FName(u"MeshTests"), 0, UObject::StaticClass());
    RegisterNativeClass<ABoneWatcherPawn>(FName(u"MeshTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    const int32_t Head = Bone(u"Head");
    for (const bool Pawn : {false, true})
    {
        SCOPED_TRACE(Pawn ? "pawn" : "actor");
        BoneUpdateNotes() = FBoneUpdateNotes();
        AActor* Owner = Pawn ? static_cast<AActor*>(MakeOwner<ABoneWatcherPawn>()) : MakeOwner<ABoneWatcher>();
        USkeletalMeshInstance* Instance = InstanceOf(Owner);
        Instance->RootNode->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
        Instance->RootNode->GetChannel(0)->SetPosition(0.5f);
        FCoords Final;
        Instance->BoneCoordsMeshSpace(Head, Final, true);
        EXPECT_EQ(BoneUpdateNotes().Calls, 1);
        // The head is composed before the call for a whole skeleton, after it for a pawn.
        EXPECT_EQ(BoneUpdateNotes().HeadAtCall == Final, !Pawn);
        Instance->BoneCoordsMeshSpace(Head, Final, true); // the same frame: no new pose
        EXPECT_EQ(BoneUpdateNotes().Calls, 1);
    }
}

namespace
{
// A world-list rotation target (mode 0x4) is a world rotation: whatever way
// the owner faces and however the mesh is turned in its own frame, the bone
// ends facing the target in the world.
TEST_F(SkeletalMeshInstanceTest, WorldRotationTargetsFaceTheWorldRotation)
{
    struct FCase
    {
        FRotator Owner;
        FRotator MeshTurn;
        FRotator Target;
    };
    const FCase Cases[] = {
        {FRotator(0, 0, 0), FRotator(0, 0, 0), FRotator(1420, 8000, 16384)},
        {FRotator(0, 16384, 0), FRotator(0, 0, 0), FRotator(1420, 16384, 16384)},
        {FRotator(0, 0, 0), FRotator(0, -16384, 0), FRotator(0, 0, 0)},
        {FRotator(0, 30000, 0), FRotator(0, -16384, 0), FRotator(-2000, 30000, 16384)},
        {FRotator(500, 12000, 0), FRotator(0, -16384, 0), FRotator(3000, 40000, 16384)},
    };
    const int32_t Hand = Bone(u"R_Hand");
    for (const FCase& Case : Cases)
    {
        Mesh->RotationOrigin = Case.MeshTurn;
        AActor* Owner = MakeOwner();
        Owner->msPosition.Rotation = Case.Owner;
        Owner->msPosition.Location = FVector(100, -40, 25);
        USkeletalMeshInstance* Instance = InstanceOf(Owner);
        Instance->SetBoneRotationTarget(FName(u"R_Hand"), BC_WorldList | BC_RotActive | BC_RotBlend, Case.Target,
                                        0.0f, 0.0f);
        ++GEngineFrameCounter;
        const FCoords World = UnitCoords.RotatedBy(Instance->BoneRotation(Hand));
        const FCoords Expected = UnitCoords.RotatedBy(Case.Target);
        SCOPED_TRACE(testing::Message() << "owner yaw " << Case.Owner.Yaw << ", mesh yaw " << Case.MeshTurn.Yaw
                                        << ", target yaw " << Case.Target.Yaw);
        ExpectNear(World.XAxis, Expected.XAxis, 2e-3f);
        ExpectNear(World.YAxis, Expected.YAxis, 2e-3f);
        ExpectNear(World.ZAxis, Expected.ZAxis, 2e-3f);
    }
    Mesh->RotationOrigin = FRotator();
}
} // namespace
namespace
{
// An actor attached at an alias hangs from the alias's bone turned by the
// alias's turn: a turn of (0, 1420, -16384) takes back the grip's roll and
// raised pitch, so a gun held at such an alias faces the view whichever way
// the owner faces.
TEST_F(SkeletalMeshInstanceTest, AnAttachmentAtAnAliasTakesTheAliasTurn)
{
    FSkeleton& Skeleton = Mesh->Skeleton;
    Skeleton.AliasNames.AddItem(FName(u"R_Hand"));
    Skeleton.AliasBones.AddItem(FName(u"R_Hand"));
    Skeleton.AliasCoords.AddItem(UnitCoords.RotatedBy(FRotator(0, 1420, -16384)));
    Skeleton.RebuildTables();
    const FRotator Views[] = {FRotator(0, 0, 0), FRotator(2000, 12000, 0), FRotator(-3000, 40000, 0)};
    for (const FRotator& View : Views)
    {
        AActor* Owner = MakeOwner();
        Owner->msPosition.Rotation = FRotator(0, View.Yaw - 5000, 0);
        AActor* Gun = MakeOwner();
        Gun->AttachmentBone = FName(u"R_Hand");
        USkeletalMeshInstance* Instance = InstanceOf(Owner);
        Instance->SetBoneRotationTarget(FName(u"R_Hand"), BC_WorldList | BC_RotActive | BC_RotBlend,
                                        FRotator(View.Pitch + 1420, View.Yaw, 16384), 0.0f, 0.0f);
        ++GEngineFrameCounter;
        Instance->BoneRefresh();
        ASSERT_TRUE(USkeletalMeshInstance::AttachmentCoords(Mesh, Owner, Gun));
        const FCoords Held = UnitCoords.RotatedBy(Gun->msPosition.Rotation);
        const FCoords Expected = UnitCoords.RotatedBy(View);
        SCOPED_TRACE(testing::Message() << "view pitch " << View.Pitch << ", yaw " << View.Yaw);
        ExpectNear(Held.XAxis, Expected.XAxis, 2e-3f);
        ExpectNear(Held.ZAxis, Expected.ZAxis, 2e-3f);
    }
    Skeleton.AliasNames.Empty();
    Skeleton.AliasBones.Empty();
    Skeleton.AliasCoords.Empty();
    Skeleton.RebuildTables();
}
} // namespace
