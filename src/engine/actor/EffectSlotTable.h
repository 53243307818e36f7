#pragma once
// A player's table of running screen and pad effects, keyed by effect kind:
// each kind holds at most one entry with two values and the actor that
// started it. Adding a kind already present keeps the running entry.

#include "core/Array.h"

#include <cstdint>

class UObject;

struct FEffectSlot
{
    int32_t Key = 0;
    int32_t ValueA = 0;
    int32_t ValueB = 0;
    UObject* Owner = nullptr;
};

class FEffectSlotTable
{
public:
    // The index of the entry of Key, added with the values when missing.
    int32_t FindOrAdd(int32_t Key, int32_t ValueA, int32_t ValueB, UObject* Owner)
    {
        if (const int32_t At = IndexOf(Key); At >= 0)
            return At;
        FEffectSlot Slot;
        Slot.Key = Key;
        Slot.ValueA = ValueA;
        Slot.ValueB = ValueB;
        Slot.Owner = Owner;
        return Slots.AddItem(Slot);
    }
    void RemoveByKey(int32_t Key)
    {
        if (const int32_t At = IndexOf(Key); At >= 0)
            Slots.Remove(At);
    }
    const FEffectSlot* Find(int32_t Key) const
    {
        const int32_t At = IndexOf(Key);
        return At >= 0 ? &Slots[At] : nullptr;
    }
    int32_t Num() const { return Slots.Num(); }
    // Entries started by an actor that is going away.
    void RemoveOwner(const UObject* Owner)
    {
        for (int32_t I = Slots.Num() - 1; I >= 0; --I)
            if (Slots[I].Owner == Owner)
                Slots.Remove(I);
    }

private:
    int32_t IndexOf(int32_t Key) const
    {
        for (int32_t I = 0; I < Slots.Num(); ++I)
            if (Slots[I].Key == Key)
                return I;
        return -1;
    }
    TArray<FEffectSlot> Slots;
};
