// Shared routines of the object system and the engine and game code.

#include "object/script/SharedObjectRoutines.h"

#include "object/objects/Class.h"
#include "object/objects/ObjectNames.h"
#include "object/script/ScriptEvents.h"

#include <cstddef>

// While GCanSendObject is null, ObjectRefChanged reports two differing references as changed and
// does not reach GKeepChannelDirty.
FCanSendObjectHook GCanSendObject = nullptr;
FKeepChannelDirtyHook GKeepChannelDirty = nullptr;

// ---------------------------------------------------------------------------
// States of a struct.

FStateIterator::FStateIterator(UStruct* InStruct) : Struct(InStruct), Field(InStruct ? InStruct->FirstChild : nullptr)
{
    // Moves to the first state at once, so the iterator can be tested and dereferenced right after
    // construction.
    Advance();
}

FStateIterator& FStateIterator::operator++()
{
    // Advance stops on the field it starts from if that is a state, so the current one has to be
    // stepped over first or the loop would never move on.
    if (Field)
        Field = Field->NextField;
    Advance();
    return *this;
}

void FStateIterator::Advance()
{
    // A null Field with a Struct left means that struct's list is used up and the search goes on
    // in the parent. Once Struct is null too, the iteration is over.
    while (Struct)
    {
        for (; Field; Field = Field->NextField)
            if (Field->GetClass() && (Field->GetClass()->ClassBits & CLASS_StateClass))
                return;
        Struct = Struct->GetParentForInheritance();
        Field = Struct ? Struct->FirstChild : nullptr;
    }
    Field = nullptr;
}

// ---------------------------------------------------------------------------
// Class tests and replication.

UObject* CastToController(UObject* Object)
{
    if (!Object)
        return nullptr;
    // The class is looked up by name on each call; when it is not found, no object passes the
    // test.
    UObject* Controller =
        UObject::FindObjectByName(UClass::StaticClass(), ANY_PACKAGE, FName(), FName(), FName(NAME_Controller), true);
    return Controller && Object->IsA(static_cast<UClass*>(Controller)) ? Object : nullptr;
}

bool ObjectRefChanged(UObject* NewValue, UObject* OldValue, UPackageMap* Map, UActorChannel* Channel)
{
    if (NewValue == OldValue)
        return false;
    if (!GCanSendObject || GCanSendObject(Map, Channel, NewValue))
        return true;
    if (GKeepChannelDirty)
        GKeepChannelDirty(Channel);
    // If the old value was A and the new one cannot be sent, the answer is true; if the old value
    // was null it is false, and only the dirty mark records the difference.
    return OldValue != nullptr;
}

// ---------------------------------------------------------------------------
// Script events.

bool CallScriptEvent(UObject* Object, FName EventName, void* Params, int32_t ParamsSize)
{
    // A null Params counts as 0 bytes. EventSetEMF packs 4 bytes, so a function with a block of 8
    // is refused, while one that takes no parameters still runs.
    UFunction* Function = LookupScriptEvent(Object, EventName);
    if (!Function)
        return false;
    // A function that reads more than the caller packed would read past the block.
    if (int32_t(Function->ParamBlockSize) > (Params ? ParamsSize : 0))
        return false;
    Object->CallScriptFunction(Function, Params, 0);
    return true;
}

namespace
{
struct FGrenadeParams
{
    int32_t Value;
    FVector Start;
    FVector Direction;
};
// The block is handed over as raw memory, so its layout has to be fixed: the integer at 0, Start
// at 4 and Direction 12 bytes later at 16.
static_assert(offsetof(FGrenadeParams, Start) == 4 && offsetof(FGrenadeParams, Direction) == 16);
} // namespace

void EventSetEMF(UObject* Object, float Value)
{
    CallScriptEvent(Object, FName(NAME_setEMF), &Value, int32_t(sizeof(Value)));
}

void EventServerLaunchGrenade(UObject* Object, int32_t Value, const FVector& Start, const FVector& Direction)
{
    FGrenadeParams Block{Value, Start, Direction};
    CallScriptEvent(Object, FName(NAME_serverLaunchGrenade), &Block, int32_t(sizeof(Block)));
}

void EventSetPlayerName(UObject* Object, const FString& PlayerName)
{
    // The block is passed as writable memory, so the copy keeps the caller's const string out of
    // the script's reach.
    FString Copy(PlayerName);
    CallScriptEvent(Object, FName(NAME_SetPlayerName), &Copy, int32_t(sizeof(Copy)));
}

// ---------------------------------------------------------------------------
// Animation channels.

namespace
{
FAnimChannel* ChannelAt(const FAnimChannels& Channels, int32_t Index)
{
    if (Index < 0 || Index >= Channels.Count || !Channels.Channels)
        return nullptr;
    return Channels.Channels[Index];
}
} // namespace

void SetEntryDisabledAt(FAnimChannels& Channels, int32_t Index, bool Disabled)
{
    // Both low bits are cleared before bit 0 is set again: flags of 7 become 4 when disabled and 5
    // when enabled.
    if (FAnimChannel* Channel = ChannelAt(Channels, Index))
        Channel->ChannelFlags = (Channel->ChannelFlags & ~0x3u) | (Disabled ? 0u : FAnimChannel::EnabledBit);
}

bool IsEntryActiveAt(const FAnimChannels& Channels, int32_t Index)
{
    const FAnimChannel* Channel = ChannelAt(Channels, Index);
    // An enabled channel with a weight or play rate of exactly 0 is not active.
    return Channel && (Channel->ChannelFlags & FAnimChannel::EnabledBit) && Channel->BlendWeight > 0.0f &&
           Channel->GetPlayRate() > 0.0f;
}
