#pragma once
// The controller work's behaviour for every controller of the engine: the
// state change (the controller's GotoState, which keeps the state it left
// and can enter the states the controller work defines natively) and the
// player controller's tick after the controller's own step. Installed by
// controller/ at start-up; without it a controller runs the object's plain
// GotoState and its own step only.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AController;
class APawn;
class APlayerController;

class FControllerHooks
{
public:
    virtual ~FControllerHooks() = default;
    // GotoState of a controller: 0 failed, 1 entered, 2 interrupted.
    virtual int32_t EnterStateAtLabel(AController* Controller, FName State, FName Label, bool bKeepPrevious) = 0;
    // The player controller's tick (input, player tick, state code) after the controller's step.
    virtual void TickPlayer(APlayerController* Controller, float DeltaSeconds) = 0;
    // The pawn's landing and its start of a fall, for a controller whose
    // script has no such event: the current state's native body answers
    // (true: the landing was handled).
    virtual bool NotifyLanded(AController*, const FVector&) { return false; }
    virtual void MyFalling(AController*) {}
    // The end of a sequence on the pawn's mesh, for a controller whose
    // script has no "CtrlSeqAnimEnd": the current state's native body answers.
    virtual void CtrlSeqAnimEnd(AController*, FName /*Node*/, int32_t /*Channel*/, FName /*Sequence*/) {}
    // The controller's pawn came down on Other while falling, for a
    // controller whose script has no "NotifyDropTech".
    virtual void NotifyDropTech(AController*, APawn* /*Other*/) {}
    // A viewport was bound to the controller (BindPlayer): the HUD-side
    // displays of the player are made for it.
    virtual void BindViewport(APlayerController*) {}
    // The controller's damage processing (TakeDamage's arguments); false
    // when it has none and the script's event is to receive the call.
    virtual bool TakeDamage(AController*, int32_t /*Damage*/, APawn* /*InstigatedBy*/, const FVector& /*HitLocation*/,
                            const FVector& /*Momentum*/, uint8_t /*DamageKind*/, uint8_t /*HitZone*/,
                            uint8_t /*KillKind*/, AActor* /*KillerActor*/)
    {
        return false;
    }
    // Ends the interaction the controller holds through its end-of-interaction
    // step; false when it holds none.
    virtual bool EndInteraction(AController*) { return false; }
    // The controller's "ChangeState" for a controller whose script has none:
    // its native state change. False when nothing answered (the caller then
    // enters the state with the plain GotoState).
    virtual bool ChangeState(AController*, FName /*State*/, FName /*Label*/, bool /*bKeepPrevious*/) { return false; }
    // The controller's view adjustment, called at the end of its pawn's
    // eye-height update (the player controller eases its field of view).
    virtual void AdjustView(AController*, float /*DeltaSeconds*/) {}
    // The end of a flash-bang dazzle on a player controller that has a
    // player: the player's screen flash of the dazzle ends.
    virtual void EndFlashBangEffect(APlayerController*) {}
    // The pawn of a player this machine decides for has just taken its
    // physics step in its own tick: the player's after-physics work.
    virtual void AfterPawnPhysics(APlayerController*, float /*DeltaSeconds*/) {}
};

// Hooks that wrap others (the network steps around the controller work's):
// every call goes on to Inner unless the wrapper overrides it, so a hook
// added later reaches the controller work without each wrapper having to
// learn of it.
class FForwardingControllerHooks : public FControllerHooks
{
public:
    FControllerHooks* Inner = nullptr;

    int32_t EnterStateAtLabel(AController* Controller, FName State, FName Label, bool bKeepPrevious) override
    {
        return Inner ? Inner->EnterStateAtLabel(Controller, State, Label, bKeepPrevious) : 0;
    }
    void TickPlayer(APlayerController* Controller, float DeltaSeconds) override
    {
        if (Inner)
            Inner->TickPlayer(Controller, DeltaSeconds);
    }
    bool NotifyLanded(AController* Controller, const FVector& HitNormal) override
    {
        return Inner && Inner->NotifyLanded(Controller, HitNormal);
    }
    void MyFalling(AController* Controller) override
    {
        if (Inner)
            Inner->MyFalling(Controller);
    }
    void CtrlSeqAnimEnd(AController* Controller, FName Node, int32_t Channel, FName Sequence) override
    {
        if (Inner)
            Inner->CtrlSeqAnimEnd(Controller, Node, Channel, Sequence);
    }
    void NotifyDropTech(AController* Controller, APawn* Other) override
    {
        if (Inner)
            Inner->NotifyDropTech(Controller, Other);
    }
    void BindViewport(APlayerController* Controller) override
    {
        if (Inner)
            Inner->BindViewport(Controller);
    }
    bool TakeDamage(AController* Controller, int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                    const FVector& Momentum, uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind,
                    AActor* KillerActor) override
    {
        return Inner && Inner->TakeDamage(Controller, Damage, InstigatedBy, HitLocation, Momentum, DamageKind, HitZone,
                                          KillKind, KillerActor);
    }
    bool EndInteraction(AController* Controller) override { return Inner && Inner->EndInteraction(Controller); }
    bool ChangeState(AController* Controller, FName State, FName Label, bool bKeepPrevious) override
    {
        return Inner && Inner->ChangeState(Controller, State, Label, bKeepPrevious);
    }
    void AdjustView(AController* Controller, float DeltaSeconds) override
    {
        if (Inner)
            Inner->AdjustView(Controller, DeltaSeconds);
    }
    void EndFlashBangEffect(APlayerController* Controller) override
    {
        if (Inner)
            Inner->EndFlashBangEffect(Controller);
    }
    void AfterPawnPhysics(APlayerController* Controller, float DeltaSeconds) override
    {
        if (Inner)
            Inner->AfterPawnPhysics(Controller, DeltaSeconds);
    }
};

// Null until the controller work installs its hooks.
extern FControllerHooks* GControllerHooks;
