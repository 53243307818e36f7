// Which native mix a movement state code plays when the pawn has no script
// state to answer "MixMovementAnimations".

#include "MeshPawnFixture.h"

#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/movement/CordStates.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/GrabStates.h"
#include "pawn/movement/LadderChecks.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/PipeFireMix.h"
#include "pawn/movement/PipeHMix.h"
#include "pawn/movement/PipeVMix.h"
#include "pawn/movement/SprintDroneStates.h"
#include "pawn/movement/StateMixes.h"
#include "pawn/movement/WalkingMix.h"
#include "pawn/movement/WalkingStates.h"
#include "pawn/movement/ZipLineStates.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
TEST(StateMixes, EveryStateCodeReachesItsOwnMixOrNone)
{
    const std::map<uint8_t, FPawnMixFunc> Expected = {
        {PawnStates::Walking, &PawnWalkingMix},
        {PawnStates::WalkHacking, &PawnWalkHackingMix},
        {PawnStates::HyperCrouched, &PawnIsHyperCrouchedMix},
        {PawnStates::Grabbing, &GrabbingPawnMix},
        {PawnStates::HangingOnLedge, &PawnHangingOnLedgeMix},
        {PawnStates::OnLadder, &PawnOnLadderMix},
        {PawnStates::OnFence, &PawnOnFenceMix},
        {PawnStates::OnPipeV, &PawnOnPipeVMix},
        {PawnStates::OnPipeH, &PawnOnPipeHMix},
        {PawnStates::OnPipeH4P, &PawnOnPipeH4PMix},
        {PawnStates::OnPipeHFire, &PawnOnPipeHFireMix},
        {PawnStates::OnPipeH4PFire, &PawnOnPipeH4PFireMix},
        {PawnStates::OnZipLine, &PawnOnZipLineMix},
        {PawnStates::OnCord, &PawnOnCordMix},
        {PawnStates::Sprint, &PawnSprintMix},
    };
    // Every other code, the rappel's included (its two script states share
    // the code and only one of them mixes), and codes past the last state
    // mix nothing.
    for (int32_t Code = 0; Code <= 255; ++Code)
    {
        const auto Found = Expected.find(static_cast<uint8_t>(Code));
        const FPawnMixFunc Want = Found == Expected.end() ? nullptr : Found->second;
        EXPECT_EQ(NativeMixFor(static_cast<uint8_t>(Code)), Want) << "state " << Code;
    }
}

using StateMixesTest = MeshPawnTest;

TEST_F(StateMixesTest, APawnWithoutScriptStatesMixesByItsStateCode)
{
    // The sprint mix raises the sprint channel; a state without a mix of its
    // own leaves it where it was.
    struct
    {
        uint8_t State;
        float WantSprint;
    } Cases[] = {
        {PawnStates::Sprint, 1.0f},
        {PawnStates::Rappel, 0.0f},
        {PawnStates::InTheAir, 0.0f},
    };
    float Y = -400.0f;
    for (const auto& C : Cases)
    {
        SCOPED_TRACE(static_cast<int>(C.State));
        APawn* Pawn = LayeredPawn(false, Y += 60.0f);
        FAnimChannels* Root = Channels(Pawn);
        ASSERT_NE(Root->GetChannel(7), nullptr);
        Root->GetChannel(7)->Weight = 0.0f;
        Pawn->PawnState = C.State;
        Pawn->SprintSpeed = 500.0f;
        Pawn->msPhysics.Velocity = FVector(250, 0, 0);
        MixMovementAnimations(Pawn, 0.15f);
        EXPECT_FLOAT_EQ(Root->GetChannel(7)->Weight, C.WantSprint);
    }
}
} // namespace
