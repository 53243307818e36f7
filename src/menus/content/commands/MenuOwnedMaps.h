#pragma once
// The maps of menu content that own their values (event commands and
// sounds by event id, a branch's sub-commands by value): look-ups, stores
// that destroy what they replace, and the stored form of an owner's event
// commands and event sounds.

#include "core/HashMap.h"
#include "core/Serializer.h"

#include <cstdint>

class FMenuCommand;
class FMenuDataElement;
class FMenuSound;
class UMenuPage;

template <class T>
T* FindOwned(const TMapBase<int32_t, T*>& Map, int32_t Key)
{
    T* const* Found = Map.FindValue(Key);
    return Found ? *Found : nullptr;
}

// Takes the value out of the map without destroying it.
template <class T>
T* TakeOwned(TMapBase<int32_t, T*>& Map, int32_t Key)
{
    T* Found = FindOwned(Map, Key);
    Map.RemovePair(Key);
    return Found;
}

// Stores the value under the key (adding it); what the key held goes,
// unless it is the value itself.
template <class T>
void StoreOwned(TMapBase<int32_t, T*>& Map, int32_t Key, T* Value)
{
    if (T** Slot = Map.FindValue(Key))
    {
        if (*Slot != Value)
            delete *Slot;
        *Slot = Value;
    }
    else
        Map.SetValue(Key, Value);
}

// Destroys every value and empties the map.
template <class T>
void DeleteOwned(TMapBase<int32_t, T*>& Map)
{
    for (auto& Pair : Map)
        delete Pair.Value;
    Map.Empty();
}

// A count, then per entry the event id, the command's kind (0: none) and its
// data. Loaded commands are bound to the owner (the item when one is given);
// with AllowedIds, a command for an event not listed is dropped.
void SerializeEventCommands(FSerializer& Ar, TMapBase<int32_t, FMenuCommand*>& Commands, UMenuPage* OwnerPage,
                            FMenuDataElement* OwnerItem, const TArray<int32_t>* AllowedIds);

// How an owner stores its event sounds.
struct FEventSoundRules
{
    bool SecondKindHasBody = false;            // kind 2 stores its body (items) or none (pages)
    bool OldPlainKind = false;                 // a stored kind 13 is a plain sound (pages)
    FMenuDataElement* SecondKindTarget = nullptr; // the item a loaded kind 2 plays on
    // Where an entry without a sound of its own takes a copy from.
    const TMapBase<int32_t, FMenuSound*>* Defaults = nullptr;
};

// A count, then per entry the event id, the sound's kind (0 when there is
// no sound object) and, for the kinds that store one, its body.
void SerializeEventSounds(FSerializer& Ar, TMapBase<int32_t, FMenuSound*>& Sounds, const FEventSoundRules& Rules);
