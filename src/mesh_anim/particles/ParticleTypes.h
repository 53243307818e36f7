#pragma once
// The small value types of the particle emitters: ranges drawn from the
// process-wide random generator, the curve keys an emitter scales its
// particles by over their life, and the particle record itself.

#include "core/Random.h"
#include "core/math/Color.h"
#include "core/math/Vector.h"

#include <cstdint>

class UObject;

// A random value of Min..Max: Max + (Min - Max) * r, r uniform in [0, 1).
struct FRange
{
    float Min = 0.0f;
    float Max = 0.0f;

    float GetRand() const { return GetRand(RandomUnitFloat()); }
    // The value for a unit float drawn by the caller.
    float GetRand(float Unit) const { return Max + (Min - Max) * Unit; }
};

// Three ranges; a random vector draws Z first, then Y, then X.
struct FRangeVector
{
    FRange X;
    FRange Y;
    FRange Z;

    FVector GetRand() const
    {
        const float RZ = Z.GetRand();
        const float RY = Y.GetRand();
        const float RX = X.GetRand();
        return FVector(RX, RY, RZ);
    }
    void Scale(float Factor);
};

struct FParticleColorScale
{
    float RelativeTime = 0.0f;
    FColor Color;
};

struct FParticleTimeScale
{
    float RelativeTime = 0.0f;
    float RelativeSize = 0.0f;
};

struct FParticleVelocityScale
{
    float RelativeTime = 0.0f;
    FVector RelativeVelocity;
};

struct FParticleRevolutionScale
{
    float RelativeTime = 0.0f;
    FVector RelativeRevolution;
};

struct FParticleSound
{
    UObject* Sound = nullptr;
    float Radius = 0.0f; // further settings the emitter steps do not read
    float Pitch = 0.0f;
    float Volume = 0.0f;
    FRange Probability;
};

// Particle flags.
inline constexpr uint32_t PTF_Active = 0x01;
inline constexpr uint32_t PTF_Resting = 0x02;
inline constexpr uint32_t PTF_JustSpawned = 0x04;
inline constexpr uint32_t PTF_NewColor = 0x08; // drawn with its full colour once, then eased
inline constexpr uint32_t PTF_Hidden = 0x10;
inline constexpr uint32_t PTF_Guaranteed = 0x20;
inline constexpr uint32_t PTF_PhysicsDriven = 0x40;
inline constexpr uint32_t PTF_PhysicsContact = 0x80;
inline constexpr uint32_t PTF_Alive = PTF_Active | PTF_Hidden;

// A particle slot. Dead slots have flags 0.
struct FParticle
{
    FVector Location;
    FVector OldLocation;
    FVector Velocity;
    FVector Size;
    FVector ColourTint;
    float SmoothedColor[4] = {};
    FVector SpinRate;
    FVector SpawnPosition;
    FVector SpawnSize;
    FVector SpawnSpin;
    FVector OrbitCentre;
    FVector OrbitRate;
    FColor Color;
    uint32_t Flags = 0;
    float Time = 0.0f;
    float Lifetime = 0.0f;
    uint8_t HitCount = 0;
    uint8_t Cell = 0;
    uint8_t LODKey = 0;
    float PendingTime = 0.0f;

    bool IsAlive() const { return (Flags & PTF_Alive) != 0; }
};

// The fractional part y - floor(y).
float ParticleFrac(float Value);

// The curve lookup of the key arrays: the first entry whose RelativeTime is
// at least Key, interpolated from the entry before it (or from Default at
// time 0 for the first entry). False when no entry qualifies: the caller
// keeps its value. Entries of equal times interpolate with alpha 1.
template <class TEntry, class TValue, class TGet>
bool LookupParticleCurve(const TEntry* Entries, int32_t Count, float Key, const TValue& Default, TGet Get, TValue& Out)
{
    for (int32_t I = 0; I < Count; ++I)
    {
        const TEntry& Found = Entries[I];
        if (Found.RelativeTime < Key)
            continue;
        const float PrevTime = I > 0 ? Entries[I - 1].RelativeTime : 0.0f;
        const TValue Prev = I > 0 ? Get(Entries[I - 1]) : Default;
        const float Span = Found.RelativeTime - PrevTime;
        const float Alpha = (Found.RelativeTime == 0.0f || Span <= 0.0f) ? 1.0f : (Key - PrevTime) / Span;
        Out = Prev + (Get(Found) - Prev) * Alpha;
        return true;
    }
    return false;
}

// Appends Count zeroed elements; nothing for a count of 0 or less.
template <class TArrayType>
void AppendZeroed(TArrayType& Array, int32_t Count)
{
    if (Count > 0)
        Array.AddZeroed(Count);
}

// The integer part of Value toward zero, clamped into 32 bits; 0 for NaN.
inline int32_t TruncateToInt(double Value)
{
    if (!(Value == Value))
        return 0;
    if (Value >= 2147483647.0)
        return 2147483647;
    if (Value <= -2147483648.0)
        return -2147483647 - 1;
    return int32_t(Value);
}
