#pragma once
// The engine's audio subsystem of the program: the class the engine finds
// under "RivoAudio.RivoAudioSubsystem" when it starts its audio. It hosts
// the sound engine: it gives it its memory and starts it with the sound
// data folder of the game, and shuts it down with itself. A dedicated
// server starts no audio, so it never makes one.

#include "engine/EngineSubsystems.h"
#include "object/objects/NativeClassTable.h"

class URivoAudioSubsystem : public UAudioSubsystem
{
    MG_DECLARE_CLASS(URivoAudioSubsystem, UAudioSubsystem, u"RivoAudioSubsystem")

public:
    URivoAudioSubsystem() = default;
    ~URivoAudioSubsystem() override;

    // 1 when the sound engine's play layer started (the game has sound).
    int32_t Init(UEngine* InEngine) override;
    void Shutdown() override;
    void Update() override;

    bool Started = false;
};

// The sound data folder, relative to the game's System folder.
inline constexpr const char* SndGameSoundFolder = "../Packages/_Common/SoundsRIVO/";

// The C++ records of the RivoAudio package, for the registration.
const FNativeClassRow* GetRivoAudioNativeRecords(int32_t& Count);
