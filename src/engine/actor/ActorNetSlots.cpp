/*
 * Keeps a small fixed table inside each actor that ties a connection to its channel and its next
 * update time. Lookups scan the table by connection pointer, and setting, clearing and advancing
 * all go through that scan. A null connection marks a free slot, and NF_SlotsUnused turns the scan
 * off.
 */
#include "engine/actor/ActorNetSlots.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"

#include <algorithm>
#include <cmath>

int32_t FindConnectionSlot(const AActor* Actor, const UObject* Connection)
{
    if (!Actor || !Connection || (Actor->msNetwork.NetFlags & NF_SlotsUnused))
        return -1;
    for (int32_t Slot = 0; Slot < ActorNetSlotCount; ++Slot)
        if (Actor->msNetwork.Slots[Slot].Connection == Connection)
            return Slot;
    return -1;
}

UObject* FindConnectionEntry(const AActor* Actor, const UObject* Connection)
{
    // Null can mean either no slot or a slot claimed without a channel.
    const int32_t Slot = FindConnectionSlot(Actor, Connection);
    return Slot < 0 ? nullptr : Actor->msNetwork.Slots[Slot].Channel;
}

int32_t SetConnectionEntry(AActor* Actor, UObject* Connection, UObject* Channel)
{
    if (!Actor || !Connection || (Actor->msNetwork.NetFlags & NF_SlotsUnused))
        return -1;
    int32_t Slot = FindConnectionSlot(Actor, Connection);
    // The first free slot is taken only when the connection has none, so a connection never fills
    // two.
    for (int32_t Free = 0; Slot < 0 && Free < ActorNetSlotCount; ++Free)
        if (!Actor->msNetwork.Slots[Free].Connection)
            Slot = Free;
    if (Slot < 0)
        return -1;
    // Clearing leaves the old time behind, so a new owner must start from zero.
    if (Actor->msNetwork.Slots[Slot].Connection != Connection)
        Actor->msNetwork.Slots[Slot].NextUpdateTime = 0.0f;
    Actor->msNetwork.Slots[Slot].Connection = Connection;
    Actor->msNetwork.Slots[Slot].Channel = Channel;
    return Slot;
}

void ClearConnectionEntry(AActor* Actor, const UObject* Connection)
{
    const int32_t Slot = FindConnectionSlot(Actor, Connection);
    if (Slot < 0)
        return;
    Actor->msNetwork.Slots[Slot].Connection = nullptr;
    Actor->msNetwork.Slots[Slot].Channel = nullptr;
}

void AdvanceConnectionUpdateTime(AActor* Actor, int32_t Slot, UObject* Connection, float Now)
{
    if (!Actor)
        return;
    if (Slot < 0)
    {
        Slot = FindConnectionSlot(Actor, Connection);
        // Claims a slot without a channel so the time has somewhere to live; a full table ends the
        // call.
        if (Slot < 0)
            Slot = SetConnectionEntry(Actor, Connection, nullptr);
        if (Slot < 0)
            return;
    }
    if (Slot >= ActorNetSlotCount)
        return;
    float& Next = Actor->msNetwork.Slots[Slot].NextUpdateTime;
    const float Rate = Actor->msNetwork.NetUpdateRate;
    // Written negated so NaN is caught too, and the division below never sees zero.
    if (!(Rate > 0.0f))
    {
        Next = Now;
        return;
    }
    const float Period = 1.0f / Rate;
    // Moves by whole periods, keeping the phase: rate 4, Next 1.0 and Now 1.6 give 1.5.
    Next = Next + Period * std::floor((Now - Next) / Period);
}

float GetConnectionUpdateTime(const AActor* Actor, int32_t Slot)
{
    return Actor && Slot >= 0 && Slot < ActorNetSlotCount ? Actor->msNetwork.Slots[Slot].NextUpdateTime : 0.0f;
}

float ScaleNetPriority(const AActor* Actor, float Time)
{
    if (!Actor)
        return 0.0f;
    const float Scaled = Actor->msNetwork.NetPriority * Time;
    if (!(Actor->msNetwork.NetFlags & NF_AlwaysRelevant))
        return Scaled;
    // Rates below 10 shrink the priority, so rate 5 halves it; higher rates add nothing.
    return Scaled * std::min(Actor->msNetwork.NetUpdateRate * 0.1f, 1.0f);
}

int32_t AActor::InterceptFunctionCall(UFunction* Function, void* Params, void*)
{
    return GEngineServices.NetDriver ? GEngineServices.NetDriver->InterceptFunctionCall(this, Function, Params) : 0;
}
