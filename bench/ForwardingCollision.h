#pragma once
// A collision hash that passes every request on to another: the base of the
// benchmarks' hashes that count or write down what is asked of the level's
// own, overriding only the requests they watch.

#include "engine/collision/CollisionHash.h"

class FForwardingCollision : public FCollisionHash
{
public:
    explicit FForwardingCollision(FCollisionHash* InInner) : Inner(InInner) {}
    void AddActor(AActor* Actor) override { Inner->AddActor(Actor); }
    void RemoveActor(AActor* Actor) override { Inner->RemoveActor(Actor); }
    void UpdateActor(AActor* Actor) override { Inner->UpdateActor(Actor); }
    FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                               const FVector& Extent, uint32_t TraceFlags, AActor* Source) override
    {
        return Inner->GatherActorHits(Stack, List, Start, End, Extent, TraceFlags, Source);
    }
    int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t HitsWanted, const FVector& Start, const FVector& Delta,
                      uint32_t Flags, int32_t FlagB, int32_t FlagC) override
    {
        return Inner->LineCheck(Ignore, Result, HitsWanted, Start, Delta, Flags, FlagB, FlagC);
    }
    bool SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t TraceFlags,
                      int32_t IgnoreValue, float Tolerance) override
    {
        return Inner->SweepCapsule(Pawn, Hit, Capsule, Delta, TraceFlags, IgnoreValue, Tolerance);
    }
    bool OverlapCapsule(AActor* Pawn, const FCapsule& Capsule, uint32_t TraceFlags) override
    {
        return Inner->OverlapCapsule(Pawn, Capsule, TraceFlags);
    }
    FCollisionHash* GetInner() const { return Inner; }

protected:
    FCollisionHash* Inner;
};
