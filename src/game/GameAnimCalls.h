#pragma once
// Small calls the game classes share on animation channels, mesh bones and
// light records: forwarding a value to one channel of a set, the playing
// time of a sequence, the bone a camera hangs from, and a light's state.

#include "core/Names.h"

#include <cstdint>

class AActor;
class FAnimChannels;
class UObject;

// Passes Value to the position of channel Index of Channels when the set
// has that channel; a blend there passes it to its incoming channel (the
// second entry of its own set). Nothing otherwise.
void ForwardToChannel(FAnimChannels* Channels, int32_t Index, float Value);

// Seconds the sequence takes on the actor's skeletal mesh instance at Rate:
// frame count / (sequence rate x Rate). 0 without an instance or sequence,
// and 0 for a zero or non-finite product (a rate of 0 never ends).
float AnimPlayLength(const AActor* Actor, FName Sequence, float Rate);

// An actor, its mesh instance and the index of the bone it names.
struct FCameraBone
{
    AActor* Actor = nullptr;
    UObject* Instance = nullptr;
    int32_t Bone = -1;
};

// Fills Out for Actor with the bone named by its BoneName member (-1 when
// it has none, or no skeletal instance knows the name).
void ResolveCameraBone(AActor* Actor, FCameraBone& Out);

// A light's switchable state: thirteen words and one flag.
struct FLightStateRecord
{
    static constexpr int32_t WordCount = 13;
    uint32_t Words[WordCount] = {};
    bool bFlag = false;
};

void CopyLightState(FLightStateRecord& Destination, const FLightStateRecord& Source);
