#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include "core/LogOutput.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/plays/SndResourcePlay.h"

#include <cstdlib>

MG_IMPLEMENT_CLASS(URivoAudioSubsystem)

namespace
{
// The host's side of the sound engine's memory: the C library's allocator,
// which is thread-safe as the hooks must be.
void* Allocate(size_t Size)
{
    return std::malloc(Size ? Size : 1);
}
void* Reallocate(void* Block, size_t Size)
{
    return std::realloc(Block, Size ? Size : 1);
}
void ReleaseBlock(void* Block)
{
    std::free(Block);
}

const FNativeClassRow RivoAudioRecords[] = {
    NativeClassRow<URivoAudioSubsystem>(0x4),
};
} // namespace

URivoAudioSubsystem::~URivoAudioSubsystem()
{
    Shutdown();
}

int32_t URivoAudioSubsystem::Init(UEngine*)
{
    if (Started)
        return SndEventEngine::PlayLayerStarted() ? 1 : 0;
    SND_SetMemoryHooks(Allocate, Reallocate, ReleaseBlock);
    SndStartupRecord Record;
    Record.SoftDirectory = SndGameSoundFolder;
    const int32_t PlayLayer = SndEventEngine::Init(Record);
    Started = true;
    if (!PlayLayer)
    {
        Shutdown();
        return 0;
    }
    FLogOutput::WriteLine(GLogOutput, u"Sound engine started");
    return 1;
}

void URivoAudioSubsystem::Shutdown()
{
    if (!Started)
        return;
    Started = false;
    SndEventEngine::Shutdown();
}

void URivoAudioSubsystem::Update()
{
    if (Started)
        SndEventEngine::Synchronize();
}

const FNativeClassRow* GetRivoAudioNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(RivoAudioRecords) / sizeof(RivoAudioRecords[0]));
    return RivoAudioRecords;
}
