#pragma once
// The gap-free transition voice: a node that plays one part's voice tool
// after another. When the current part's data ends inside a read, the rest
// of the read comes from the next part, so parts join on the sample. The
// next part is asked for (the next-part event) as soon as the current one
// signals that its end is near, and again at its end when none is queued;
// the transition event follows every switch. A voice left without a next
// part ends. Everything runs under the sound engine's tool lock.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>

class SndPartSequenceNode final : public SndSourceNode
{
public:
    using Callback = void (*)(void* Context);

    ~SndPartSequenceNode() override;

    // The tool's output 0 must have the node's format. The node owns the tool.
    int32_t SetCurrent(CSndVoiceTool* Tool);
    // Replaces a queued part. 1, or 0 (the tool is deleted) for a format
    // that differs.
    int32_t SetNext(CSndVoiceTool* Tool);
    void SetEvents(Callback NextPartNeeded, Callback TransitionReached, void* Context);

    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    // The current part's play time, -1 without one.
    float PlayTime() const override;
    void Pause() override;
    void Resume() override;

    CSndVoiceTool* CurrentTool() const { return Current; }
    bool HasNext() const { return Next != nullptr; }
    uint32_t Transitions() const { return Switches; }

private:
    bool Accepts(const CSndVoiceTool* Tool) const;
    // The current part is over: the next one (asked for when missing) takes its place.
    bool Advance();

    CSndVoiceTool* Current = nullptr;
    CSndVoiceTool* Next = nullptr;
    Callback NextPart = nullptr;
    Callback Transition = nullptr;
    void* Context = nullptr;
    bool Asked = false;
    uint32_t Switches = 0;
};

// 0 and the node for a 16-bit PCM format of 1 or 2 channels, else -1.
int32_t SndCreatePartSequenceNode(SndPartSequenceNode** Out, const SndFormat& Format);
