/*
 * Moves a pawn between collision shapes while keeping its cylinder, mesh pivot, collision height
 * and placement in step. SetPosture does the switch: it picks the cylinder, adjusts the pivot
 * where the posture needs it and hands the shape to collision. The crouch routines note the old
 * height, call SetPosture, then lower the pawn by the difference. TryStandUp goes the other way
 * and calls SetPosture last, because its sweep needs the crouched cylinder. Cylinder heights are
 * half heights, measured from the pawn's centre.
 */
#include "pawn/core/PawnPostures.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "object/objects/Class.h"
#include "pawn/movement/PawnSweeps.h"

// A class without a default object gives a zero pivot.
FVector DefaultPivot(const APawn* Pawn)
{
    const auto* Default = static_cast<const AActor*>(Pawn->GetClass()->GetDefaultObject());
    return Default ? Default->msDisplay.PivotOffset : FVector();
}

namespace
{

// Hands the cylinder to the pawn's collision shape and the collision hash.
void RefreshShape(APawn* Pawn)
{
    Pawn->ApplyCollisionCylinder();
    if (Pawn->OwningLevel && Pawn->OwningLevel->CollisionHash)
        Pawn->OwningLevel->CollisionHash->UpdateActor(Pawn);
}

// The actor's own collision size follows a crouch or a stand-up.
void SetActorCollision(APawn* Pawn, float Radius, float Height)
{
    Pawn->msCollision.CollisionRadius = Radius;
    Pawn->msCollision.CollisionHeight = Height;
    Pawn->msCollision.CollisionFlags |= CF_Bit2; // the collision changed
}
} // namespace

void FCapsuleSegment::Init(FCapsuleSegment& Out, const FVector& Centre, const FVector& Axis, float HalfLength,
                           float Radius)
{
    // The end points are the centres of the round caps, so they sit one radius inside the tips.
    // With HalfLength 80 and Radius 30 they lie 50 either side of Centre and the caps reach out to
    // 80. Axis must have unit length.
    Out.End0 = Centre - Axis * (HalfLength - Radius);
    Out.End1 = Centre + Axis * (HalfLength - Radius);
    Out.Radius = Radius;
}

FPostureCylinder LevelCylinder(const APawn* Pawn, EPostureCylinder Which)
{
    if (Pawn->Level && Pawn->Level->Cylinder(Which).CollisionRadius > 0.0f)
        return Pawn->Level->Cylinder(Which);
    // The fallback reads the actor's current collision size, so it is the same whichever cylinder
    // was asked for.
    FPostureCylinder Own;
    Own.CollisionHeight = Pawn->msCollision.CollisionHeight;
    Own.CollisionRadius = Pawn->msCollision.CollisionRadius;
    return Own;
}

FPostureCylinder SideCylinder(const APawn* Pawn, EPostureCylinder SpyCylinder, EPostureCylinder MercCylinder)
{
    return LevelCylinder(Pawn, Pawn->bIsSpy ? SpyCylinder : MercCylinder);
}

FPostureCylinder StandCylinder(const APawn* Pawn)
{
    return SideCylinder(Pawn, EPostureCylinder::SpyStand, EPostureCylinder::MercStand);
}

FPostureCylinder CrouchCylinder(const APawn* Pawn)
{
    return SideCylinder(Pawn, EPostureCylinder::SpyCrouch, EPostureCylinder::MercCrouch);
}

void SetPosture(APawn* Pawn, int32_t NewPosture)
{
    const uint8_t Old = Pawn->Posture;
    // Asking for the posture the pawn already has changes nothing, not even the pivot or the
    // shape.
    if (uint8_t(NewPosture) == Old)
        return;
    Pawn->Posture = uint8_t(NewPosture);
    switch (uint8_t(NewPosture))
    {
    case Postures::Standing: Pawn->CollisionCylinder = StandCylinder(Pawn); break;
    case Postures::Crouched:
    {
        const float StandHalf = StandCylinder(Pawn).CollisionHeight;
        Pawn->CollisionCylinder = CrouchCylinder(Pawn);
        FVector Pivot = DefaultPivot(Pawn);
        // The pivot goes up by as much as a crouch lowers the centre, so the mesh keeps its height
        // above the floor. With a standing half height of 80 and a CrouchHeight of 50 it rises by
        // 30.
        Pivot.Z += StandHalf - Pawn->CrouchHeight;
        Pawn->msDisplay.PivotOffset = Pivot;
        if (Old == Postures::Lying)
        {
            // Up from lying: the body rises from the floor, swept so a ceiling stops it.
            RefreshShape(Pawn);
            FMoveHit Hit;
            // The centre lies one lying radius above the floor and must end one crouch half height
            // above it: 50 and 25 give a rise of 25.
            const float Rise = Pawn->CollisionCylinder.CollisionHeight -
                               LevelCylinder(Pawn, EPostureCylinder::Lying).CollisionRadius;
            MovePawn(Pawn, FVector(0.0f, 0.0f, Rise), Hit);
        }
        break;
    }
    case Postures::PipeHang:
    case Postures::PipeFire:
        // A pawn that is not a spy records the posture but keeps its cylinder and pivot.
        if (Pawn->bIsSpy)
        {
            Pawn->CollisionCylinder = LevelCylinder(
                Pawn, NewPosture == Postures::PipeHang ? EPostureCylinder::SpyPosture4 : EPostureCylinder::SpyPosture5);
            Pawn->msDisplay.PivotOffset = DefaultPivot(Pawn);
        }
        break;
    case Postures::Lying:
    {
        // Read before the cylinder is replaced, since the drop is measured from the old half
        // height. From 80 down to a lying radius of 25 the centre moves by -55, which leaves the
        // underside on the floor.
        const float OldHalf = Pawn->CollisionCylinder.CollisionHeight;
        Pawn->CollisionCylinder = LevelCylinder(Pawn, EPostureCylinder::Lying);
        // The lying cylinder lies on its side: its vertical half extent is its radius.
        const FVector Target =
            Pawn->msPosition.Location + FVector(0.0f, 0.0f, Pawn->CollisionCylinder.CollisionRadius - OldHalf);
        if (Pawn->OwningLevel)
            Pawn->OwningLevel->PlaceActorAt(Pawn, Target);
        else
            Pawn->msPosition.Location = Target;
        Pawn->msDisplay.PivotOffset = FVector(0.0f, 0.0f, 50.0f);
        break;
    }
    case Postures::Posture8: Pawn->CollisionCylinder = LevelCylinder(Pawn, EPostureCylinder::Posture8); break;
    case Postures::ZipFast: Pawn->CollisionCylinder = LevelCylinder(Pawn, EPostureCylinder::Posture9); break;
    // Leaves before the refresh: the posture is recorded, while the cylinder and the collision
    // shape stay as they were.
    case Postures::NoShape: return;
    default: break;
    }
    RefreshShape(Pawn);
}

void EnterSecondPosture(APawn* Pawn)
{
    // Taken before SetPosture overwrites the cylinder; the drop below depends on it.
    const float Old = Pawn->CollisionCylinder.CollisionHeight;
    SetPosture(Pawn, Postures::Crouched);
    Pawn->MoveFlags = (Pawn->MoveFlags & ~MoveFlag_EnterCrouch) | MoveFlag_IsCrouched;
    // A simulated proxy takes the new height but is not moved here, as its location comes from the
    // server.
    if (Pawn->msNetwork.Role == ROLE_SimulatedProxy)
    {
        Pawn->msCollision.CollisionHeight = Pawn->CrouchHeight;
        return;
    }
    // Already at crouch height, so a repeated call does not lower the pawn a second time.
    if (Old == Pawn->CrouchHeight)
        return;
    SetActorCollision(Pawn, Pawn->CollisionCylinder.CollisionRadius, Pawn->CrouchHeight);
    // Lowering the centre by the lost half height keeps the feet where they were: from 80 to 50
    // the pawn goes down 30.
    const FVector Target = Pawn->msPosition.Location - FVector(0.0f, 0.0f, Old - Pawn->CrouchHeight);
    if (Pawn->OwningLevel)
        Pawn->OwningLevel->PlaceActorAt(Pawn, Target);
}

// Differs from EnterSecondPosture in that it leaves MoveFlag_EnterCrouch alone, treats a simulated
// proxy like any other pawn, and can be stopped by something on the way down.
void EnterSecondPostureSwept(APawn* Pawn)
{
    const float Old = Pawn->CollisionCylinder.CollisionHeight;
    SetPosture(Pawn, Postures::Crouched);
    Pawn->MoveFlags |= MoveFlag_IsCrouched;
    if (Old == Pawn->CrouchHeight)
        return;
    SetActorCollision(Pawn, Pawn->CollisionCylinder.CollisionRadius, Pawn->CrouchHeight);
    FMoveHit Hit;
    MovePawn(Pawn, FVector(0.0f, 0.0f, -(Old - Pawn->CrouchHeight)), Hit);
}

bool ProbeCollision(APawn* Pawn, bool bExtraTraceFlags)
{
    const float StandH = StandCylinder(Pawn).CollisionHeight;
    const float CrouchH = CrouchCylinder(Pawn).CollisionHeight;
    const float D = StandH - CrouchH;
    FVector Start = Pawn->msPosition.Location;
    // A standing pawn's centre is D too high for the crouch cylinder, so the sweep starts where
    // the crouched centre would be.
    if (Pawn->CollisionCylinder.CollisionHeight == StandH)
        Start.Z -= D;
    // Sweeping by twice D covers the whole standing height. With half heights 80 and 50, D is 30:
    // the crouch cylinder spans 0 to 100 above the floor at the start and 60 to 160 at the end,
    // and 160 is the standing top.
    const FVector End = Start + FVector(0.0f, 0.0f, 2.0f * D);
    FMoveHit Hit;
    return !LineCheckForMove(Pawn, CrouchCylinder(Pawn), Hit, End, Start, Pawn->PawnTraceFlags(), 16, 0.03f, nullptr,
                             bExtraTraceFlags ? 5u : 0u);
}

void TryStandUp(APawn* Pawn, bool bExtraTraceFlags, bool bAlwaysTrace)
{
    const float StandH = StandCylinder(Pawn).CollisionHeight;
    // A proxy stands up without a room check unless the caller insists on the trace.
    if (Pawn->msNetwork.Role == ROLE_SimulatedProxy && !bAlwaysTrace)
    {
        Pawn->msCollision.CollisionHeight = StandH;
        Pawn->msDisplay.PivotOffset = DefaultPivot(Pawn);
    }
    else
    {
        // The sweep covers twice D because the top rises by that much, D from the centre's move
        // and D from the greater half height. A hit returns before anything has been changed.
        const float D = StandH - Pawn->CollisionCylinder.CollisionHeight;
        const FVector& Location = Pawn->msPosition.Location;
        FMoveHit Hit;
        if (LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, Location + FVector(0.0f, 0.0f, 2.0f * D), Location,
                             Pawn->PawnTraceFlags(), 16, 0.03f, nullptr, bExtraTraceFlags ? 5u : 0u))
            return;
        Pawn->msDisplay.PivotOffset = DefaultPivot(Pawn);
        if (Pawn->OwningLevel)
            Pawn->OwningLevel->TeleportActor(Pawn, Location + FVector(0.0f, 0.0f, D), false, true, true);
        SetActorCollision(Pawn, Pawn->CollisionCylinder.CollisionRadius, StandH);
    }
    Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
    SetPosture(Pawn, Postures::Standing);
}
