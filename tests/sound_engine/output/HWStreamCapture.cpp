/*
 * Records what a streaming tool writes into its ring buffer, one sample per frame.
 * RunHWStreamPasses drives the renderer and collects after the update and after the mixer pass;
 * Collect reads from where it stopped up to the write position, and Runs folds the samples into
 * value and length pairs.
 */
#include "sound_engine/output/HWStreamCapture.h"

#include "sound_engine/base/SndThread.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SndTest
{

void FHWStreamCapture::Collect(const CHWStreamToolPC* Tool)
{
    if (!Tool || Tool->State == CHWStreamToolPC::Created || !Tool->Buffer || Tool->BufferBytes == 0)
        return;
    // A new tool starts reading at 0, while the samples already heard stay.
    if (Tool != From)
    {
        From = Tool;
        ReadAt = 0;
    }
    Rate = Tool->Rate;
    const uint32_t FrameBytes = Tool->Channels * 2;
    // Equal positions mean nothing new, so calls must come before the writer gets a full buffer
    // ahead.
    while (ReadAt != Tool->WritePosition)
    {
        void *A = nullptr, *B = nullptr;
        uint32_t NA = 0, NB = 0;
        ASSERT_EQ(Tool->Buffer->Buffer->Lock(ReadAt, FrameBytes, &A, &NA, &B, &NB, 0), ds8::DS_OK);
        int16_t First = 0;
        std::memcpy(&First, A, 2);
        Tool->Buffer->Buffer->Unlock(A, NA, B, NB);
        Heard.push_back(First);
        ReadAt = (ReadAt + FrameBytes) % Tool->BufferBytes;
    }
}

std::vector<std::pair<int16_t, uint32_t>> FHWStreamCapture::Runs() const
{
    std::vector<std::pair<int16_t, uint32_t>> Out;
    for (const int16_t Sample : Heard)
    {
        if (Out.empty() || Out.back().first != Sample)
            Out.emplace_back(Sample, 0);
        ++Out.back().second;
    }
    return Out;
}

void RunHWStreamPasses(RDSound3D& Renderer, int Passes, FHWStreamCapture& Capture,
                       const std::function<const CHWStreamToolPC*()>& ToolOf, const std::function<void()>& FrameStep)
{
    for (int Pass = 0; Pass < Passes; ++Pass)
    {
        EnterCriticalSectionTool_();
        Renderer.Update();
        QuitCriticalSectionTool();
        Capture.Collect(ToolOf());
        ASSERT_EQ(RDSound3D::GetDSObject()->Advance(441), ds8::DS_OK);
        Renderer.MixerPass();
        Capture.Collect(ToolOf());
        FrameStep();
    }
}

} // namespace SndTest
