// The movement animation tree of a pawn with a skeletal mesh: installing the
// four sets for either side, the top nodes' blends, the natural speeds, and
// the mesh-side steps of the movement code (channel fades, the root query of
// root motion, look releases, foot controllers).

#include "MeshPawnFixture.h"

#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/Falling.h"

#include <cmath>

namespace
{
class MoveAnimSetTest : public MeshPawnTest
{
protected:
    // The natural speed of a sequence of the test animation.
    float Natural(const char16_t* Name)
    {
        for (int32_t I = 0; I < Animation->Data.Sequences.Num(); ++I)
            if (Animation->Data.Sequences[I].Name == N(Name))
            {
                FVector Motion;
                TrackTotalMotion(Animation->Data.MotionChunks[I], nullptr, Motion);
                return std::sqrt(Motion.X * Motion.X + Motion.Y * Motion.Y); // one second each
            }
        return -1.0f;
    }
};

TEST_F(MoveAnimSetTest, EachSideGetsItsSetWithItsCameraLookAndUpperChannels)
{
    struct
    {
        bool bSpy;
        EMoveAnimSet Asked;
        int32_t Served; // the set whose thresholds arrive
        uint8_t Camera;
        uint32_t Look;
        const char16_t* Channel2; // what mesh channel 2 plays (null: the mercenary's upper node)
        int32_t Channel2Silent;   // -1: the walking mix's to weigh
    } Cases[] = {
        {true, MAS_StandWeapon, 3, 2, IK_LookAnim, u"Weapon2", 0},
        {true, MAS_CrouchWeapon, 2, 3, IK_LookAnim, u"Weapon2", 0},
        {true, MAS_Stand, 1, 0, IK_HeadLook, u"SpyUpper", 0},
        {true, MAS_Crouch, 0, 1, IK_HeadLook, u"SpyUpper", 0},
        {false, MAS_StandWeapon, 1, 0, IK_LookAnim, nullptr, -1},
        {false, MAS_Stand, 1, 0, IK_LookAnim, nullptr, -1},
        {false, MAS_CrouchWeapon, 0, 1, IK_LookAnim, nullptr, 1},
    };
    float Y = -400.0f;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "spy " << Case.bSpy << " set " << int32_t(Case.Asked));
        APawn* Pawn = MeshPawn(Case.bSpy, Y += 60.0f);
        Pawn->IKType = IK_FootAndAim | IK_HeadLook | IK_ViewLook | IK_LookAnim;
        Pawn->PawnFlags |= PawnFlag_Rolling;
        InstallMoveAnimSet(Pawn, Case.Asked, false, false);
        FAnimChannels* Mesh = Channels(Pawn);
        EXPECT_EQ(Pawn->CameraMode, Case.Camera);
        EXPECT_EQ(Pawn->IKType, IK_FootAndAim | Case.Look);
        EXPECT_EQ(Pawn->CurrentSpeedThresholds[0], 100.0f + float(Case.Served));
        EXPECT_EQ(Pawn->CurrentSpeedThresholds[1], 300.0f + float(Case.Served));
        EXPECT_EQ(Pawn->PawnFlags & PawnFlag_Rolling, 0u);
        EXPECT_EQ(Pawn->MoveBlendTime, 0.25f);
        EXPECT_EQ(Mesh->GetChannel(0), Pawn->BaseAnimNode);
        EXPECT_EQ(Mesh->GetChannel(4), Pawn->UpperAnimNode);
        for (int32_t Layer = 0; Layer < 5; ++Layer)
            EXPECT_EQ(Pawn->UpperAnimNode->GetChannel(Layer), Pawn->LayerAnimNodes[Layer]);
        EXPECT_EQ(Playing(Pawn->BaseAnimNode, 0), N(u"Base"));
        EXPECT_EQ(Playing(Pawn->LayerAnimNodes[2], 0), N(u"Walk"));
        if (Case.Channel2)
        {
            EXPECT_EQ(Playing(Mesh, 2), N(Case.Channel2));
        }
        else
        {
            EXPECT_EQ(Mesh->GetChannel(2), Pawn->MercUpperAnimNode);
            EXPECT_EQ(Playing(Pawn->MercUpperAnimNode, 0), N(u"MercUpper"));
            EXPECT_EQ(WeightOf(Pawn->MercUpperAnimNode, 1), 0.0f);
        }
        if (Case.Channel2Silent >= 0)
        {
            EXPECT_EQ(WeightOf(Mesh, 2) == 0.0f, Case.Channel2Silent == 1);
        }
        // A spy's standing set puts the stand node under the first layer.
        const bool bStandNode = Case.bSpy && Case.Served == 1;
        EXPECT_EQ(Pawn->LayerAnimNodes[0]->GetChannel(1) == Pawn->SpyStandAnimNode, bStandNode);
        if (bStandNode)
        {
            EXPECT_EQ(Playing(Pawn->SpyStandAnimNode, 0), N(u"Run"));
            EXPECT_EQ(Playing(Pawn->SpyStandAnimNode, 1), N(u"Crawl"));
            EXPECT_EQ(WeightOf(Pawn->SpyStandAnimNode, 1), 1.0f);
        }
    }
}

TEST_F(MoveAnimSetTest, WithoutTheTopBlendOnlyTheFirstSubChannelsKeepWeight)
{
    APawn* Pawn = MeshPawn(false, 0);
    InstallMoveAnimSet(Pawn, MAS_Crouch, false, false);
    FAnimChannels* Mesh = Channels(Pawn);
    FAnimChannel* FirstBase = Pawn->BaseAnimNode->GetChannel(0);

    // Again with the set already in: the nodes stay on channels 0 and 4 as
    // they are (no transition), the sequences are played afresh.
    InstallMoveAnimSet(Pawn, MAS_Crouch, true, false);
    EXPECT_EQ(Mesh->GetChannel(0), Pawn->BaseAnimNode);
    EXPECT_EQ(Mesh->GetChannel(4), Pawn->UpperAnimNode);
    EXPECT_NE(Pawn->BaseAnimNode->GetChannel(0), FirstBase);
    for (int32_t Sub = 0; Sub < 5; ++Sub)
        EXPECT_EQ(WeightOf(Pawn->BaseAnimNode, Sub) > 0.0f || Pawn->BaseAnimNode->GetChannel(Sub)->TargetWeight > 0.0f,
                  Sub == 0)
            << "base sub-channel " << Sub;
    for (int32_t Layer = 0; Layer < 5; ++Layer)
    {
        FAnimChannel* Second = Pawn->LayerAnimNodes[Layer]->GetChannel(1);
        EXPECT_EQ(Second->Weight, 0.0f) << "layer " << Layer;
        EXPECT_EQ(Second->TargetWeight, 0.0f) << "layer " << Layer;
        EXPECT_GT(Pawn->LayerAnimNodes[Layer]->GetChannel(0)->TargetWeight, 0.0f) << "layer " << Layer;
    }
}

TEST_F(MoveAnimSetTest, TheUpperNodeBlendsInOnlyOverAChannelWithWeight)
{
    APawn* Pawn = MeshPawn(true, 0);
    FAnimChannels* Mesh = Channels(Pawn);
    // Channel 4 plays something silent: the node goes in at once, blend or not.
    Mesh->PlayOnChannel(4, N(u"Upper"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    FAnimChannels::SilenceChannel(Mesh, 4);
    Mesh->PlayOnChannel(0, N(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    InstallMoveAnimSet(Pawn, MAS_Crouch, true, true);
    EXPECT_EQ(Mesh->GetChannel(4), Pawn->UpperAnimNode);
    // Channel 0 had weight: the base node fades in over what played there.
    ASSERT_EQ(Mesh->GetChannel(0)->Kind, ACK_Blend);
    EXPECT_TRUE(FAnimChannels::ChannelHolds(Mesh, 0, Pawn->BaseAnimNode));

    // The same over a channel 4 with weight blends the node in; a second
    // call while it fades in leaves that blend alone.
    Pawn = MeshPawn(true, 60);
    Mesh = Channels(Pawn);
    Mesh->PlayOnChannel(4, N(u"Upper"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    InstallMoveAnimSet(Pawn, MAS_Crouch, true, true);
    FAnimChannel* Blend = Mesh->GetChannel(4);
    ASSERT_EQ(Blend->Kind, ACK_Blend);
    InstallMoveAnimSet(Pawn, MAS_Stand, true, true);
    EXPECT_EQ(Mesh->GetChannel(4), Blend);
}

TEST_F(MoveAnimSetTest, NaturalSpeedsComeFromTheLayerSequencesRootMotion)
{
    APawn* Spy = MeshPawn(true, 0);
    InstallMoveAnimSet(Spy, MAS_Stand, false, true);
    EXPECT_NEAR(Spy->AnimNaturalSpeeds[0], Natural(u"Walk"), 0.5f);
    EXPECT_NEAR(Spy->AnimNaturalSpeeds[2], Natural(u"Run"), 0.5f);
    EXPECT_NEAR(Spy->AnimNaturalSpeeds[1], Natural(u"Crawl"), 0.5f);
    EXPECT_GT(Natural(u"Run"), 200.0f);

    APawn* Merc = MeshPawn(false, 60);
    InstallMoveAnimSet(Merc, MAS_Stand, false, true);
    EXPECT_NEAR(Merc->AnimNaturalSpeeds[0], Natural(u"Walk"), 0.5f);
    EXPECT_NEAR(Merc->AnimNaturalSpeeds[1], Natural(u"Crawl"), 0.5f);

    // A layer without a sequence measures the stand-in motion (500, 500) over one second.
    Merc->MoveAnimSets[MAS_Crouch].LayerAnims[0][0] = N(u"NoSuchSequence");
    Merc->LayerAnimNodes[0]->Clear();
    InstallMoveAnimSet(Merc, MAS_Crouch, false, true);
    EXPECT_NEAR(Merc->AnimNaturalSpeeds[0], 500.0f * std::sqrt(2.0f), 0.01f);
}

TEST_F(MoveAnimSetTest, APawnWithoutSkeletalMeshOnlyChangesItsFlags)
{
    APawn* Pawn = SpawnPawn(true, -1500, 0);
    auto* Attacker = SpawnPawn(false, -1500, 100);
    Pawn->Controller->LastAttacker = Attacker;
    Pawn->PawnFlags |= PawnFlag_Rolling;
    Pawn->IKType = IK_LookAnim;
    Pawn->CameraMode = 7;
    MakeMoveAnimNodes(Pawn);
    InstallMoveAnimSet(Pawn, MAS_StandWeapon, true, true);
    EXPECT_EQ(Pawn->Controller->LastAttacker, nullptr);
    EXPECT_EQ(Pawn->PawnFlags & PawnFlag_Rolling, 0u);
    EXPECT_NE(Pawn->MoveFlags & MoveFlag_MayFallOffEdges, 0u);
    EXPECT_EQ(Pawn->MoveBlendTime, 0.25f);
    EXPECT_EQ(Pawn->BaseAnimNode, nullptr);
    EXPECT_EQ(Pawn->IKType, IK_LookAnim);
    EXPECT_EQ(Pawn->CameraMode, 7);
}

TEST_F(MoveAnimSetTest, ArmedCameraModesFallBackForARemotePlayersPawn)
{
    APawn* Pawn = SpawnPawn(true, -1500, 0);
    const uint8_t Asked[] = {2, 3, 6, 7, 9};
    const uint8_t Local[] = {2, 3, 6, 7, 9};
    const uint8_t Remote[] = {0, 1, 5, 4, 9};
    for (int32_t I = 0; I < 5; ++I)
    {
        Pawn->Controller->msNetwork.RemoteRole = ROLE_None;
        SetPawnCameraMode(Pawn, Asked[I], false);
        EXPECT_EQ(Pawn->CameraMode, Local[I]);
        Pawn->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        SetPawnCameraMode(Pawn, Asked[I], false);
        EXPECT_EQ(Pawn->CameraMode, Remote[I]);
    }
}

TEST_F(MoveAnimSetTest, LeavingTheGroundFadesTheMovementChannels)
{
    APawn* Pawn = MeshPawn(true, 0);
    FAnimChannels* Mesh = Channels(Pawn);
    for (int32_t Channel = 1; Channel <= 8; ++Channel)
        Mesh->PlayOnChannel(Channel, N(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Pawn->MoveBlendTime = 0.25f;
    PawnInTheAirBeginState(Pawn);
    for (int32_t Channel = 1; Channel <= 7; ++Channel)
    {
        FAnimChannel* C = Mesh->GetChannel(Channel);
        EXPECT_EQ(C->TargetWeight, 0.0f) << Channel;
        EXPECT_EQ(C->BlendTimeLeft, 0.25f) << Channel;
        EXPECT_NE(C->Flags & ACF_ActivateOnBlendEnd, 0u) << Channel;
    }
    EXPECT_EQ(Mesh->GetChannel(8)->BlendTimeLeft, 0.0f);
    EXPECT_EQ(Mesh->GetChannel(8)->Weight, 1.0f);

    // Without a blend time they go silent at once.
    Mesh->GetChannel(3)->Weight = 1.0f;
    Pawn->MoveBlendTime = 0.0f;
    PawnInTheAirBeginState(Pawn);
    EXPECT_EQ(Mesh->GetChannel(3)->Weight, 0.0f);
}

TEST_F(MoveAnimSetTest, AChangeOfModeFadesAOneShotOnChannel10UnlessItHolds)
{
    APawn* Pawn = MeshPawn(true, 0);
    FAnimChannels* Mesh = Channels(Pawn);
    struct
    {
        int32_t Flags;
        float Position;
        uint8_t NewMode;
        bool bFades;
    } Cases[] = {
        {0, 0.3f, PawnPhysics::Falling, true},
        {PLAY_HoldAtEnd, 0.3f, PawnPhysics::Falling, false},
        {0, 0.0f, PawnPhysics::Falling, false},
        {0, 0.3f, PawnPhysics::Walking, false}, // no change of mode
    };
    for (const auto& Case : Cases)
    {
        Pawn->msPhysics.Physics = PawnPhysics::Walking;
        Mesh->PlayOnChannel(10, N(u"Upper"), Case.Flags, 0.0f, 1.0f, 0.0f, FName());
        Mesh->GetChannel(10)->SetPosition(Case.Position);
        FAnimChannels::SetChannelWeightNow(10, Mesh, 1.0f);
        SetPawnPhysics(Pawn, Case.NewMode, nullptr, nullptr);
        FAnimChannel* C = Mesh->GetChannel(10);
        EXPECT_EQ(C->BlendTimeLeft, Case.bFades ? 0.05f : 0.0f) << Case.Flags << " " << Case.Position;
        EXPECT_EQ(C->TargetWeight, Case.bFades ? 0.0f : 1.0f);
        EXPECT_EQ(C->Weight, 1.0f);
    }
}

TEST_F(MoveAnimSetTest, RootMotionFromTheAnimationRootStartsWhereTheRootIs)
{
    APawn* Pawn = MeshPawn(true, 0);
    FAnimChannels* Mesh = Channels(Pawn);
    Mesh->PlayOnChannel(0, N(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    Mesh->GetChannel(0)->SetPosition(0.5f);
    Pawn->msPosition.Rotation = FRotator(0, 16384, 0); // facing +Y
    Pawn->RootMotionOffset = FVector(1, 2, 3);
    Pawn->RootMotionYawOffset = 77;

    // Without the flag the start offset is left alone.
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
    EXPECT_EQ(Pawn->RootMotionYawOffset, 77);

    // Entering again from root motion would end the first one and clear the
    // offset and the flag: enter from walking.
    Pawn->msPhysics.Physics = PawnPhysics::Walking;
    Pawn->PawnFlags |= PawnFlag_RootMotionFromAnimRoot;
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
    FVector Root;
    FQuat Turn;
    ASSERT_TRUE(Mesh->GetChannel(0)->QueryRoot(Root, Turn));
    // The root lies about 70 units along the animation's X; taken into the
    // frame of a pawn turned a quarter, it is stored as (y, -x, z) plus the offset.
    EXPECT_GT(Root.X, 60.0f);
    EXPECT_NEAR(Pawn->RootMotionStartOffset.X, Root.X + 1.0f, 0.01f);
    EXPECT_NEAR(Pawn->RootMotionStartOffset.Y, 2.0f, 0.01f);
    EXPECT_NEAR(Pawn->RootMotionStartOffset.Z, Root.Z + 3.0f, 0.01f);
    EXPECT_EQ(Pawn->RootMotionYawOffset, 0); // the test root does not turn
}

TEST_F(MoveAnimSetTest, LookReleasesFreeOnlyTheBonesNoOtherLookHolds)
{
    APawn* Pawn = MeshPawn(true, 0);
    USkeletalMeshInstance* Skeletal = Instance(Pawn);
    auto Control = [&](const char16_t* Bone)
    { Skeletal->SetBoneRotationTarget(N(Bone), BC_RotBlend | BC_WorldList, FRotator(0, 1000, 0), 0.0f, 0.0f); };
    auto Held = [&](const char16_t* Bone)
    {
        const int32_t Index = FindController(Skeletal->WorldControllers, Skeletal->BoneIndexByName(N(Bone)));
        return Index >= 0 && Skeletal->WorldControllers[Index].RotTargetWeight > 0.0f;
    };
    Control(u"Head");
    Control(u"Neck");
    ASSERT_TRUE(Held(u"Head"));
    Pawn->IKType = IK_HeadLook | IK_ViewLook;
    SetLookControlFlags(Pawn, IK_HeadLook, false);
    EXPECT_FALSE(Held(u"Neck"));
    EXPECT_TRUE(Held(u"Head")) << "the view look still holds the head";
    SetLookControlFlags(Pawn, IK_ViewLook, false);
    EXPECT_FALSE(Held(u"Head"));

    // Replacing the flags drops the look animation of channel 15.
    FAnimChannels* Mesh = Channels(Pawn);
    FAnimChannels::SetChannelWeightNow(15, Mesh, 1.0f);
    Pawn->IKType = IK_FootAndAim | IK_LookAnim;
    ReplaceLookControlFlags(Pawn, 0, 0.3f);
    EXPECT_EQ(Mesh->GetChannel(15)->Weight, 0.0f);
    EXPECT_EQ(Mesh->GetChannel(15)->Flags & (ACF_Playing | ACF_ActivateOnBlendEnd), 0u);
    EXPECT_EQ(Pawn->IKType, 0u);
}

TEST_F(MoveAnimSetTest, FootPlacementSwitchesBothFootControllers)
{
    APawn* Pawn = MeshPawn(true, 0);
    USkeletalMeshInstance* Skeletal = Instance(Pawn);
    Skeletal->ReachRecords.AddZeroed(2);
    Pawn->FootControllers[0] = 0;
    Pawn->FootControllers[1] = 1;
    Pawn->FootFlags = 0x2; // allowed

    SetFootPlacementBlend(Pawn, true, 0.4f);
    for (const FLimbReach& Foot : Skeletal->ReachRecords)
    {
        EXPECT_EQ(Foot.ReachFlags & (Reach_On | Reach_Pending), Reach_On | Reach_Pending);
        EXPECT_EQ(Foot.BlendTime, 0.4f);
        EXPECT_EQ(Foot.WeightTarget, 1.0f);
        EXPECT_EQ(Foot.WeightDuration, 0.1f);
    }
    // Switched off while allowed: the controllers go off but keep full weight.
    for (FLimbReach& Foot : Skeletal->ReachRecords)
        Foot.WeightDuration = 0.0f;
    SetFootPlacementBlend(Pawn, false, 0.2f);
    for (const FLimbReach& Foot : Skeletal->ReachRecords)
    {
        EXPECT_EQ(Foot.ReachFlags & Reach_On, 0);
        EXPECT_EQ(Foot.WeightTarget, 1.0f);
    }
    // Not allowed: off, weight toward 0 over 0.2 s. A missing controller is skipped.
    Pawn->FootFlags = 0x1;
    Pawn->FootControllers[1] = 5;
    for (FLimbReach& Foot : Skeletal->ReachRecords)
        Foot.WeightDuration = 0.0f, Foot.Weight = 1.0f;
    SetFootPlacementBlend(Pawn, true, 0.2f);
    EXPECT_EQ(Pawn->FootFlags & 0x1, 0u);
    EXPECT_EQ(Skeletal->ReachRecords[0].WeightTarget, 0.0f);
    EXPECT_EQ(Skeletal->ReachRecords[0].WeightDuration, 0.2f);
    EXPECT_EQ(Skeletal->ReachRecords[1].WeightDuration, 0.0f);
}
} // namespace
