// The sprint state's begin and mixing and the drone-piloting state of a
// mercenary: state codes, look control and the channel weights and rate.

#include "MeshPawnFixture.h"

#include "engine/actor/ControllerRecords.h"
#include "pawn/movement/SprintDroneStates.h"

#include <gtest/gtest.h>

namespace
{
using SprintDroneStatesTest = MeshPawnTest;

TEST_F(SprintDroneStatesTest, SprintBeginDropsTheAimPoseAndAnyTransfer)
{
    APawn* Pawn = MeshPawn(true, -300.0f);
    Pawn->IKType = IK_FootAndAim | IK_HeadLook;
    Pawn->TargetElementId = 7;
    PawnSprintBeginState(Pawn);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Sprint);
    EXPECT_EQ(Pawn->IKType, IK_HeadLook);
    EXPECT_EQ(Pawn->TargetElementId, -1);
}

TEST_F(SprintDroneStatesTest, SprintMixStepsWeightsAndPlaysAtTheSpeedRatio)
{
    struct
    {
        FVector Velocity;
        float SprintSpeed;
        float Upper, Layer, Sprint; // weights before the tick
        float WantUpper, WantLayer, WantSprint, WantRate;
    } Cases[] = {
        // A full tick of 0.15 s takes every weight all the way.
        {FVector(300, 400, -50), 1000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f},
        // Within one step of the goal the weight lands on it exactly.
        {FVector(0, 0, 0), 500.0f, 0.05f, 0.05f, 0.95f, 0.0f, 0.0f, 1.0f, 0.1f},
        // Half a step's way: the weights move by the step only; still pawn plays at 0.1.
        {FVector(0, 0, 300), 500.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.1f},
        // No natural speed: no division by zero, the slow rate.
        {FVector(200, 0, 0), 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.1f},
    };
    const float Dts[] = {0.15f, 0.15f, 0.075f, 0.15f};
    float Y = -400.0f;
    for (size_t I = 0; I < std::size(Cases); ++I)
    {
        const auto& Case = Cases[I];
        SCOPED_TRACE(I);
        APawn* Pawn = LayeredPawn(true, Y += 60.0f);
        FAnimChannels* Root = Channels(Pawn);
        ASSERT_GT(Root->Channels.Num(), 7);
        Root->GetChannel(4)->Weight = Case.Upper;
        for (int32_t C : {2, 3})
            if (FAnimChannel* Ch = Root->GetChannel(C))
                Ch->Weight = Case.Layer;
        ASSERT_NE(Root->GetChannel(7), nullptr);
        Root->GetChannel(7)->Weight = Case.Sprint;
        Pawn->msPhysics.Velocity = Case.Velocity;
        Pawn->SprintSpeed = Case.SprintSpeed;
        PawnSprintMix(Pawn, Dts[I]);
        EXPECT_FLOAT_EQ(Root->GetChannel(4)->Weight, Case.WantUpper);
        EXPECT_EQ(Root->GetChannel(4)->BlendTimeLeft, 0.0f);
        for (int32_t C : {2, 3})
        {
            if (FAnimChannel* Ch = Root->GetChannel(C))
            {
                EXPECT_FLOAT_EQ(Ch->Weight, Case.WantLayer);
            }
        }
        EXPECT_FLOAT_EQ(Root->GetChannel(7)->Weight, Case.WantSprint);
        EXPECT_FLOAT_EQ(Root->GetChannel(7)->TargetWeight, Case.WantSprint);
        EXPECT_FLOAT_EQ(Root->GetChannel(7)->GetRate(), Case.WantRate);
        if (FAnimChannel* Walk = Pawn->LayerAnimNodes[0] ? Pawn->LayerAnimNodes[0]->GetChannel(0) : nullptr)
        {
            EXPECT_FALSE(Walk->IsPlaying());
        }
    }
}

TEST_F(SprintDroneStatesTest, ADroneKeepsTheAimPoseOnlyForAPawnSteeredFromAfar)
{
    struct
    {
        bool bSpy;
        bool bController;
        uint8_t RemoteRole;
        uint32_t PawnFlags;
        bool bAims;
    } Cases[] = {
        {false, true, ROLE_None, 0, false},                 // a local mercenary
        {false, true, ROLE_AutonomousProxy, 0, true},       // a remote player's mercenary
        {false, true, ROLE_AutonomousProxy, 0x20, false},   // flag 0x20 drops it anyway
        {false, false, ROLE_None, 0, true},                 // no controller
        {true, true, ROLE_None, 0, true},                   // not a mercenary
    };
    float Y = -400.0f;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.bSpy << Case.bController << int32_t(Case.RemoteRole));
        APawn* Pawn = MeshPawn(Case.bSpy, Y += 60.0f);
        if (!Case.bController)
            Pawn->Controller = nullptr;
        else
            Pawn->Controller->msNetwork.RemoteRole = Case.RemoteRole;
        Pawn->PawnFlags |= Case.PawnFlags;
        Pawn->IKType = IK_HeadLook | IK_ViewLook | IK_LookAnim | 0x100u;
        Pawn->TargetElementId = 3;
        Pawn->WeaponGripMode = 2;
        MercDroneBeginState(Pawn);
        EXPECT_EQ(Pawn->PawnState, PawnStates::MercDrone);
        EXPECT_EQ(Pawn->IKType, (Case.bAims ? IK_FootAndAim : 0u) | 0x100u);
        EXPECT_EQ(Pawn->TargetElementId, -1);
        EXPECT_EQ(Pawn->WeaponGripMode, 0);
        Pawn->WeaponGripMode = 1;
        MercDroneEndState(Pawn);
        EXPECT_EQ(Pawn->WeaponGripMode, 0);
    }
}
} // namespace
