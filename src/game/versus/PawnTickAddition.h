#pragma once
// A side's part of every pawn's tick, chained in front of the pawn hooks in
// place: the tick runs the hooks before it and then the side's work; every
// other pawn operation passes on to the hooks before it unchanged (without
// them, to the plain actor's form).

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnHooks.h"

class FPawnTickAddition : public FPawnHooks
{
public:
    int32_t TickActor(APawn* Pawn, float DeltaSeconds, int32_t TickKind) override
    {
        const int32_t Ticked =
            Next ? Next->TickActor(Pawn, DeltaSeconds, TickKind) : Pawn->AActor::TickActor(DeltaSeconds, TickKind);
        if (Ticked)
            AfterTick(Pawn, DeltaSeconds);
        return Ticked;
    }
    void StepPhysics(APawn* Pawn, float DeltaSeconds) override
    {
        if (Next)
            Next->StepPhysics(Pawn, DeltaSeconds);
        else
            Pawn->AActor::PhysicsStep(DeltaSeconds);
    }
    void SetPhysics(APawn* Pawn, uint8_t NewPhysics, AActor* NewBase, const FVector* FloorNormal) override
    {
        if (Next)
            Next->SetPhysics(Pawn, NewPhysics, NewBase, FloorNormal);
        else
            Pawn->AActor::SetPhysics(NewPhysics, NewBase, FloorNormal);
    }
    void NotifyBump(APawn* Pawn, AActor* Other) override
    {
        if (Next)
            Next->NotifyBump(Pawn, Other);
        else
            Pawn->AActor::NotifyBump(Other);
    }
    void NotifyAnimEnd(APawn* Pawn, FName Node, int32_t Slot) override
    {
        if (Next)
            Next->NotifyAnimEnd(Pawn, Node, Slot);
    }
    void SampleVisibility(APawn* Pawn) override
    {
        if (Next)
            Next->SampleVisibility(Pawn);
    }
    void TearDown(APawn* Pawn) override
    {
        if (Next)
            Next->TearDown(Pawn);
    }
    int32_t* BuildReplicationList(APawn* Pawn, const uint8_t* Recent, int32_t* Cursor,
                                  FRepReferenceContext* Context) override
    {
        return Next ? Next->BuildReplicationList(Pawn, Recent, Cursor, Context) : nullptr;
    }

    // Puts the hooks in front of the ones in place (once); removal gives
    // those back.
    void Install()
    {
        if (GPawnHooks == this)
            return;
        Next = GPawnHooks;
        GPawnHooks = this;
    }
    void Remove()
    {
        if (GPawnHooks != this)
            return;
        GPawnHooks = Next;
        Next = nullptr;
    }

    FPawnHooks* Next = nullptr;

protected:
    // The side's work after a pawn ticked.
    virtual void AfterTick(APawn* Pawn, float DeltaSeconds) = 0;
};
