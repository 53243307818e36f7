/*
 * Records on navigation points whether a pawn's head had a clear line to them, and turns those
 * records into last-seen times. ProcessNavMeshTimeSlice makes the traces, walking four point lists
 * from a cursor kept in the mesh. UpdatePointSightings only reads the results, so a stamp means
 * the last test was clear, not that the line is clear now. The records identify pawns by pointer,
 * which is why ForgetPointObservations has to drop them when a pawn goes away.
 */
#include "ai/perception/PointVisibility.h"

#include "ai/nav/NavMesh.h"
#include "ai/perception/AIPerception.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"

namespace
{
constexpr float SightRangeSquared = 100000000.0f; // 10,000 units
constexpr float StampRangeSquared = 1000000.0f;   // 1,000 units
constexpr int32_t CategoryCount = 4;              // objectives, list B, list D, list C
constexpr int32_t HeadBone = 1;

float LevelTime(const APawn& Pawn)
{
    return Pawn.Level ? Pawn.Level->TimeSeconds : 0.0f;
}

// Spots20 comes before Spots19 here, and SpotOf must use the same numbering: a count from one list
// with an index into another could run past its end.
int32_t CategorySize(const UNavMesh& Mesh, int32_t Category)
{
    switch (Category)
    {
    case 0: return int32_t(Mesh.ObjectivePoints.size());
    case 1: return Mesh.Spots18.Num();
    case 2: return Mesh.Spots20.Num();
    default: return Mesh.Spots19.Num();
    }
}

// Serves categories 1 to 3 only. Category 0 would fall through to Spots19, so the caller handles
// objectives itself.
FNavSpot& SpotOf(UNavMesh& Mesh, int32_t Category, int32_t Index)
{
    if (Category == 1)
        return Mesh.Spots18[Index];
    if (Category == 2)
        return Mesh.Spots20[Index];
    return Mesh.Spots19[Index];
}

// Clears the old ClearLine bit before setting the new one, so a point that was seen and is now
// hidden loses it. Tested is set either way, which tells "not visible" from "never looked at".
void Record(TArray<FNavObservation>& Observations, APawn& Pawn, bool Visible, float Now)
{
    FNavObservation* Seen = FindOrAddObservation(Observations, &Pawn);
    Seen->Flags = uint8_t((Seen->Flags & ~FNavObservation::ClearLine) | FNavObservation::Tested |
                          (Visible ? FNavObservation::ClearLine : 0));
    Seen->Time = Now;
}

bool SeesNow(const TArray<FNavObservation>& Observations, const APawn& Pawn)
{
    for (const FNavObservation& Seen : Observations)
        if (Seen.Pawn == &Pawn)
            return (Seen.Flags & FNavObservation::ClearLine) != 0;
    return false;
}

// Distance is taken from the pawn's location, while the traces start at its head. A spot exactly
// 1,000 units away is left out.
void StampSpots(TArray<FNavSpot>& Spots, const APawn& Pawn, float Now)
{
    for (FNavSpot& Spot : Spots)
        if ((Spot.Location - Pawn.msPosition.Location).SizeSquared() < StampRangeSquared &&
            SeesNow(Spot.Observations, Pawn))
            Spot.LastSeenTime = Now;
}
} // namespace

void ProcessNavMeshTimeSlice(UNavMesh& Mesh, APawn& Pawn)
{
    FNavRuntimeScope Scope(Mesh);
    if (Mesh.VisibilityCategory >= CategoryCount || Mesh.VisibilityCategory < 0)
        return;
    FAIPerceptionWorld& World = GetAIPerceptionWorld();
    ULevel* Level = Pawn.Level ? Pawn.Level->OwningLevel : nullptr;
    int32_t Checks = 0;
    // One pass over the four lists at most: from the cursor's list to the last.
    for (int32_t Category = Mesh.VisibilityCategory; Category < CategoryCount; ++Category)
    {
        const int32_t Count = CategorySize(Mesh, Category);
        if (Mesh.VisibilityIndex >= Count || Mesh.VisibilityIndex < 0)
            Mesh.VisibilityIndex = 0;
        for (int32_t Index = Mesh.VisibilityIndex; Index < Count; ++Index)
        {
            Mesh.VisibilityIndex = Index;
            const float Now = LevelTime(Pawn);
            const FVector Head = World.SightBonePoint(Pawn, HeadBone);
            if (Category == 0)
            {
                FNavObjectivePoint& Objective = Mesh.ObjectivePoints[size_t(Index)];
                bool Visible = false;
                if (Objective.Object)
                {
                    Visible = World.IsSightLineClear(Level, Head, Objective.Object->msPosition.Location, &Pawn,
                                                     Objective.Object);
                    ++Checks;
                }
                Record(Objective.Observations, Pawn, Visible, Now);
            }
            else
            {
                FNavSpot& Spot = SpotOf(Mesh, Category, Index);
                bool Visible = false;
                // Farther spots get no trace and use no budget, but are still recorded as not
                // visible, which overwrites an earlier sighting. Of 30 spots with 4 in range, one
                // call can pass all 30 for 4 checks.
                if ((Spot.Location - Head).SizeSquared() < SightRangeSquared)
                {
                    Visible = World.IsSightLineClear(Level, Head, Spot.Location, &Pawn, nullptr);
                    ++Checks;
                }
                Record(Spot.Observations, Pawn, Visible, Now);
            }
            // Tested after Record, so the point that used up the last check keeps its result.
            if (Checks >= PointVisibilityBudget)
            {
                Mesh.VisibilityIndex = Index + 1;
                Mesh.VisibilityCategory = Category;
                return;
            }
        }
        Mesh.VisibilityIndex = 0;
    }
    Mesh.VisibilityCategory = 0;
}

void UpdatePointSightings(APawn& Pawn, UNavMesh& Mesh)
{
    FNavRuntimeScope Scope(Mesh);
    const float Now = LevelTime(Pawn);
    // Objectives have no distance limit: one seen from far away is stamped too.
    for (FNavObjectivePoint& Objective : Mesh.ObjectivePoints)
        if (SeesNow(Objective.Observations, Pawn))
            Objective.LastSeenTime = Now;
    StampSpots(Mesh.Spots18, Pawn, Now);
    StampSpots(Mesh.Spots20, Pawn, Now);
    for (FNavSpotEx& Spot : Mesh.Spots19)
        if ((Spot.Location - Pawn.msPosition.Location).SizeSquared() < StampRangeSquared &&
            SeesNow(Spot.Observations, Pawn))
            Spot.LastSeenTime = Now;
}

void ForgetPointObservations(UNavMesh& Mesh, const APawn* Pawn)
{
    FNavRuntimeScope Scope(Mesh);
    auto Forget = [Pawn](TArray<FNavObservation>& Observations)
    {
        // Walks backwards because Remove shifts later records down: taking out index 2 moves 3
        // into its place, and 3 was already examined.
        for (int32_t I = Observations.Num() - 1; I >= 0; --I)
            if (Observations[I].Pawn == Pawn)
                Observations.Remove(I, 1);
    };
    for (FNavObjectivePoint& Objective : Mesh.ObjectivePoints)
        Forget(Objective.Observations);
    for (FNavSpot& Spot : Mesh.Spots18)
        Forget(Spot.Observations);
    for (FNavSpot& Spot : Mesh.Spots20)
        Forget(Spot.Observations);
    for (FNavSpotEx& Spot : Mesh.Spots19)
        Forget(Spot.Observations);
    for (FNavRoutePoint& Point : Mesh.RoutePoints)
        Forget(Point.Observations);
}
