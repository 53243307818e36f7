// Arbitrary bytes as a sound resource object: the 120-byte record and the
// data block after it, loaded as the object factory loads it. Whatever the
// record claims, loading either refuses it or yields tables, names and
// sound data (and a synth's surfaces) that lie inside the block; the
// queries then read them all.

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/voice/SndPlayBridge.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

bool Start()
{
    SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
    SND_fn_vInitErrorSnd();
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Started = Start();
    (void)Started;
    SndResourceBlock* Block = nullptr;
    uint32_t Kind = 0;
    if (SndCreateResourceBlock(Data, uint32_t(Size), &Block, &Kind) != 0)
    {
        if (Block)
            std::abort();
        return 0;
    }
    const _tdstBlockResourceMem* Mem = &Block->Mem;
    uint32_t Sum = 0;
    for (uint32_t Index = 0; Index < Mem->MarkerCount; ++Index)
        Sum += uint32_t(std::strlen(Mem->Markers[Index].Name));
    if (const SndSourceDescriptor* Source = SndGetSourceDescriptor(Mem); Source && Source->Data)
        for (uint32_t Index = 0; Index < Source->LengthBytes; ++Index)
            Sum += Source->Data[Index];
    for (uint32_t Index = 0; Index < Mem->Synth.SurfaceCount; ++Index)
        Sum += uint32_t(Mem->Synth.Surfaces[Index].SurfaceId) + Mem->Synth.Surfaces[Index].Layer[1];
    uint32_t Bits = 0, Channels = 0, Frequency = 0;
    SndGetMaxFormat(Mem, Bits, Channels, Frequency);
    SndGetVoiceCost(Mem);
    SndGetVoiceChannelCount(Mem);
    SndResourceGetDuration(Mem);
    SndResourceGetLoopKind(Mem);
    uint32_t Status = 0;
    SndResourceGetStatusBits(Mem, Status);
    (void)Sum;
    SndDestroyResourceBlock(Block);
    return 0;
}
