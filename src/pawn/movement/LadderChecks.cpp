#include "pawn/movement/LadderChecks.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/LevelHits.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/movement/ClimbRecord.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/SharedMoves.h"

namespace
{
constexpr uint32_t ClimbOutQueryFlags = 0x8000;
constexpr float Tolerance = 0.0001f;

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
    FMoveHit Hit;
    return !LineCheckForMove(Pawn, C, Hit, Start + Delta, Start, Pawn->PawnTraceFlags(), 0, Tolerance, nullptr, Query);
}
} // namespace

bool CanClimbOutAtTop(const FRotator& Rotation, const FVector& Start, APawn* Pawn, int32_t& Out, bool bFromAbove)
{
    Out = 0;
    const int32_t Anim = Pawn->bIsSpy ? (Pawn->bLadderHandSide ? 11 : 10) : (Pawn->bLadderHandSide ? 23 : 22);
    FVector M;
    SequenceTotalMotion(Pawn, Pawn->LadderAnims[Anim], M);
    const FVector X = RotatorToDirection(Rotation);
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

bool CanStepAroundLadder(APawn* Pawn, bool bSideFlag)
{
    const FPostureCylinder Stand = KindCylinder(Pawn, true);
    const FVector X = RotatorToDirection(Pawn->msPosition.Rotation);
    const FVector Flat = FVector(X.X, X.Y, 0.0f).NormalOrZero();
    const FVector Right(-Flat.Y, Flat.X, 0.0f);
    const FVector Side = Right * ((bSideFlag ? 1.0f : -1.0f) * (Stand.CollisionRadius + 36.0f));
    const FVector Ahead = Flat * ((Stand.CollisionRadius + 4.0f) * 2.0f + 8.0f);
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
    if (ClimbRecordOf(Pawn).LadderTargetRung != -1)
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
