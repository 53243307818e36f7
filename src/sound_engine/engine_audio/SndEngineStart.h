#pragma once
// The sound engine's start-up and shut-down, in the order its layers need:
// the locks, error reporting, the sound data folder, the play layer (play
// slots, voice manager, renderer, theme manager), and back. The engine's
// audio subsystem starts it once and shuts it down with itself.

#include <cstdint>

struct SndStartupRecord
{
    void* Module = nullptr;
    void* Window = nullptr;
    // The folder of the sound data, with a trailing separator.
    const char* SoftDirectory = "";
};

namespace SndEngine
{
// 1 when the play layer started, else 0 (the engine is started either way
// and is shut down by Shutdown).
int32_t Init(const SndStartupRecord& Record);
// Nothing when the engine is not started.
void Shutdown();
bool IsStarted();
bool PlayLayerStarted();
// The version data files are checked against: 24.6.0; answers the patch number.
int32_t GetVersion(int32_t& Major, int32_t& Minor, int32_t& Patch);
} // namespace SndEngine
