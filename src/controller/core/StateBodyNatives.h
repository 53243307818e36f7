#pragma once
// A state body bound as a script native: the states' native tables call a
// body through these, the event's time (when the native takes one) read
// from its parameters.

#include "controller/core/StateMachine.h"
#include "core/math/Vector.h"
#include "engine/actor/ControllerRecords.h"
#include "object/script/NativeParams.h"

#include <cstdint>

// The body with the native's frame time, when it passes one.
template <FStateBody Body>
void execStateBody(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FStateEventArgs Args;
    if (Params)
        Args.DeltaTime = FNativeParams(Params, Bits).Get<float>();
    if (auto* C = Cast<AController>(Object))
        Body(C, Args);
}

// The body of a native without parameters.
template <FStateBody Body>
void execPlainStateBody(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* C = Cast<AController>(Object))
        Body(C, FStateEventArgs());
}

// A state's native: the body of the controller's current state (the
// script calls a state's native only while the controller is in it).
template <EStateEvent Event>
void execStateEvent(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    AController* Controller = Cast<AController>(Object);
    FNativeParams P(Params, Bits);
    FStateEventArgs Args;
    switch (Event)
    {
    case EStateEvent::PawnMove:
    case EStateEvent::PlayerTick:
    case EStateEvent::Tick:
    case EStateEvent::ServerTick:
    case EStateEvent::PostPhysics: Args.DeltaTime = P.Get<float>(); break;
    case EStateEvent::CtrlSeqAnimEnd:
        Args.NodeName = P.Get<FName>(4);
        Args.Channel = P.Get<int32_t>();
        Args.SeqName = P.Get<FName>(4);
        break;
    case EStateEvent::NotifyHitWall:
        Args.HitNormal = P.GetStruct<FVector>();
        Args.Other = Cast<AActor>(P.Get<UObject*>());
        break;
    case EStateEvent::NotifyBump: Args.Other = Cast<AActor>(P.Get<UObject*>()); break;
    case EStateEvent::NotifyLanded: Args.HitNormal = P.GetStruct<FVector>(); break;
    default: break;
    }
    if (!Controller)
        return;
    const FStateBody Body =
        FindStateBody(ControllerStateName(Controller), Event, Controller->IsA(APlayerController::StaticClass()));
    const bool Answer = Body ? Body(Controller, Args) : false;
    if (Result && (Event == EStateEvent::NotifyBump || Event == EStateEvent::NotifyHitWall ||
                   Event == EStateEvent::NotifyLanded))
        *static_cast<uint32_t*>(Result) = Answer ? 1u : 0u;
}

// The body of an animation-end native (node, channel, sequence).
template <FStateBody Body>
void execSeqEndStateBody(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FStateEventArgs Args;
    if (Params)
    {
        FNativeParams P(Params, Bits);
        Args.NodeName = P.Get<FName>(4);
        Args.Channel = P.Get<int32_t>();
        Args.SeqName = P.Get<FName>(4);
    }
    if (auto* C = Cast<AController>(Object))
        Body(C, Args);
}

// A walk-to grant from the server (the target pawn, the spot and its base).
using FWalkToGrant = void (*)(AController* C, APawn* Target, const FVector& Pos, AActor* Base);
template <FWalkToGrant Grant>
void execWalkToGrant(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    APawn* Target = Cast<APawn>(P.Get<UObject*>());
    const FVector Pos = P.GetStruct<FVector>();
    AActor* Base = Cast<AActor>(P.Get<UObject*>());
    if (auto* C = Cast<AController>(Object))
        Grant(C, Target, Pos, Base);
}
