#pragma once
// Event sounds: what a page, a slot or an item plays when one of its events
// is raised (after the event's command). Kind 1 plays a sound on the menu
// cube's actor on menu sound channel 8, or 9 with UseSecondChannel; kind 2
// plays on the actor of its target item.

#include "core/Serializer.h"

#include <cstdint>

class FMenuDataElement;
class FMenuManager;
class UObject;

// The archive version from which a sound stores its last value.
inline constexpr int32_t MenuSoundChannelVersion = 271;

class FMenuSound
{
public:
    // Kind 1 or 2 (a sound of any other kind plays nothing).
    explicit FMenuSound(int32_t InKind) : Kind(InKind) {}
    virtual ~FMenuSound() = default;
    FMenuSound(const FMenuSound&) = delete;
    FMenuSound& operator=(const FMenuSound&) = delete;

    // Ref Sound, then from archive version 271 one int32: UseSecondChannel
    // (kind 1) or a reserved value written as 0 (kind 2).
    virtual void Serialize(FSerializer& Ar);
    virtual void Execute(FMenuManager* Manager);

    int32_t Kind = 1;
    UObject* Sound = nullptr;
    int32_t UseSecondChannel = 0;      // kind 1
    FMenuDataElement* Target = nullptr; // kind 2: not stored
};

// A new sound of kind 1 or 2; null for any other kind.
FMenuSound* CreateMenuSound(int32_t Kind);
// A new sound of the same kind and Sound (kind 1 without its second-channel
// switch, kind 2 with the same target); null for null or another kind.
FMenuSound* CopySound(const FMenuSound* Sound);
// Whether a sound object asks for the manager's lead sound before it on
// channel 8 (bit 0x8 of its first value, the flag word).
bool MenuSoundWantsLead(const UObject* Sound);
