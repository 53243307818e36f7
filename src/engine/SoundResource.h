#pragma once
// The sound resource as packages store it: its name and path in the sound
// bank and four values that the sound engine binding interprets. The last
// value is stored only by package versions above 224.

#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

class USound : public UObject
{
    MG_DECLARE_CLASS(USound, UObject, u"Sound")

public:
    USound() = default;
    void SerializeContents(FSerializer& Ar) override;
    // The audio subsystem, when there is one, lets go of the sound first.
    void TearDown() override;

    FName SoundName;
    FString SoundPath;
    int32_t SoundValueA = 0;
    int32_t SoundValueB = 0;
    int32_t SoundValueC = 0;
    int32_t SoundValueD = 0;
    uint8_t RuntimeData[8] = {}; // the sound engine's, never stored
};

// The first package version that stores the fourth sound value.
inline constexpr int32_t SoundValueDVersion = 225;
