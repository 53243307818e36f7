#pragma once
// Small routines shared by the object system and the engine and game code:
// iteration over the states of a class, class and owner tests, the reference
// comparison of replication, the ordering of class keys, script event calls,
// and the switch and test of one animation channel.

#include "core/String.h"
#include "core/math/Vector.h"
#include "object/objects/Field.h"
#include "object/script/AnimChannels.h"

#include <cstdint>

class UPackageMap;
class UActorChannel;

// ---------------------------------------------------------------------------
// States of a struct: its child fields whose class carries CLASS_StateClass,
// then those of each struct up GetParentForInheritance.
class FStateIterator
{
public:
    explicit FStateIterator(UStruct* InStruct);
    explicit operator bool() const { return Field != nullptr; }
    FStateIterator& operator++();
    UState* operator*() const { return static_cast<UState*>(Field); }
    UState* operator->() const { return static_cast<UState*>(Field); }

private:
    void Advance();

    UStruct* Struct;
    UField* Field;
};

// ---------------------------------------------------------------------------
// Class and owner tests.

// The object when its class is the class "Controller" or derives from it; null otherwise.
UObject* CastToController(UObject* Object);

// Whether Other is Actor itself or on its owner chain (Owner, Owner's Owner, ...).
// A chain that loops back on itself ends after each of its actors was seen.
template <class TActor>
bool IsInOwnerChain(const TActor* Actor, const TActor* Other)
{
    constexpr int32_t MaxChain = 65536;
    int32_t Steps = 0;
    for (const TActor* Current = Actor; Current && Steps < MaxChain; Current = Current->Owner, ++Steps)
        if (Current == Other)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Replication of object references. The network side installs both hooks at
// start-up: whether the package map can send the object as a reference on
// the channel's connection, and the flag that keeps the channel's actor dirty.
using FCanSendObjectHook = bool (*)(UPackageMap* Map, UActorChannel* Channel, UObject* Object);
using FKeepChannelDirtyHook = void (*)(UActorChannel* Channel);
extern FCanSendObjectHook GCanSendObject;       // null: every object can be sent
extern FKeepChannelDirtyHook GKeepChannelDirty; // null: nothing to mark

// False when both references are the same; true when the new one can be
// sent; otherwise the channel stays dirty and the result is whether the old
// value was set.
bool ObjectRefChanged(UObject* NewValue, UObject* OldValue, UPackageMap* Map, UActorChannel* Channel);

// ---------------------------------------------------------------------------
// Script events: the event's function is looked up on the object and called
// with the packed parameter block; nothing happens when there is none, or
// when the function expects a larger block than the caller built. True when
// the function ran.
bool CallScriptEvent(UObject* Object, FName EventName, void* Params, int32_t ParamsSize);

void EventSetEMF(UObject* Object, float Value);
void EventServerLaunchGrenade(UObject* Object, int32_t Value, const FVector& Start, const FVector& Direction);
// The function receives a copy of the text, destroyed after the call.
void EventSetPlayerName(UObject* Object, const FString& PlayerName);

// ---------------------------------------------------------------------------
// Animation channels. An index outside 0 .. Count - 1 or a null channel
// changes nothing and is never active.

// Bit 0 of the channel's flags becomes !Disabled and bit 1 becomes 0; the
// other bits stay.
void SetEntryDisabledAt(FAnimChannels& Channels, int32_t Index, bool Disabled);
// Enabled, blend weight above 0 and play rate above 0.
bool IsEntryActiveAt(const FAnimChannels& Channels, int32_t Index);
