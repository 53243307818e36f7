/*
 * Moves a pawn by the travel and turn of its animation root, and settles it when that mode ends.
 * PhysRootMotion samples the root once a step and then takes one of two paths: a driven move that
 * sweeps or walks the pawn, or a placed move that teleports it. Progress lives on the pawn between
 * calls: the start time marks the last finished step, and the "done" offset and turn record how
 * much of the extra movement was already given. FinishRootMotion reads the remaining offsets for a
 * last placement and then clears them for the next root motion.
 */
#include "pawn/core/RootMotionPhysics.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/AnimationData.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/Walking.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float MinStep = 0.0001f;
constexpr float AimTurnRate = 75000.0f; // yaw units a second

bool Move(APawn* Pawn, const FVector& Delta, const FRotator& Rotation, FMoveHit& Hit)
{
    Hit = FMoveHit();
    return Pawn->OwningLevel->MoveActorAndAttached(Pawn, Delta, Rotation, Hit, Pawn->MoveFlags & MoveFlag_RootMotionMoveFlag);
}

// The horizontal part of a driven move, sliding along what stops it.
void MoveAcross(APawn* Pawn, const FVector& Across, const FRotator& Rotation)
{
    FMoveHit Hit;
    Move(Pawn, Across, Rotation, Hit);
    if (Hit.Time >= 1.0f)
        return;
    const FVector Up(0.0f, 0.0f, 1.0f);
    const FVector Facing = RotatorToDirection(Pawn->msPosition.Rotation);
    // The cross product lies in the obstacle's plane and in the pawn's forward-up plane, so the
    // slide goes up or down the face without drifting sideways. Its sign does not matter, because
    // the projection below carries it too: facing +X with normal (-0.6, 0, 0.8), D1 is (-0.8, 0,
    // -0.6), and an Across of (10, 0, 0) with half the move left gives (3.2, 0, 2.4).
    FVector D1 = Hit.Normal ^ (Up ^ Facing);
    if (D1.IsNullVector())
        return;
    D1 = D1.UnitCopy();
    const float Rest = 1.0f - Hit.Time;
    FMoveHit Second;
    Move(Pawn, D1 * (Rest * (Across | D1)), Rotation, Second);
    if (Second.Time >= 1.0f)
        return;
    // The second slide is horizontal, along the face that stopped the first. A level face has no
    // such direction, and the move ends there.
    FVector D2 = Second.Normal ^ Up;
    if (D2.IsNullVector())
        return;
    D2 = D2.UnitCopy();
    FMoveHit Third;
    Move(Pawn, D2 * ((1.0f - Second.Time) * (Across | D2)), Rotation, Third);
}

// Yaw wraps at 65536, so the difference is taken modulo a full turn and folded into the shorter
// way round. From 65000 to 500 it is 1036, not -64500; with a MaxStep of 750 the result is 65750,
// which the caller must wrap.
int32_t ShortestYawStep(int32_t From, int32_t To, int32_t MaxStep)
{
    int32_t D = (To - From) & 0xFFFF;
    if (D > 0x8000)
        D -= 0x10000;
    return From + std::clamp(D, -MaxStep, MaxStep);
}
} // namespace

float RootMotionPlayLength(APawn* Pawn)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance || !Instance->RootNode)
        return 0.0f;
    const FSequenceRecord* Seq = Instance->ChannelFindSequence(Instance->RootNode->ChannelAnimName(0));
    if (!Seq)
        return 0.0f;
    // Frame count and rate are whole numbers; the length is computed in float
    // so a rate below one frame a second gives no division by zero.
    const int32_t Frames = Seq->NumFrames;
    const int32_t Rate = int32_t(Seq->Rate);
    if (Frames <= 2 || Rate <= 0)
        return 0.0f;
    // Two frames are left out of the count: 32 frames at 15 a second last 30 / 15 = 2 seconds.
    return float(Frames - 2) / float(Rate);
}

void PhysRootMotion(APawn* Pawn, float DeltaTime)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance || !Instance->RootNode || !Pawn->OwningLevel)
    {
        Pawn->msPhysics.Velocity = FVector();
        return;
    }
    const float Now = Pawn->LevelTimeSeconds();
    // While the lock is 0, each call rebases the root and restarts the clock that the placed move
    // measures its elapsed share from, so the two must stay together.
    if (Instance->RootMotionLock == 0)
    {
        Pawn->RootMotionRebaseTime = Now;
        Instance->RebaseRootMotion(Pawn->RootMotionMode);
    }
    // Measured from the last finished step, not from DeltaTime. Returning here leaves the start
    // time alone, so very short steps add up until one is long enough, and the division by Step
    // further down stays bounded.
    const float Step = Now - Pawn->RootMotionStartTime;
    if (Step < MinStep)
        return;
    const FVector Start = Pawn->msPosition.Location;
    Instance->SampleRootMotion(Pawn, false);
    Pawn->RootMotionVelocity = Instance->TakeRootMotionTranslation();
    const bool bTurns = (Pawn->RootMotionMode & 0x2) != 0;

    if (Pawn->MoveFlags & MoveFlag_AnimDrivesMove)
    {
        const FRotator Turn = Instance->TakeRootMotionRotation();
        const FVector Travel = Pawn->RootMotionVelocity;
        if (Pawn->RootMotionStage == 0)
        {
            FMoveHit Hit;
            // The vertical part goes first and at the old rotation; the turn is applied with the
            // horizontal sweep that follows.
            Move(Pawn, FVector(0.0f, 0.0f, Travel.Z), Pawn->msPosition.Rotation, Hit);
            const FRotator Facing = bTurns ? Pawn->msPosition.Rotation + Turn : Pawn->msPosition.Rotation;
            // Breakable windows answer with the window issue; until then a
            // window is slid along like any other obstacle.
            MoveAcross(Pawn, FVector(Travel.X, Travel.Y, 0.0f), Facing);
        }
        else if (Pawn->RootMotionStage == 1)
        {
            if (bTurns)
            {
                FMoveHit Hit;
                Move(Pawn, FVector(), Pawn->msPosition.Rotation + Turn, Hit);
            }
            Pawn->RootMotionVelocity.Z = 0.0f;
            // Travel becomes a speed for the walking code: 6 units in 0.02 seconds is 300 units a
            // second. A zero DeltaTime gives no velocity instead of a division by zero.
            Pawn->RootMotionVelocity = DeltaTime > 0.0f ? Pawn->RootMotionVelocity * (1.0f / DeltaTime) : FVector();
            if (Pawn->Controller)
                PhysWalking(Pawn, DeltaTime, 0);
            else
                MoveByRootMotion(Pawn, DeltaTime, 0);
        }
    }
    else
    {
        // The placement runs with the first collision switch off and the two blocking switches as
        // they were. The whole flag word is put back after the last move, so an early return added
        // in between would leave the pawn changed.
        const uint32_t Saved = Pawn->msCollision.CollisionFlags;
        AActor::SetCollisionFlags(Pawn, false, Pawn->GetBlockActors(), Pawn->GetBlockPlayers());
        if (bTurns)
        {
            const FRotator Turn = Instance->TakeRootMotionRotation();
            const float Length = RootMotionPlayLength(Pawn);
            const float Elapsed = Now - Pawn->RootMotionRebaseTime;
            // An undefined or spent play length counts as fully elapsed.
            const float Share = Length > 0.0f ? std::min(Elapsed / Length, 1.0f) : 1.0f;
            const float OffsetSize = Pawn->RootMotionOffset.Length();
            FVector OffsetStep;
            if (OffsetSize > 0.0f)
            {
                // Due is the total owed by now, not this step's part, so uneven steps still add up
                // to the whole offset. With an offset of 40 and a share of 0.25, 10 is due; if 6
                // is done, this step adds 4.
                const float Due = OffsetSize * Share;
                OffsetStep = Pawn->RootMotionOffset.UnitCopy() * (Due - Pawn->RootMotionOffsetDone.Length());
                Pawn->RootMotionOffsetDone += OffsetStep;
            }
            Pawn->OwningLevel->TeleportActor(Pawn, Pawn->msPosition.Location + Pawn->RootMotionVelocity + OffsetStep,
                                             false, true, true);
            // The extra turn is spread in the same way: the share of the total less what was
            // already given.
            const float TurnStep = Share * Pawn->RootMotionTurn - Pawn->RootMotionTurnDone;
            Pawn->RootMotionTurnDone += TurnStep;
            const FRotator& R = Pawn->msPosition.Rotation;
            FMoveHit Hit;
            Move(Pawn, FVector(), FRotator(R.Pitch + Turn.Pitch, R.Yaw + Turn.Yaw + int32_t(TurnStep), R.Roll + Turn.Roll),
                 Hit);
        }
        else
            Pawn->OwningLevel->TeleportActor(Pawn, Pawn->msPosition.Location + Pawn->RootMotionVelocity, false, true,
                                             true);
        Pawn->msCollision.CollisionFlags = Saved;
    }

    AController* Controller = Pawn->Controller;
    if (!Pawn->bIsSpy && Controller)
    {
        // The aim follows the pawn's yaw at a limited rate, at most 1500 units (about 8 degrees)
        // in a step of 0.02 seconds.
        Controller->AimYaw = ShortestYawStep(Controller->AimYaw, Pawn->msPosition.Rotation.Yaw,
                                             int32_t(DeltaTime * AimTurnRate)) & 0xFFFF;
        const FRotator& CR = Controller->msPosition.Rotation;
        FMoveHit Hit;
        Pawn->OwningLevel->MoveActorSwept(Controller, FVector(), FRotator(CR.Pitch, Controller->AimYaw, CR.Roll), Hit);
    }
    // Velocity is what the pawn really covered, after obstacles: 5 units in 0.02 seconds is 250 a
    // second. If a move above changed the physics mode, the velocity is left as it is, as it is
    // for a simulated proxy in a placed move.
    if (Pawn->msPhysics.Physics == PawnPhysics::RootMotion &&
        (Pawn->msNetwork.Role != ROLE_SimulatedProxy || (Pawn->MoveFlags & MoveFlag_AnimDrivesMove)))
        Pawn->msPhysics.Velocity = (Pawn->msPosition.Location - Start) * (1.0f / Step);
    Pawn->RootMotionStartTime = Now;
    if (auto* Player = Cast<APlayerController>(Controller);
        Player && Player->msNetwork.RemoteRole == ROLE_AutonomousProxy)
    {
        // Roll carries the controller's own yaw here, read after the aim turn above.
        Player->PendingMoveRotation.Yaw = Pawn->msPosition.Rotation.Yaw;
        Player->PendingMoveRotation.Roll = Player->msPosition.Rotation.Yaw;
        Player->PendingMoveDesiredVelocity = FVector();
    }
    if (!Controller)
        Pawn->ReplicatedViewYaw = Pawn->NetYaw = Pawn->NetViewYaw = Pawn->msPosition.Rotation.Yaw;
}

void FinishRootMotion(APawn* Pawn)
{
    const uint8_t Role = Pawn->msNetwork.Role;
    // Exit velocity and final placement need a controller and one of these two roles; the clearing
    // at the end runs for every pawn.
    if ((Role == ROLE_AutonomousProxy || Role == ROLE_Authority) && Pawn->Controller)
    {
        // The stop flag wins over a stored extra move. Either way the extra move is emptied, so it
        // is used once.
        if (Pawn->PawnFlags & PawnFlag_RootMotionStopAtEnd)
        {
            Pawn->msPhysics.Velocity = FVector();
            Pawn->RootMotionExtraMove = FVector();
        }
        else if (!Pawn->RootMotionExtraMove.IsNullVector())
        {
            Pawn->msPhysics.Velocity = Pawn->RootMotionExtraMove;
            Pawn->RootMotionExtraMove = FVector();
        }
        if (!Pawn->RootMotionStartOffset.IsNullVector() || Pawn->RootMotionYawOffset != 0)
        {
            // The final yaw is absolute, built from the rebase yaw, the offset and the full extra
            // turn: 8192 + 16384 + 1000 faces 25576, whatever share of the turn was given.
            const int32_t Yaw =
                int32_t(float(Pawn->RootMotionYawOffset + Pawn->RootMotionRebaseYaw) + Pawn->RootMotionTurn);
            if (Pawn->OwningLevel)
            {
                FMoveHit Hit;
                Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(), FRotator(0, Yaw, 0), Hit);
                if (!Pawn->RootMotionStartOffset.IsNullVector())
                    Pawn->OwningLevel->TeleportActor(Pawn, Pawn->RootMotionRebaseOffset + Pawn->RootMotionStartOffset,
                                                     false, true, true);
            }
        }
    }
    // These are cleared only after the placement above has read them. Progress left in the "done"
    // values would be subtracted from the next placed move's share.
    Pawn->RootMotionTurnDone = 0.0f;
    Pawn->RootMotionTurn = 0.0f;
    Pawn->RootMotionOffsetDone = FVector();
    Pawn->RootMotionOffset = FVector();
    Pawn->RootMotionStartOffset = FVector();
    Pawn->MoveFlags &= ~MoveFlag_RootMotionMoveFlag;
    Pawn->AnimNotifyFlags |= 0x1;
    Pawn->PawnFlags &= ~(PawnFlag_RootMotionStopAtEnd | PawnFlag_RootMotionFromAnimRoot);
    Pawn->RootMotionYawOffset = 0;
}
