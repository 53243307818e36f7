#include "sound_engine/voice/SndStreamNode.h"

#include <algorithm>


int32_t SndStreamNode::Create(SndStreamNode** Out, const SndFormat& NodeFormat)
{
    auto* Node = new SndStreamNode();
    if (!Node || !Node->SetFormat(NodeFormat))
    {
        delete Node;
        return -1;
    }
    *Out = Node;
    return 0;
}

bool SndStreamNode::FormatMatches(const SndFormat& Other) const
{
    return FormatIsValid(Other) && Other.Channels == Format.Channels && Other.Frequency == Format.Frequency;
}

int32_t SndStreamNode::AttachInput(SndNode* NewInput)
{
    if (Input || !NewInput || !FormatMatches(NewInput->GetFormat()))
        return -1;
    Input = NewInput;
    return 0;
}

int32_t SndStreamNode::DetachInput(int32_t)
{
    if (!Input)
        return 0;
    Input = nullptr;
    return 1;
}

void SndStreamNode::SetEvents(Callback NextPart, Callback Transition, void* Data)
{
    NextPartNeeded = NextPart;
    TransitionReached = Transition;
    EventData = Data;
}

int32_t SndStreamNode::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
    {
        std::fill(Request.Buffer, Request.Buffer + Request.Frames * Format.Channels, int16_t(0));
        Produced = Request.Frames;
        return SndReadDataToo;
    }
    // A loop that yields nothing twice in a row ends the stream.
    int32_t EmptyLoops = 0;
    while (Produced < Request.Frames && Input && EmptyLoops < 2)
    {
        uint32_t Got = 0;
        const SndReadRequest Rest{Request.Frames - Produced, Request.Buffer + Produced * Format.Channels};
        const int32_t Status = Input->Read(Rest, Got);
        if (Status == SndReadNoData || Status < 0)
            break;
        Produced += std::min(Got, Rest.Frames);
        if (Status != SndReadEnd)
            continue;
        EmptyLoops = Got ? 0 : EmptyLoops + 1;
        SndNode* Before = Input;
        if (NextPartNeeded)
            NextPartNeeded(EventData);
        if (TransitionReached)
            TransitionReached(EventData);
        if (Input == Before && Input->HasEnded())
        {
            if (HoldAtEnd)
            {
                std::fill(Request.Buffer + Produced * Format.Channels,
                          Request.Buffer + Request.Frames * Format.Channels, int16_t(0));
                Produced = Request.Frames;
                return SndReadData;
            }
            break;
        }
    }
    if (Produced < Request.Frames)
    {
        std::fill(Request.Buffer + Produced * Format.Channels, Request.Buffer + Request.Frames * Format.Channels,
                  int16_t(0));
        State = SndNodeEnded;
        return SndReadEnd;
    }
    return SndReadData;
}
