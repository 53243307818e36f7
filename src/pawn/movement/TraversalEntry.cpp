#include "pawn/movement/TraversalEntry.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/ClimbTypes.h"

namespace
{
inline constexpr uint32_t AnimFlag_ShimmyCycleDone = 0x1;
inline constexpr uint32_t AnimFlag_IsStopped = 0x2;
inline constexpr uint32_t AnimFlag_PipeSideB = 0x4;

// Every entry aims at no element and blends its first sequences over a quarter second.
void ClearTarget(APawn* Pawn)
{
    Pawn->TargetElementId = -1;
    Pawn->MoveBlendTime = 0.25f;
}

void SetStopped(APawn* Pawn)
{
    Pawn->bIsStopped = 1;
    Pawn->AnimFlags |= AnimFlag_IsStopped;
}
} // namespace

void PrepareActionFlagsA(APawn* Pawn)
{
    Pawn->AnimFlags |= AnimFlag_ShimmyCycleDone;
    Pawn->bAdjustingHang = 1;
    ClearTarget(Pawn);
}

void PrepareActionFlagsB(APawn* Pawn)
{
    SetStopped(Pawn);
    Pawn->PawnFlags &= ~PawnFlag_Rolling;
    ClearTarget(Pawn);
}

void PrepareActionFlagsC(APawn* Pawn)
{
    // The ladder's speed and direction bits belong to the ladder state,
    // which clears them on entry.
    SetStopped(Pawn);
    Pawn->bAdjustingHang = 1;
    Pawn->LadderTargetRung = -1;
    ClearTarget(Pawn);
}

void PrepareActionFlagsD(APawn* Pawn)
{
    Pawn->TraversalFlags &= ~(0x4u | 0x8u);
    Pawn->HangFlags |= 0x1u;
    Pawn->PawnFlags |= 0x200u;
    Pawn->AnimFlags &= ~AnimFlag_PipeSideB;
    Pawn->AnimFlags |= AnimFlag_ShimmyCycleDone | AnimFlag_IsStopped;
    ClearTarget(Pawn);
}

namespace
{
void EnterSpyPosture(APawn* Pawn, EPostureCylinder Which, int32_t Posture)
{
    const FPostureCylinder Cylinder = LevelCylinder(Pawn, Which);
    Pawn->SetCollisionRadius(Cylinder.CollisionRadius);
    Pawn->SetCollisionHeight(Cylinder.CollisionHeight);
    SetPosture(Pawn, Posture);
}
} // namespace

void EnterFirstPosture(APawn* Pawn)
{
    EnterSpyPosture(Pawn, EPostureCylinder::SpyStand, Postures::Standing);
}

void EnterFourthPosture(APawn* Pawn)
{
    EnterSpyPosture(Pawn, EPostureCylinder::SpyPosture4, Postures::PipeHang);
}

void EnterFifthPosture(APawn* Pawn)
{
    EnterSpyPosture(Pawn, EPostureCylinder::SpyPosture5, Postures::PipeFire);
}

void MarkLeaveAllowed(APawn* Pawn)
{
    // A jump off a transition is allowed once its sequence has played a
    // quarter of its length (the hands have let go of the element by then);
    // a pawn with nothing on channel 0 is in no transition.
    constexpr float LeavePoint = 0.25f;
    const FAnimChannels* Root = PawnChannels(Pawn);
    const bool bAllowed = Root && !Root->ChannelAnimName(0).IsNone() && Root->ChannelPosition(0) >= LeavePoint;
    Pawn->LeaveAllowed = bAllowed ? uint8_t(Pawn->LeaveAllowed | 1u) : uint8_t(Pawn->LeaveAllowed & ~1u);
}

FFillTraversalAnims GFillTraversalAnims = nullptr;
