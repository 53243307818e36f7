#pragma once
// A state body bound as a script native: the states' native tables call a
// body through these, the event's time (when the native takes one) read
// from its parameters.

#include "controller/core/StateMachine.h"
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
