#pragma once
// A collision hash of exact shapes for the pawn tests: oriented boxes of the
// world (floors, steps, ramps, walls, ceilings), each with its surface kind,
// and the capsules of the pawns added to it. Sweeps advance conservatively
// by the shapes' signed distances, so contacts are found to within a skin of
// a hundredth of a unit.

#include "core/math/Vector.h"
#include "engine/collision/CollisionHash.h"

#include <vector>

class AActor;
class UObject;

class FAnalyticCollisionHash final : public FCollisionHash
{
public:
    struct FBoxShape
    {
        FVector Center;
        FVector Half;
        FVector Axes[3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        int32_t SurfaceKind = 3;
        UObject* Material = nullptr; // what line checks report for the surface
    };

    // The actor that stands for the world's geometry in hits (the level info).
    AActor* WorldActor = nullptr;

    void AddShape(const FBoxShape& Box) { Boxes.push_back(Box); }
    // An axis-aligned box from its two corners.
    void AddBox(const FVector& Min, const FVector& Max, int32_t SurfaceKind, UObject* Material = nullptr);
    // A box turned about the Y axis by PitchDegrees (a ramp: its top rises along +X).
    void AddTiltedBox(const FVector& Center, const FVector& Half, float PitchDegrees, int32_t SurfaceKind);

    void AddActor(AActor* Actor) override;
    void RemoveActor(AActor* Actor) override;
    void UpdateActor(AActor* Actor) override;
    FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                               const FVector& Extent, uint32_t TraceFlags, AActor* Source) override;
    int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t HitsWanted, const FVector& Start, const FVector& Delta,
                      uint32_t Flags, int32_t FlagB, int32_t FlagC) override;
    bool SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t TraceFlags,
                      int32_t IgnoreValue, float Tolerance) override;
    bool OverlapCapsule(AActor* Pawn, const FCapsule& Capsule, uint32_t TraceFlags) override;

    int32_t SweepCount = 0;

private:
    struct FShapeRef
    {
        const FBoxShape* Box = nullptr;
        AActor* Actor = nullptr; // a pawn's capsule
    };
    float Distance(const FShapeRef& Shape, const FVector& Point) const;
    float SegmentDistance(const FShapeRef& Shape, const FVector& A, const FVector& B, FVector& Closest) const;
    FVector Gradient(const FShapeRef& Shape, const FVector& Point) const;
    std::vector<FShapeRef> ShapesFor(AActor* Mover, bool bIgnorePawns) const;
    bool Sweep(AActor* Mover, bool bIgnorePawns, const FVector& A, const FVector& B, float Radius, const FVector& Delta,
               float& OutTime, FVector& OutNormal, FVector& OutLocation, FShapeRef& OutShape) const;

    std::vector<FBoxShape> Boxes;
    std::vector<AActor*> Actors;
};
