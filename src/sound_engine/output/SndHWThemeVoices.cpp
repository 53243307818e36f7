/*
 * Connects the transition voices to the hardware stream tools of the current renderer. One shared
 * SndTransitionVoices instance, built on first use, drives four callbacks: PartFormat settles the
 * format, Attach makes a tool for the part sequence, Update passes on new parameters and Detach
 * releases the tool. The public functions and the operations table all work on that instance.
 */
#include "sound_engine/output/SndHWThemeVoices.h"

#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/output/SndTransitionVoices.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/SndPartSequence.h"

namespace
{

bool PartFormat(const _tdstBlockResourceMem* First, SndFormat& Format)
{
    uint32_t Bits = 0, Channels = 0, Rate = 0;
    SndGetMaxFormat(First, Bits, Channels, Rate);
    // The bit depth found is ignored: a stereo part at 44100 gives {1, 16, 2, 44100} whatever its
    // Bits. Format is filled in even when the answer is false.
    Format = SndFormat{1, 16, Channels, Rate};
    return RDSound3D::Current && Rate != 0 && (Channels == 1 || Channels == 2);
}

void* Attach(SndPartSequenceNode* Node, const _tdstBlockResourceMem* First, const _SoundParam* Params)
{
    RDSound3D* Renderer = RDSound3D::Current;
    CHWStreamToolPC* Tool = nullptr;
    // Null tells the voices that no tool was made, either for want of a renderer or because
    // creation returned nonzero.
    if (!Renderer || Renderer->CreateHardwareStreamTool(Node, First, 0, 0, &Tool) != 0)
        return nullptr;
    if (Params)
        Renderer->SetHardwareStreamToolParam(Tool, Params);
    return Tool;
}

void Update(void* Tool, const _SoundParam& Params)
{
    if (RDSound3D::Current)
        RDSound3D::Current->SetHardwareStreamToolParam(static_cast<CHWStreamToolPC*>(Tool), &Params);
}

// The renderer stops reading the node once the release is asked.
void Detach(void* Tool)
{
    // With the renderer already gone there is nothing left to ask, so the call does nothing.
    if (RDSound3D::Current)
        RDSound3D::Current->ReleaseHardwareStreamTool(static_cast<CHWStreamToolPC*>(Tool));
}

SndTransitionVoices& Voices()
{
    static SndTransitionVoices Instance(SndTransitionSink{PartFormat, Attach, Update, Detach, true});
    return Instance;
}

} // namespace

const SndTransitionVoiceOps& SndHWThemeVoiceOps()
{
    return SndTransitionVoiceOpsOf<Voices>();
}

void SndStopHWThemeVoices()
{
    Voices().StopAll();
}

uint32_t SndHWThemeVoiceCount()
{
    return Voices().Count();
}

SndPartSequenceNode* SndHWThemeVoiceNode(int32_t Voice)
{
    return Voices().Node(Voice);
}

CHWStreamToolPC* SndHWThemeVoiceTool(int32_t Voice)
{
    return static_cast<CHWStreamToolPC*>(Voices().SinkOf(Voice));
}
