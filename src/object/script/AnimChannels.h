#pragma once
// The animation channel set of a skeletal mesh instance, as the shared
// routines that switch one channel on or off and test whether it plays see
// it. The skeletal animation code derives its channels from FAnimChannel and
// owns the set.

#include <cstdint>

class FAnimChannel
{
public:
    FAnimChannel() = default;
    FAnimChannel(const FAnimChannel&) = delete;
    FAnimChannel& operator=(const FAnimChannel&) = delete;
    virtual ~FAnimChannel() = default;

    // The rate factor the channel was played with.
    virtual float GetPlayRate() const = 0;

    // Bits 0 and 1 of the flags word of a new channel: 1 and 0 when the play
    // flags carry 0x1 or 0x4, else 0 and 1.
    static constexpr uint32_t InitialEnableBits(uint32_t PlayFlags) { return (PlayFlags & 0x5) ? 0x1u : 0x2u; }

    static constexpr uint32_t EnabledBit = 0x1; // the channel counts as playing only with it

    uint32_t ChannelFlags = 0;
    float BlendWeight = 0.0f; // current blend weight
};

struct FAnimChannels
{
    int32_t Count = 0;                 // entries of Channels
    FAnimChannel** Channels = nullptr; // Count pointers; an entry may be null
};
