#pragma once
// What the play tests share: a recording stand-in for the plays of one
// resource type (each play a leaf the test ends, stops or inspects), and
// resources built by hand.

#include "sound_engine/plays/SndResourcePlay.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace SndTest
{

struct FLeafPlay
{
    uint32_t Id = 0;
    SndReal Volume = 0;
    uint32_t SwitchWord = 0;
    bool Ended = false;
    bool Stopped = false;
    bool Paused = false;
    int32_t Updates = 0;
};

// Registers itself for a type while it lives; every play of that type
// becomes a leaf.
class FLeafPlays
{
public:
    explicit FLeafPlays(int32_t Type);
    ~FLeafPlays();
    FLeafPlays(const FLeafPlays&) = delete;
    FLeafPlays& operator=(const FLeafPlays&) = delete;

    // The ids of the leaves in play order.
    std::vector<uint32_t> Order() const;
    FLeafPlay& Last() { return Leaves.back(); }
    // Ends the most recent leaf that still plays.
    void EndCurrent();
    size_t Running() const;

    std::deque<FLeafPlay> Leaves;
    // Resources whose plays fail.
    std::vector<uint32_t> FailIds;

private:
    int32_t Type;
};

// A loaded resource of a type, by hand.
_tdstBlockResourceMem HandMade(uint32_t Id, int32_t Type, SndReal Volume = 0, void* TypeData = nullptr);

} // namespace SndTest
