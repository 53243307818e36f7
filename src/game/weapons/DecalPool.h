#pragma once
// The rules of the pooled bullet decals: which way a decal faces for a hit
// (grazing hits are turned towards the normal so the decal never stretches
// past 1 / 0.6), and where a new hit's decal goes in a fixed pool: merged
// into a close decal that grows a level (absorbing smaller ones around it),
// kept when a full-grown one already covers it, else the first free slot or
// the slot farthest from the player.

#include "core/math/Vector.h"

#include <cstdint>

inline constexpr int32_t DecalPoolSize = 50;
inline constexpr int32_t DecalMaxLevel = 4;

struct FPooledDecal
{
    FVector Location;
    FVector Facing{1, 0, 0}; // the unit X axis of its rotation (into the surface)
    bool bInUse = false;
    float Scale = 1.0f; // the cosine it was placed with
    int32_t Level = 0;
    float Sizes[DecalMaxLevel + 1] = {};
    float DrawScale = 0.0f;

    FVector Center() const { return Location + Facing * 10.0f; }
    float SizeAt(int32_t AtLevel) const;
};

struct FDecalFacing
{
    FVector Facing;       // the direction the decal is placed along (F)
    float Cosine = 1.0f;  // c, at least 0.6
    bool bMerge = true;   // false when the hit gives no usable angle
};
// F and c for a hit of normal N by a shot of unit direction V.
FDecalFacing ComputeDecalFacing(const FVector& Normal, const FVector& Direction);

// The slots a merge absorbs: at most the whole pool, kept in place (a choice
// is made for every bullet hit; it allocates nothing).
struct FDecalSlotList
{
    int32_t Slots[DecalPoolSize] = {};
    int32_t Num = 0;

    void Add(int32_t Slot)
    {
        if (Num < DecalPoolSize)
            Slots[Num++] = Slot;
    }
    const int32_t* begin() const { return Slots; }
    const int32_t* end() const { return Slots + Num; }
};

// The pool: its decals, and beside them the centers of the ones in use laid
// out one coordinate to an array, so that the scan for the nearest and the
// farthest decal is one straight loop over plain floats. Slots are changed
// only through it, which keeps the two in step.
class FDecalPool
{
public:
    // Padded to a whole number of 8-float lanes; the padding is never in use.
    static constexpr int32_t Lanes = 8;
    static constexpr int32_t Padded = (DecalPoolSize + Lanes - 1) / Lanes * Lanes;

    FDecalPool();

    const FPooledDecal& operator[](int32_t Slot) const { return Decals[Slot]; }
    static constexpr int32_t Num() { return DecalPoolSize; }

    void Set(int32_t Slot, const FPooledDecal& Decal);
    void Free(int32_t Slot);
    // Level, draw scale from its sizes, cosine, location and facing; in use.
    void Place(int32_t Slot, const FVector& Center, int32_t Level, const FDecalFacing& Facing);
    // A slot that is never merged into nor given up (an empty place).
    void Block(int32_t Slot);

    // First free slot (-1 none); the nearest decal in use to Hit and the
    // farthest from Player (first of equals; -1 none) with their squared
    // distances.
    struct FScan
    {
        int32_t FirstFree = -1, Nearest = -1, Farthest = -1;
        float NearestSquared = 0.0f;
    };
    FScan Scan(const FVector& Hit, const FVector& Player) const;

private:
    void Refresh(int32_t Slot);

    FPooledDecal Decals[DecalPoolSize];
    alignas(32) float CenterX[Padded] = {};
    alignas(32) float CenterY[Padded] = {};
    alignas(32) float CenterZ[Padded] = {};
    alignas(32) int32_t InUse[Padded] = {}; // -1 in use, 0 free
    int32_t FreeSlots = DecalPoolSize;
};

struct FDecalChoice
{
    int32_t Slot = -1;       // the decal placed or kept; -1 none
    bool bPlace = false;     // placed anew (else kept as it is)
    FVector Center;          // where it is placed
    int32_t Level = 0;       // at which level
    FDecalSlotList Freed;    // smaller decals absorbed by a merge
};
// Size = the hit's projected size (base size / c); Player = the local player's place.
FDecalChoice ChooseDecalSlot(const FDecalPool& Pool, const FVector& Hit, float Size, float Cosine,
                             const FVector& Player, bool bNoMerge);
// Places a decal: level, draw scale from its sizes, cosine, location and facing.
void PlaceDecal(FPooledDecal& Decal, const FVector& Center, int32_t Level, const FDecalFacing& Facing);
