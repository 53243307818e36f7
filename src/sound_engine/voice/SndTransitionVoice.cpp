/*
 * Plays resources back to back through one software voice. The voice starts as an ordinary play;
 * its tool is then wrapped in one whose part sequence node takes over the voice's input on the
 * main mix bus, with the first tool as its current part. The wrapper pauses and times the sequence
 * itself and forwards seeks, fades, levels and parameters to the part playing now. It keeps the
 * last parameter block, from which a queued part is made. The entry points hold the tool lock for
 * their whole run.
 */
#include "sound_engine/voice/SndTransitionVoice.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/SndPartSequence.h"
#include "sound_engine/voice/SndPlayBridge.h"

#include <algorithm>

namespace
{

// The voice's tool: the sequence's output, the operations on the part
// that plays now; a next part gets the voice's last parameters.
class CTransitionTool final : public CSndVoiceTool
{
public:
    CTransitionTool() : CSndVoiceTool(1) {}
    ~CTransitionTool() override { delete Node; }

    // Pause and resume go to the sequence node, not to the current part as the calls below do.
    void Pause() override { Node->Pause(); }
    void Resume() override { Node->Resume(); }
    void Seek(SndReal Seconds) override
    {
        if (CSndVoiceTool* Part = Node->CurrentTool())
            Part->Seek(Seconds);
    }
    void Fade(SndReal Duration, int32_t Curve, SndReal Target) override
    {
        if (CSndVoiceTool* Part = Node->CurrentTool())
            Part->Fade(Duration, Curve, Target);
    }
    void SetFadeRecord(const int32_t* Record) override
    {
        if (CSndVoiceTool* Part = Node->CurrentTool())
            Part->SetFadeRecord(Record);
    }
    float PlayTime() const override { return Node->PlayTime(); }
    void GetGains(SndReal& Left, SndReal& Right) const override
    {
        // Unity is the answer while no part is current.
        Left = Right = SndRealOne;
        if (const CSndVoiceTool* Part = Node->CurrentTool())
            Part->GetGains(Left, Right);
    }
    SndNode* OutputNode(uint32_t Index) const override { return Index == 0 ? Node : nullptr; }
    bool HasFinished() const override { return Node->HasEnded(); }
    void SetParameters(const _SoundParam& Block, uint32_t Index) override
    {
        // Kept even when no part is current, because SetNext makes the following part from this
        // copy.
        Params = Block;
        if (CSndVoiceTool* Part = Node->CurrentTool())
            Part->SetParameters(Block, Index);
    }
    void TrackLevelFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group) override
    {
        if (CSndVoiceTool* Part = Node->CurrentTool())
            Part->TrackLevelFade(Level, Duration, Curve, Track, Group);
    }
    void TrackSendFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group) override
    {
        if (CSndVoiceTool* Part = Node->CurrentTool())
            Part->TrackSendFade(Level, Duration, Curve, Track, Group);
    }
    void GetLevelRecord(int32_t* Record) const override
    {
        if (const CSndVoiceTool* Part = Node->CurrentTool())
            Part->GetLevelRecord(Record);
        else if (Record)
            std::fill(Record, Record + 4, 0);
    }
    void SetLevelRecord(const int32_t* Record) override
    {
        if (CSndVoiceTool* Part = Node->CurrentTool())
            Part->SetLevelRecord(Record);
    }

    // Makes a tool for Next in the sequence's own format and queues it on the node. Answers 0 for
    // a null or unloaded resource, for one without a source descriptor unless it is silence, and
    // for a tool that cannot be made.
    int32_t SetNext(const _tdstBlockResourceMem* Next)
    {
        const SndSourceDescriptor* Descriptor = SndGetSourceDescriptor(Next);
        if (!Next || !Next->Loaded || (!Descriptor && Next->Type != SndResSilence))
            return 0;
        const SndSourceDescriptor None;
        const SndFormat PartFormat = Node->GetFormat();
        CSndVoiceTool* Part = nullptr;
        if (SndCreateToolForResource(&Part, Descriptor ? *Descriptor : None, &PartFormat, Next, &Params) != 0)
            return 0;
        return Node->SetNext(Part);
    }

    // Null until SndCreatePartSequenceNode fills it. The methods above use it unchecked, so the
    // tool may be given to a voice only after that call has succeeded.
    SndPartSequenceNode* Node = nullptr;
    _SoundParam Params;
};

} // namespace

SndVoice* SndVmPlayTransitionVoice(const _tdstBlockResourceMem* First, const _tdstBlockResourceMem* Next,
                                   const _SoundParam* Params, int32_t Priority, int32_t QuietDrop,
                                   const void* State3D)
{
    SndToolLockScope Lock;
    SndVoice* Voice = SndVmPlay(First, Params, Priority, QuietDrop, State3D);
    SndMixBus* Bus = g_SndVoiceManager.GetMainMixBus();
    // The swap needs a running tool with exactly one software channel attached to the bus; another
    // voice is returned just as SndVmPlay left it.
    if (!Voice || !Voice->Tool || Voice->ToolState != 1 || Voice->ChannelCount != 1 || !Voice->Channels ||
        !Voice->Channels[0].Software || Voice->Channels[0].Handle < 0 || !Bus)
        return Voice;
    CSndVoiceTool* Part = Voice->Tool;
    SndNode* PartOutput = Part->OutputNode(0);
    auto* Tool = new CTransitionTool;
    if (!Tool || !PartOutput || SndCreatePartSequenceNode(&Tool->Node, PartOutput->GetFormat()) != 0)
    {
        delete Tool;
        return Voice;
    }
    if (Params)
        Tool->Params = *Params;
    Tool->Resource = Part->Resource;
    Tool->Format = Part->Format;
    // The sequence takes the part's place on the bus, then the part itself.
    if (Bus->ReplaceInput(Tool->Node, Voice->Channels[0].Handle) != 1)
    {
        // Voice->Tool still points at the first part here, so dropping the wrapper leaves the
        // voice as it was.
        delete Tool;
        return Voice;
    }
    Tool->Node->SetCurrent(Part);
    Voice->Tool = Tool;
    // A refused next part is not reported here; the caller gets the voice either way and can queue
    // another with SndVmSetTransitionNext.
    if (Next)
        Tool->SetNext(Next);
    return Voice;
}

int32_t SndVmSetTransitionNext(SndVoice* Voice, const _tdstBlockResourceMem* Next)
{
    SndToolLockScope Lock;
    // A voice that kept its plain tool fails the cast and is answered like a null voice.
    auto* Tool = Voice ? dynamic_cast<CTransitionTool*>(Voice->Tool) : nullptr;
    return Tool ? Tool->SetNext(Next) : 0;
}

int32_t SndVmTransitionCount(const SndVoice* Voice)
{
    SndToolLockScope Lock;
    const auto* Tool = Voice ? dynamic_cast<const CTransitionTool*>(Voice->Tool) : nullptr;
    return Tool ? int32_t(Tool->Node->Transitions()) : -1;
}
