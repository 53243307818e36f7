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

namespace
{
TEST(StateMixes, EveryStateCodeReachesItsOwnMixOrNone)
{
    // Every state code in order; the rappel's two script states share one
    // code and only one of them mixes, so the code alone mixes nothing.
    const FPawnMixFunc Expected[PawnStates::Count] = {
        nullptr,                 // 0, no state
        &PawnWalkingMix,         // Walking
        nullptr,                 // InTheAir
        &PawnHangingOnLedgeMix,  // HangingOnLedge
        nullptr,                 // RootMotion
        &PawnOnPipeVMix,         // OnPipeV
        &PawnOnPipeHMix,         // OnPipeH
        &PawnOnPipeH4PMix,       // OnPipeH4P
        &PawnOnPipeH4PFireMix,   // OnPipeH4PFire
        &PawnOnPipeHFireMix,     // OnPipeHFire
        &PawnOnFenceMix,         // OnFence
        &PawnOnLadderMix,        // OnLadder
        nullptr,                 // Grabbed
        &GrabbingPawnMix,        // Grabbing
        nullptr,                 // WalkingWaitForAnim
        &PawnOnZipLineMix,       // OnZipLine
        nullptr,                 // SladF
        nullptr,                 // SladM
        &PawnIsHyperCrouchedMix, // HyperCrouched
        &PawnOnCordMix,          // OnCord
        nullptr,                 // Rappel
        nullptr,                 // KO
        nullptr,                 // FallKO
        &PawnSprintMix,          // Sprint
        nullptr,                 // Dead
        nullptr,                 // Terminate
        nullptr,                 // Terminated
        nullptr,                 // InInteraction
        &PawnWalkHackingMix,     // WalkHacking
        nullptr,                 // HookFall
        nullptr,                 // HyperCrouchKO
        nullptr,                 // HookLand
        nullptr,                 // MercDrone
    };
    // The rows above are in code order.
    static_assert(PawnStates::HangingOnLedge == 3 && PawnStates::OnFence == 10 && PawnStates::OnLadder == 11 &&
                  PawnStates::OnZipLine == 15 && PawnStates::OnCord == 19 && PawnStates::Rappel == 20 &&
                  PawnStates::Sprint == 23 && PawnStates::MercDrone == 32 && PawnStates::Count == 33);
    for (int32_t Code = 0; Code <= 255; ++Code)
    {
        const FPawnMixFunc Want = Code < PawnStates::Count ? Expected[Code] : nullptr;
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
