/*
 * Spends the movement left over when a walking pawn is blocked. The hit's height above the pawn's
 * feet and its surface kind select a climb, a tilted move or a slide, and a climb that finds no
 * room falls back to the slide. Each of these moves the pawn itself, and if blocked again hands
 * the unspent part back to the dispatcher, so the functions recurse into one another. A counter
 * shared by all pawns bounds that recursion. Along the way the pawn's slope and step fields are
 * updated, which the floor probe's entry point also does without moving it.
 */
#include "pawn/movement/BlockedMoves.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

namespace
{
int32_t BlockedMoveDepth = 0;

// Leaves the counter one lower on every exit of a resolution.
struct FDepthGuard
{
    FDepthGuard() { ++BlockedMoveDepth; }
    ~FDepthGuard() { --BlockedMoveDepth; }
};

// Checks a path with the pawn's own cylinder and trace flags and fills Hit and Kind. End comes
// before Start in the arguments.
bool Probe(APawn* Pawn, FMoveHit& Hit, const FVector& End, const FVector& Start, int32_t* Kind)
{
    return LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, End, Start, Pawn->PawnTraceFlags(), 0, 0.0001f, Kind);
}

// A probe into the step finds room: nothing, or walkable ground.
bool StepIsFree(const APawn* Pawn, bool bHit, const FMoveHit& Hit, int32_t Kind)
{
    return !bHit || (Kind == 3 && Hit.Normal.Z > Pawn->WalkableFloorZ);
}

// The rest of a partial move that was blocked again goes round once more.
void ResolveAgain(APawn* Pawn, const FMoveHit& Hit, int32_t Kind, const FVector& Moved, const FVector& FullMove)
{
    // A time near 0 means no progress, so going round again would only repeat the same block; a
    // time of 1 left nothing to spend. A move of 10 units stopped at 0.4 goes on with 6.
    if (Hit.Time > 0.0001f && Hit.Time < 1.0f)
        ResolveBlockedMove(Pawn, Moved * (1.0f - Hit.Time), Hit, Kind, FullMove);
}

// Undoes a climb of Height and lifts the pawn off the floor.
void UndoClimb(APawn* Pawn, float Height)
{
    // The final lift of 0.15 equals the margin ResolveBlockedMove adds to the step height.
    FMoveHit Ignored;
    MovePawn(Pawn, FVector(0.0f, 0.0f, -Height), Ignored);
    MovePawn(Pawn, FVector(0.0f, 0.0f, 0.15f), Ignored);
}
} // namespace

int32_t GetBlockedMoveDepth()
{
    return BlockedMoveDepth;
}

void ResetBlockedMoveDepth()
{
    BlockedMoveDepth = 0;
}

void ResolveBlockedMove(APawn* Pawn, const FVector& Rest, const FMoveHit& Hit, int32_t SurfaceKind,
                        const FVector& FullMove)
{
    // The guard counts this call before the test, so the twentieth nested call returns at once,
    // and its destructor lowers the count on that exit too.
    FDepthGuard Guard;
    if (BlockedMoveDepth >= 20)
        return;
    // CollisionHeight is a half height, so this is the level of the feet. With the centre at 100
    // and a half height of 50, hits from 50 to 82 count as low ones; higher hits, and hits on
    // other pawns, go to the slide.
    const float Bottom = Pawn->msPosition.Location.Z - Pawn->CollisionCylinder.CollisionHeight;
    const bool HitsPawn = Cast<APawn>(Hit.Actor) != nullptr;
    if (Hit.Location.Z >= Bottom && Hit.Location.Z <= Bottom + 32.0f && !HitsPawn)
    {
        // Kinds 1 and 2 are climbed: a hit at 62 over feet at 50 gives a step height of 12.15.
        // Kinds 3 to 5 are walked or slid along by their normal, and a low hit of another kind
        // ends the move here.
        if (SurfaceKind == 1 || SurfaceKind == 2)
            StepUp(Pawn, Rest, Hit, Hit.Location.Z - Bottom + 0.15f, FullMove);
        else if (SurfaceKind >= 3 && SurfaceKind <= 5)
        {
            if (Hit.Normal.Z > Pawn->WalkableFloorZ)
                WalkUpSlope(Pawn, Hit, Rest, FullMove);
            else
                SlideAlongWall(Pawn, Hit, Rest, FullMove);
        }
        return;
    }
    SlideAlongWall(Pawn, Hit, Rest, FullMove);
}

void StepUp(APawn* Pawn, const FVector& Rest, const FMoveHit& Hit, float StepHeight, const FVector& FullMove)
{
    FMoveHit Climb;
    MovePawn(Pawn, FVector(0.0f, 0.0f, StepHeight), Climb);
    // Something overhead stopped the rise, so the pawn is put back before it slides along the
    // surface first hit.
    if (Climb.Time < 1.0f)
    {
        UndoClimb(Pawn, StepHeight);
        SlideAlongWall(Pawn, Hit, Rest, FullMove);
        return;
    }
    const FVector N = HorizontalUnit(Hit.Normal);
    // The probe's depth grows with the step: a height of 10 looks 12.4 units in, while 0.5 would
    // give 0.62 and is raised to 1.
    const float Reach = std::max(StepHeight * 1.24f, 1.0f);
    // A reference to the pawn's live position, so the probes below start from the raised height.
    const FVector& Location = Pawn->msPosition.Location;
    FMoveHit A;
    int32_t KindA = 0;
    const bool HitA = Probe(Pawn, A, Location - N * Reach, Location, &KindA);
    bool Free = StepIsFree(Pawn, HitA, A, KindA);
    if (!Free)
    {
        // A second wall meets the first: the way into the step may run along it.
        const FVector M = HorizontalUnit(A.Normal);
        // C is the sine of the angle between the two flat normals. Requiring more than 0.1 rules
        // out nearly parallel walls and keeps the second probe, Reach divided by C, under ten
        // times Reach.
        const float C = N.Y * M.X - N.X * M.Y;
        if (std::fabs(C) > 0.1f)
        {
            FMoveHit B;
            int32_t KindB = 0;
            const FVector Along(-(Reach / C) * M.Y, (Reach / C) * M.X, 0.0f);
            const bool HitB = Probe(Pawn, B, Location + Along, Location, &KindB);
            Free = StepIsFree(Pawn, HitB, B, KindB);
        }
    }
    if (!Free)
    {
        UndoClimb(Pawn, StepHeight);
        SlideAlongWall(Pawn, Hit, Rest, FullMove);
        return;
    }
    // A nearly level normal has no useful horizontal direction, which DetectSteps needs.
    if (Hit.Normal.Z < 0.99f)
        DetectSteps(Pawn, Hit.Normal, Hit.Location);
    // The remaining move starts from the raised height; this function does not lower the pawn
    // again.
    FMoveHit Forward;
    int32_t Kind = 0;
    MovePawn(Pawn, Rest, Forward, &Kind);
    ResolveAgain(Pawn, Forward, Kind, Rest, FullMove);
}

void WalkUpSlope(APawn* Pawn, const FMoveHit& Hit, const FVector& Rest, const FVector& FullMove)
{
    const FVector N = Hit.Normal;
    FVector Tilted = Rest;
    // Keeps the horizontal part and picks the Z that makes the move lie in the slope's plane. With
    // N (-0.6, 0, 0.8) and Rest (8, 0, 0) the dot product is -4.8, so Z becomes 6 and the move (8,
    // 0, 6) is at right angles to N. N.Z must not be zero.
    Tilted.Z = Rest.Z - (Rest | N) / N.Z;
    FMoveHit Up;
    int32_t Kind = 0;
    MovePawn(Pawn, Tilted, Up, &Kind);
    if (N.Z < 0.99f)
    {
        Pawn->PawnFlags |= PawnFlag_OnSlope;
        Pawn->slopeNormal = N;
    }
    else
        Pawn->PawnFlags &= ~PawnFlag_OnSlope;
    ResolveAgain(Pawn, Up, Kind, Tilted, FullMove);
}

void SlideAlongWall(APawn* Pawn, const FMoveHit& Hit, const FVector& Rest, const FVector& FullMove)
{
    // The event is raised even when no slide follows.
    PawnEvents::HitWall(Pawn, Hit.Normal, Hit.Actor);
    const FVector N = HorizontalUnit(Hit.Normal);
    const float RestLength = Rest.Length();
    // Removes the part of Rest that points into the wall. When FullMove is not zero, the block
    // below keeps only this vector's direction and sets a new length.
    FVector Slide = (Rest - N * (Rest | N)) * (1.0f - Hit.Time);
    const float SlideLength = Slide.Length();
    const float FullLength = FullMove.Length();
    if (SlideLength * FullLength > 0.0f)
    {
        // C is the cosine between the slide and the whole wish. The sine curve slows a glancing
        // slide less than the cosine would: at C = 0.5 a Rest of 10 slides about 7.07, not 5. At C
        // of 0 or below the slide is dropped.
        const float C = (Slide | FullMove) / (SlideLength * FullLength);
        Slide = C > 0.0f ? Slide.UnitCopy() * (RestLength * std::sin(C * 1.57f)) : FVector();
    }
    const bool Moves = std::fabs(Slide.X) >= 0.0001f || std::fabs(Slide.Y) >= 0.0001f || std::fabs(Slide.Z) >= 0.0001f;
    if (!Moves || (Slide | FullMove) < 0.0f)
        return;
    FMoveHit Along;
    int32_t Kind = 0;
    MovePawn(Pawn, Slide, Along, &Kind);
    ResolveAgain(Pawn, Along, Kind, Slide, FullMove);
}

// The first contact stores a reference point and looks for a drop in front of it; once the steps
// flag is set, later contacts measure the offset from one step to the next.
void DetectSteps(APawn* Pawn, const FVector& FloorNormal, const FVector& FloorLocation)
{
    const FVector D = HorizontalUnit(FloorNormal);
    if (Pawn->PawnFlags & PawnFlag_ProbablyOnSteps)
    {
        // Nearly the same height means the same step. Within 10 units nothing changes; farther
        // along it, the reference goes back by one StepVector so that the offset is again taken
        // from the previous step. With StepPoint.Z 40, StepVector.Z 20 and a contact at 42, the
        // new rise is 22.
        if (std::fabs(FloorLocation.Z - Pawn->StepPoint.Z) < 5.0f)
        {
            if ((FloorLocation - Pawn->StepPoint).Length() < 10.0f)
                return;
            Pawn->StepPoint -= Pawn->StepVector;
        }
        const FVector Offset = FloorLocation - Pawn->StepPoint;
        const float Along = Offset | D;
        // Only the run along D is kept, so drifting sideways along a step does not lengthen the
        // vector.
        Pawn->StepVector = FVector(D.X * Along, D.Y * Along, Offset.Z);
        Pawn->StepPoint = FloorLocation;
        Pawn->StepDirection = D;
        return;
    }
    Pawn->StepPoint = FloorLocation;
    Pawn->StepDirection = D;
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return;
    FCheckHit Below;
    const FVector Start = FloorLocation + D * 5.0f;
    const FVector Down(0.0f, 0.0f, -35.0f);
    // Looks 35 units down from a point 5 units out from the contact. Time is the fraction covered,
    // so 0.5 records a step 17.5 high. Without a hit the flag stays clear and StepVector keeps its
    // old value.
    if (Hash->LineCheck(Pawn, Below, 1, Start, Down, Pawn->PawnTraceFlags(), 0, 0))
    {
        Pawn->PawnFlags |= PawnFlag_ProbablyOnSteps;
        Pawn->StepVector = FVector(0.0f, 0.0f, 35.0f * Below.Time);
    }
}

void NoteFloorShape(APawn* Pawn, const FVector& Normal, const FVector& Location, int32_t SurfaceKind,
                    const FVector& Wish)
{
    if ((Wish | Normal) >= 0.0f && SurfaceKind != 3 && Normal.Z < 0.99f)
        DetectSteps(Pawn, Normal, Location);
    // Other kinds leave the slope flag and slopeNormal untouched. Level ground clears the flag but
    // not the stored normal, so the normal has meaning only while the flag is set.
    if (SurfaceKind == 3)
    {
        if (Normal.Z < 0.99f)
        {
            Pawn->PawnFlags |= PawnFlag_OnSlope;
            Pawn->slopeNormal = Normal;
        }
        else
            Pawn->PawnFlags &= ~PawnFlag_OnSlope;
    }
}
