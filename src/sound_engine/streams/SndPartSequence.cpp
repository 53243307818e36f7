/*
 * Joins the voice tools of successive parts into one stream of 16-bit samples. Read pulls from the
 * current tool's output node; when that part ends, Advance deletes the tool, moves the queued one
 * up, and the same read goes on filling the buffer. SetCurrent and SetNext take ownership even
 * when they refuse, so a caller must not touch a tool after a 0. Read and Advance share the Asked
 * flag, which keeps one part from asking twice for its successor.
 */
#include "sound_engine/streams/SndPartSequence.h"

#include <cstring>

namespace
{
bool IsEndOfPart(int32_t Code)
{
    // An error counts as an end too, so a part that fails gives way to the next one.
    return Code == SndReadEnd || Code == SndReadTransition || Code == SndReadTransitionNoData ||
           Code == SndReadError;
}

bool IsNearEnd(int32_t Code)
{
    return Code == SndReadEndNear || Code == SndReadEndNotice || Code == SndReadEndNearNoData;
}
} // namespace

SndPartSequenceNode::~SndPartSequenceNode()
{
    delete Current;
    delete Next;
}

bool SndPartSequenceNode::Accepts(const CSndVoiceTool* Tool) const
{
    const SndNode* Output = Tool ? Tool->OutputNode(0) : nullptr;
    return Output && Output->GetFormat().Channels == Format.Channels &&
           Output->GetFormat().Frequency == Format.Frequency;
}

int32_t SndPartSequenceNode::SetCurrent(CSndVoiceTool* Tool)
{
    if (!Accepts(Tool))
    {
        delete Tool;
        return 0;
    }
    delete Current;
    Current = Tool;
    Asked = false;
    State = SndNodeRunning;
    return 1;
}

int32_t SndPartSequenceNode::SetNext(CSndVoiceTool* Tool)
{
    if (!Accepts(Tool))
    {
        delete Tool;
        return 0;
    }
    delete Next;
    Next = Tool;
    return 1;
}

void SndPartSequenceNode::SetEvents(Callback NextPartNeeded, Callback TransitionReached, void* Data)
{
    NextPart = NextPartNeeded;
    Transition = TransitionReached;
    Context = Data;
}

bool SndPartSequenceNode::Advance()
{
    // Catches a part that ended without a near-end code: the callback may call SetNext, and a tool
    // queued there is picked up just below.
    if (!Next && NextPart && !Asked)
    {
        Asked = true;
        NextPart(Context);
    }
    delete Current;
    Current = Next;
    Next = nullptr;
    Asked = false;
    if (!Current)
        return false;
    ++Switches;
    if (Transition)
        Transition(Context);
    return true;
}

int32_t SndPartSequenceNode::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded || !Current)
        return SndReadEnd;
    const uint32_t FrameSamples = Format.Channels;
    auto* Out = static_cast<int16_t*>(Request.Buffer);
    // A part that ends at once lets the next one start in the same read;
    // the bound keeps a run of empty parts from spinning.
    for (int Parts = 0; Produced < Request.Frames && Parts < 16;)
    {
        SndNode* Node = Current->OutputNode(0);
        uint32_t Got = 0;
        const int32_t Code = Node ? Node->Read({Request.Frames - Produced, Out + Produced * FrameSamples}, Got)
                                  : SndReadError;
        Produced += Got;
        if (IsNearEnd(Code) && !Next && NextPart && !Asked)
        {
            Asked = true;
            NextPart(Context);
        }
        if (!IsEndOfPart(Code) && !Current->HasFinished())
        {
            // A part that is still running but gave no frames must leave the loop: Parts does not
            // grow here, so the read would spin.
            if (Got == 0)
                break;
            continue;
        }
        ++Parts;
        if (!Advance())
        {
            State = SndNodeEnded;
            std::memset(Out + Produced * FrameSamples, 0, (Request.Frames - Produced) * FrameSamples * 2);
            // A last read that holds some frames still reports data; the read after it finds the
            // node ended and reports the end.
            return Produced ? SndReadData : SndReadEnd;
        }
    }
    // Produced leaves out the padding. With 2 channels, 256 frames asked and 200 produced, silence
    // starts at sample 400 and covers 56 * 2 * 2 = 224 bytes.
    if (Produced < Request.Frames)
        std::memset(Out + Produced * FrameSamples, 0, (Request.Frames - Produced) * FrameSamples * 2);
    return SndReadData;
}

float SndPartSequenceNode::PlayTime() const
{
    return Current ? Current->PlayTime() : -1.0f;
}

void SndPartSequenceNode::Pause()
{
    if (State != SndNodeRunning)
        return;
    State = SndNodePaused;
    if (Current)
        Current->Pause();
}

void SndPartSequenceNode::Resume()
{
    if (State != SndNodePaused)
        return;
    State = SndNodeRunning;
    if (Current)
        Current->Resume();
}

int32_t SndCreatePartSequenceNode(SndPartSequenceNode** Out, const SndFormat& NodeFormat)
{
    if (!Out || NodeFormat.Tag != 1 || NodeFormat.Bits != 16 || (NodeFormat.Channels != 1 && NodeFormat.Channels != 2))
        return -1;
    auto* Node = new SndPartSequenceNode;
    if (!Node || !Node->SetFormat(NodeFormat))
    {
        delete Node;
        return -1;
    }
    *Out = Node;
    return 0;
}
