#pragma once
// The level's collision object: it knows where every colliding actor of the
// level stands and answers which of them a segment or a swept box reaches.
// The physics work creates one for each loaded level (PhysicsServices); the
// level adds an actor when it joins, removes it when it is destroyed and
// tells the hash after every move.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class FMemoryStack;
struct FCheckHit;
struct FMoveHit;

// A capsule: the segment from A to B swept by Radius.
struct FCapsule
{
    FVector A;
    FVector B;
    float Radius = 0.0f;
    uint32_t Flags = 0;
};

// End points Center -/+ Axis * (HalfHeight - Radius), then the radius and the flags.
inline FCapsule MakeCapsuleFromCylinder(const FVector& Center, const FVector& Axis, float HalfHeight, float Radius,
                                        uint32_t Flags)
{
    const FVector Offset = Axis * (HalfHeight - Radius);
    return FCapsule{Center - Offset, Center + Offset, Radius, Flags};
}

class FCollisionHash
{
public:
    virtual ~FCollisionHash() = default;
    virtual void AddActor(AActor* Actor) = 0;
    virtual void RemoveActor(AActor* Actor) = 0;
    // The actor moved (or changed its size): its place in the hash follows.
    virtual void UpdateActor(AActor* Actor) = 0;

    // The actors the box of half size Extent swept from Start to End reaches
    // and that are trace targets for these flags (Source and the actors based
    // on nothing are as AActor::IsTraceTarget says; Source itself is never
    // hit): one record each from Stack, linked in front of List through Next
    // in no particular order. Returns the new head.
    virtual FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                                       const FVector& Extent, uint32_t TraceFlags, AActor* Source) = 0;

    // The radius effects' line of sight: the first blocking contact (world or
    // actor, Ignore excepted) of the segment from Start to Start + Delta; 1
    // when something was hit (Result filled), 0 when the segment is clear.
    virtual int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t HitsWanted, const FVector& Start,
                              const FVector& Delta, uint32_t Flags, int32_t FlagB, int32_t FlagC) = 0;

    // A pawn's capsule swept by Delta: true when it reports a contact (Hit's
    // Time, Actor, Location, Normal and Extra filled). IgnoreValue 5 ignores
    // other pawns.
    virtual bool SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta,
                              uint32_t TraceFlags, int32_t IgnoreValue, float Tolerance) = 0;

    // Whether the capsule, standing still, overlaps something a sweep with
    // these flags would be blocked by (Pawn and what is based on it left out).
    virtual bool OverlapCapsule(AActor* Pawn, const FCapsule& Capsule, uint32_t TraceFlags) = 0;
};
