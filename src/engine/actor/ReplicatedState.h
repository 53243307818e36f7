#pragma once
// Received replicated values go through the engine's setters: the network
// code saves the members below before it writes a run of received values
// into a client's copy of an actor, and applies them afterwards. Applying
// puts the old values back, then moves, re-bases, re-skins and re-shapes the
// actor towards the received ones the way the engine's own calls would, so
// the collision hash, attachments and touch lists stay consistent.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/actor/ActorModules.h"

class AActor;
class UObject;

// The members a run of received values may change that need more than a
// plain store (in the order they are saved).
struct FReplicatedState
{
    FVector Location;
    FVector RelativeLocation;
    FVector DrawScale3D;
    FRotator Rotation;
    FRotator RelativeRotation;
    AActor* Base = nullptr;
    bool bCollideActors = false;
    FSimAnim SimAnim;
    float DrawScale = 0.0f;
    uint8_t DrawType = 0;
    UObject* RepSkin = nullptr;
    UObject* StaticMesh = nullptr;
};

// Copies the actor's current values into the record.
void SaveReplicatedState(const AActor* Actor, FReplicatedState& Saved);
// Called after the received values were written over the saved ones: the
// actor's class applies them (AActor::ApplyReplicatedState and its
// overrides). The actor's own steps give each changed value to the actor
// through its setter and finally send "PostNetReceive" when the actor asks
// for it; afterwards the record holds the received values. The replication
// infos add theirs after those steps (ReplicationInfoNatives.cpp).
void ApplyReplicatedState(AActor* Actor, FReplicatedState& Saved);
