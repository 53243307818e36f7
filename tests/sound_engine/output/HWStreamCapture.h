#pragma once
// What the tests of hardware stream buffers share: reading back what a
// stream tool wrote into its own buffer, and the passes that drive the
// tools as the engine's game and mixer threads would.

#include "sound_engine/output/CHWStreamToolPC.h"
#include "sound_engine/output/RDSound3D.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace SndTest
{

// The first channel of every frame a stream tool wrote, in the order
// written, from the tool's first write on.
class FHWStreamCapture
{
public:
    // Reads what the tool wrote since the last call; a missing tool, or one
    // that does not stream yet, has written nothing.
    void Collect(const CHWStreamToolPC* Tool);
    // The heard samples as (value, frames) runs.
    std::vector<std::pair<int16_t, uint32_t>> Runs() const;

    std::vector<int16_t> Heard;
    uint32_t Rate = 0; // the frames per second of the last tool read

private:
    const CHWStreamToolPC* From = nullptr;
    uint32_t ReadAt = 0;
};

// Passes of 10 ms over a hardware stream: the renderer's game-thread update,
// the device's clock moved by 441 frames and one mixer pass (which feeds
// the tools), the tool read back after each of them, then the frame step.
// ToolOf names the tool to read at each pass (it may change or go).
void RunHWStreamPasses(RDSound3D& Renderer, int Passes, FHWStreamCapture& Capture,
                       const std::function<const CHWStreamToolPC*()>& ToolOf, const std::function<void()>& FrameStep);

} // namespace SndTest
