#pragma once
// What the sound output's tests share: the engine's locks and options in a
// folder of the test's, a device on the manual clock whose mix is kept, and
// sources of known PCM.

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/output/RDSound3D.h"

#include "platform/dsound8/DSound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace SndTest
{

// A 16-bit source that counts: frame n holds (n mod 30000) + 1 in every
// channel, so a gap, a repeat or stale data shows. It ends after Limit
// frames (none: never).
class FCountingSource : public SndSourceNode
{
public:
    FCountingSource(uint32_t Channels, uint32_t Rate, uint64_t Limit = ~0ull);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    uint64_t Next = 0;
    uint64_t Limit;
};
int16_t CountingValue(uint64_t Frame);

class FOutputFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the renderer at 44,100 Hz 16-bit stereo (the mixer thread as set).
    void MakeRenderer(bool Thread = false, uint32_t Lead = 441, uint32_t Granule = 1);
    // Moves the device's clock by Frames, then runs one mixer pass.
    void Step(uint32_t Frames);
    std::basic_string<int16_t> TakePcm() { return Sink->Take(); }

    FTempFolder Folder;
    std::shared_ptr<ds8::NullSink> Sink;
    RDSound3D* Renderer = nullptr;
    int64_t LiveAtStart = 0;
};

} // namespace SndTest
