#pragma once
// The node at the head of a looping or sequenced voice: it reads its one
// input and, when the input's data ends, raises "next part needed" and
// "transition point reached", then goes on with whatever input the events
// left it (the same source restarted at its loop start, or the next part).

#include "sound_engine/mix/SndNode.h"

#include <cstdint>

class SndStreamNode : public SndNode
{
public:
    using Callback = void (*)(void* Data);
    static int32_t Create(SndStreamNode** Out, const SndFormat& Format);
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }
    void SetEvents(Callback NextPart, Callback Transition, void* Data);

    bool StreamToolNode = false;
    // An input that ended and was not replaced by the events leaves the
    // node playing silence rather than ending it (a looping voice's track
    // that waits for the others).
    bool HoldAtEnd = false;

private:
    SndNode* Input = nullptr;
    Callback NextPartNeeded = nullptr;
    Callback TransitionReached = nullptr;
    void* EventData = nullptr;
};
