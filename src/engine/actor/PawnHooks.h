#pragma once
// The pawn's behaviour as the engine reaches it: the pawn work (pawn/)
// installs one implementation at start-up; until then (and in the engine's
// own tests) a pawn ticks, steps and changes physics as a plain actor.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;
class FRepReferenceContext;

class FPawnHooks
{
public:
    virtual ~FPawnHooks() = default;
    // The pawn's actor tick; 1 when it ticked or was skipped as dormant.
    virtual int32_t TickActor(APawn* Pawn, float DeltaSeconds, int32_t TickKind) = 0;
    // The physics step of the actor tick.
    virtual void StepPhysics(APawn* Pawn, float DeltaSeconds) = 0;
    // A change of physics mode with the pawn's bookkeeping.
    virtual void SetPhysics(APawn* Pawn, uint8_t NewPhysics, AActor* NewBase, const FVector* FloorNormal) = 0;
    // The pawn bumped into Other during a move.
    virtual void NotifyBump(APawn* Pawn, AActor* Other) = 0;
    // A sequence ended in slot Slot of the pawn's node named Node.
    virtual void NotifyAnimEnd(APawn*, FName /*Node*/, int32_t /*Slot*/) {}
    // Samples the light level at the pawn after its script tick.
    virtual void SampleVisibility(APawn*) {}
    // The pawn is torn down: it lets go of the ropes and effect actors it holds.
    virtual void TearDown(APawn*) {}
    // The pawn's replication list for one channel update, written from
    // Cursor on; answers the new end, or null to leave the actor's own list.
    virtual int32_t* BuildReplicationList(APawn*, const uint8_t* /*Recent*/, int32_t* /*Cursor*/,
                                          FRepReferenceContext*)
    {
        return nullptr;
    }
};

// Null until the pawn work installs its hooks.
extern FPawnHooks* GPawnHooks;
