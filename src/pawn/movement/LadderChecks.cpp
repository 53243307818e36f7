/*
 * Tells whether a pawn has room to leave a ladder at the top, around its side or downward, and
 * drives the climbing animation from the pawn's height. The checks sweep upright posture cylinders
 * along the path the pawn would take and fail on the first hit. The mix turns height into a phase
 * of the climbing cycle, sets the cycle's position from it and plays the rung sounds in between.
 * It also stores the hand side, which the check at the top reads to choose the exit sequence whose
 * motion sizes its sweeps.
 */
#include "pawn/movement/LadderChecks.h"

#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/SharedMoves.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t ClimbOutQueryFlags = 0x8000;
constexpr float Tolerance = 0.0001f;

// The standing or crouching cylinder for the pawn's kind, centred and upright so that a sweep's
// start point is the cylinder's own centre. Without level info the pawn's current cylinder is
// returned unchanged.
FPostureCylinder KindCylinder(const APawn* Pawn, bool bStand)
{
    if (!Pawn->Level)
        return Pawn->CollisionCylinder;
    const EPostureCylinder Which = Pawn->bIsSpy ? (bStand ? EPostureCylinder::SpyStand : EPostureCylinder::SpyCrouch)
                                                : (bStand ? EPostureCylinder::MercStand : EPostureCylinder::MercCrouch);
    FPostureCylinder C = Pawn->Level->Cylinder(Which);
    C.Center = FVector();
    C.Axis = FVector(0.0f, 0.0f, 1.0f);
    return C;
}

// A sweep of the cylinder from Start by Delta that hits nothing.
bool Clear(APawn* Pawn, const FPostureCylinder& C, const FVector& Start, const FVector& Delta, uint32_t Query = 0)
{
    // The check takes the end point before the start point.
    FMoveHit Hit;
    return !LineCheckForMove(Pawn, C, Hit, Start + Delta, Start, Pawn->PawnTraceFlags(), 0, Tolerance, nullptr, Query);
}
} // namespace

// On success Out tells the posture: 0 for standing, 1 for crouching. Standing is tried only from
// above, so a success from below always means crouching. On failure Out is 0 as well, so the
// return value must be read first.
bool CanClimbOutAtTop(const FRotator& Rotation, const FVector& Start, APawn* Pawn, int32_t& Out, bool bFromAbove)
{
    Out = 0;
    const int32_t Anim = Pawn->bIsSpy ? (Pawn->bLadderHandSide ? 11 : 10) : (Pawn->bLadderHandSide ? 23 : 22);
    FVector M;
    SequenceTotalMotion(Pawn, Pawn->LadderAnims[Anim], M);
    const FVector X = RotatorToDirection(Rotation);
    // The exit sequence's total Y motion is its forward travel, laid along the facing; its Z
    // motion is the rise.
    const FVector Forward = X * M.Y;
    const FVector Up(0.0f, 0.0f, 1.0f);
    const FPostureCylinder Stand = KindCylinder(Pawn, true);
    const FPostureCylinder Crouch = KindCylinder(Pawn, false);
    if (bFromAbove)
    {
        const float H = M.Z + 2.0f;
        const FVector Raised = Start + Up * H;
        if (Clear(Pawn, Stand, Raised, Up * -H, ClimbOutQueryFlags) &&
            Clear(Pawn, Stand, Raised, Forward, ClimbOutQueryFlags))
            return true;
    }
    // Lowered by the difference in half height, so the crouching feet reach the same level as the
    // standing ones. With M.Z 100 and half heights 80 and 50, H is 102 - 30 = 72: the feet are at
    // 72 - 50 = 22, just as 102 - 80 = 22.
    const float H = M.Z + 2.0f - (Stand.CollisionHeight - Crouch.CollisionHeight);
    const FVector Raised = Start + Up * H;
    const bool bRise = bFromAbove ? Clear(Pawn, Crouch, Raised, Up * -H, ClimbOutQueryFlags)
                                  : Clear(Pawn, Crouch, Start, Up * H, ClimbOutQueryFlags);
    if (bRise && Clear(Pawn, Crouch, Raised, Forward, ClimbOutQueryFlags))
    {
        Out = 1;
        return true;
    }
    return false;
}

// Walks a standing cylinder around the ladder in three legs: out to one side, ahead past it, and
// back in. With a radius of 30 the legs are 66, 76 and 66 long, ending 72 units ahead of the pawn.
bool CanStepAroundLadder(APawn* Pawn, bool bSideFlag)
{
    const FPostureCylinder Stand = KindCylinder(Pawn, true);
    const FVector X = RotatorToDirection(Pawn->msPosition.Rotation);
    const FVector Flat = FVector(X.X, X.Y, 0.0f).NormalOrZero();
    const FVector Right(-Flat.Y, Flat.X, 0.0f);
    const FVector Side = Right * ((bSideFlag ? 1.0f : -1.0f) * (Stand.CollisionRadius + 36.0f));
    const FVector Ahead = Flat * ((Stand.CollisionRadius + 4.0f) * 2.0f + 8.0f);
    // Starts 4 units back from the pawn's place, and each leg begins where the last one ended.
    FVector At = Pawn->msPosition.Location - Flat * 4.0f;
    for (const FVector& Leg : {Side, Ahead, Side * -1.0f})
    {
        if (!Clear(Pawn, Stand, At, Leg))
            return false;
        At = At + Leg;
    }
    return true;
}

bool IsDropClear(APawn* Pawn)
{
    // A target rung other than -1 refuses the drop before any sweep is made.
    if (Pawn->LadderTargetRung != -1)
        return false;
    FPostureCylinder C = Pawn->CollisionCylinder;
    C.Center = FVector();
    C.Axis = FVector(0.0f, 0.0f, 1.0f);
    return Clear(Pawn, C, Pawn->msPosition.Location, FVector(0.0f, 0.0f, -69.0f));
}

void PawnOnLadderBeginState(APawn* Pawn)
{
    SetPawnCameraMode(Pawn, 9, false);
    Pawn->PawnState = PawnStates::OnLadder;
    ReplaceLookControlFlags(Pawn, 4, 0.1f);
}

namespace
{
constexpr uint32_t IdleFlags = 8;
// The Now and Replay flags are the plain ones plus bit 1, used where the sequence may already be
// on the channel and is played again.
constexpr uint32_t IdleNowFlags = 9;
constexpr uint32_t CycleFlags = 72;
constexpr uint32_t CycleReplayFlags = 73;

bool PlaysAnyOf(const APawn* Pawn, FName Playing, int32_t First, int32_t Last)
{
    // Unset entries of LadderAnims hold the empty name, so without this test an idle channel would
    // match them.
    if (Playing.IsNone())
        return false;
    for (int32_t I = First; I <= Last; ++I)
        if (Pawn->LadderAnims[I] == Playing)
            return true;
    return false;
}

bool Near(float Value, float Mark)
{
    // In height, 0.05 of a 128 unit cycle is 6.4 units.
    return std::fabs(Value - Mark) <= 0.05f;
}
} // namespace

void PawnOnLadderMix(APawn* Pawn, float DeltaTime)
{
    (void)DeltaTime;
    const bool bLocal = Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
    if (Pawn->bAdjustingHang && bLocal)
        return;
    FAnimChannels* Root = PawnChannels(Pawn);
    if (!Root || !Pawn->OwningLevel)
        return;
    const FName Playing = Root->ChannelAnimName(0);
    // While one of these sequences plays on channel 0 the mix touches nothing, so the hand side
    // also keeps its last value.
    if (PlaysAnyOf(Pawn, Playing, 0, 9) || PlaysAnyOf(Pawn, Playing, 13, 21))
        return;
    FVector A, B, N;
    if (!GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, N))
        return;
    const float Climbed = Pawn->msPosition.Location.Z - A.Z - Pawn->CollisionCylinder.CollisionHeight;
    // One cycle covers 128 units of height measured at the pawn's feet: 160 units climbed leave
    // 32, a phase of 0.25. Below the segment's start the remainder is negative and clamps to 0.
    const float Phase = std::clamp(std::fmod(Climbed, 128.0f) / 128.0f, 0.0f, 1.0f);
    // The middle half of the cycle belongs to side 1: 64 units climbed give phase 0.5 and side 1,
    // while exactly 0.25 still gives side 0.
    Pawn->bLadderHandSide = (Phase > 0.25f && Phase < 0.75f) ? 1 : 0;
    // The cycle must not run by its own clock, as its position is set from the height below.
    if (FAnimChannel* Cycle = Root->GetChannel(4))
        Cycle->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);

    APawn& Climb = *Pawn;
    const int32_t Side = Pawn->bLadderHandSide ? 1 : 0;
    FName Idle = Climb.LadderGrabIdleAnims[Side], CycleAnim = Climb.LadderGrabClimbAnim;
    // The grab set stays in use for the length of the second grab idle, whichever side is showing.
    // With a length of 0.8 and a grab at 10.0 it holds at 10.5 and ends by 10.9. The time is then
    // zeroed, which marks that no grab is running.
    const bool bGrab = Pawn->TraversalGrabTime != 0.0f &&
                       GrabSequenceLength(Pawn, Climb.LadderGrabIdleAnims[1]) >
                           Pawn->LevelTimeSeconds() - Pawn->TraversalGrabTime;
    if (!bGrab)
    {
        Idle = Pawn->LadderLoopIdleAnims[Side];
        CycleAnim = Climb.LadderClimbAnim;
        Pawn->TraversalGrabTime = 0.0f;
    }
    const float Rate = Pawn->AnimRates.LadderAnimRate;
    if (Playing != Idle)
        PlayPawnSequence(Pawn, 0, Idle, IdleFlags, 0.0f, Rate, 0.0f, FName());
    if (Root->ChannelAnimName(4) != CycleAnim)
    {
        // Read before the new cycle starts and put back after, so a swap between the grab and
        // plain cycles keeps the pose. The rung sounds also measure from this position.
        const float Kept = Root->ChannelPosition(4);
        PlayPawnSequence(Pawn, 4, CycleAnim, CycleFlags, 0.0f, Rate, 0.0f, FName());
        if (FAnimChannel* Cycle = Root->GetChannel(4))
            Cycle->SetPosition(Kept);
    }

    if (std::fabs(Pawn->msPhysics.Velocity.Z) < 0.5f)
    {
        // Done once on coming to rest. Near phase 0, 0.5 or 1 the cycle is silenced and the idle
        // shows: 60 units climbed give 0.47, close enough. At 40 units, phase 0.31, the pawn stays
        // frozen in the cycle's pose.
        if (!Pawn->bIsStopped)
        {
            Pawn->bIsStopped = 1;
            if (FAnimChannel* Cycle = Root->GetChannel(4))
                Cycle->SetPosition(Phase);
            if (Near(Phase, 0.0f) || Near(Phase, 0.5f) || Near(Phase, 1.0f))
            {
                FAnimChannels::SilenceChannel(Root, 4);
                PlayPawnSequence(Pawn, 0, Idle, IdleNowFlags, 0.0f, Rate, 0.0f, FName());
            }
        }
        return;
    }
    if (!Climb.bSpeedDown && !Climb.bSpeedDownDeceleration && Pawn->bIsStopped)
    {
        Pawn->bIsStopped = 0;
        PlayPawnSequence(Pawn, 4, CycleAnim, CycleReplayFlags, 0.0f, Rate, 0.0f, FName());
        // Silencing at rest may have taken the cycle out, so its weight is restored at once.
        FAnimChannels::SetChannelWeightNow(4, Root, 1.0f);
    }
    if (FAnimChannel* Cycle = Root->GetChannel(4))
    {
        // The old position has to be read before it is overwritten, since the sounds played are
        // those between the two.
        const float Before = Cycle->GetPosition();
        Cycle->SetPosition(Phase);
        PlayRungSounds(Pawn, CycleAnim, Before, Phase);
    }
}

int32_t RungSoundsPassed(const APawn* Pawn, int32_t FrameCount, float From, float To, UObject** Out)
{
    if (FrameCount <= 0 || From == To)
        return 0;
    const struct
    {
        float Frame;
        UObject* Sound;
    } Marks[4] = {{15.78f, Pawn->LadderRungSoundB},
                  {17.79f, Pawn->LadderRungSoundA},
                  {26.42f, Pawn->LadderRungSoundB},
                  {28.29f, Pawn->LadderRungSoundA}};
    // Climbing down plays the cycle backwards: the same marks are passed.
    const float Low = std::min(From, To), High = std::max(From, To);
    int32_t Count = 0;
    for (const auto& Mark : Marks)
    {
        const float At = Mark.Frame / float(FrameCount);
        // The lower end is left out and the upper end included, so a mark exactly on the border of
        // two steps sounds once, climbing either way. With 32 frames the first mark lies at 15.78
        // / 32 = 0.493, and a step from 0.45 to 0.5 plays it. Unset sounds are not counted.
        if (At > Low && At <= High && Mark.Sound)
            Out[Count++] = Mark.Sound;
    }
    return Count;
}

void PlayRungSounds(APawn* Pawn, FName Cycle, float From, float To)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    // The frame count of the sequence is needed to turn the marks into phases, so without the
    // sequence nothing sounds.
    const FSequenceRecord* Seq = Instance && !Cycle.IsNone() ? Instance->ChannelFindSequence(Cycle) : nullptr;
    if (!Seq)
        return;
    // Sized for all four marks, as one step can pass every one of them.
    UObject* Sounds[4] = {};
    const int32_t Count = RungSoundsPassed(Pawn, Seq->NumFrames, From, To, Sounds);
    for (int32_t I = 0; I < Count; ++I)
        PlayActorSound(Pawn, 0, Sounds[I]);
}
