#pragma once
// The engine's audio subsystem of the program: the class the engine finds
// under "RivoAudio.RivoAudioSubsystem" when it starts its audio. Its Init
// only keeps the engine; the first viewport starts the sound engine (once
// per process, with its memory hooks), loads the sound project and the
// "Fix" map, creates the listener, the music, sound and ambient volume
// groups and the object types, and starts sound propagation; the frame
// update runs the event engine's pass. A dedicated server starts no audio,
// so it never makes one.

#include "engine/EngineSubsystems.h"
#include "object/objects/NativeClassTable.h"

struct SNDPropagatedType;

class URivoAudioSubsystem : public UAudioSubsystem
{
    MG_DECLARE_CLASS(URivoAudioSubsystem, UAudioSubsystem, u"RivoAudioSubsystem")

public:
    URivoAudioSubsystem() = default;
    ~URivoAudioSubsystem() override;
    void TearDown() override;

    // Keeps the engine; cannot fail.
    int32_t Init(UEngine* InEngine) override;
    void Shutdown() override;
    void SetViewport(UViewport* Viewport) override;
    UViewport* GetViewport() override;
    void Update() override;
    void NoteActorDestroyed(AActor* Actor) override;
    // Keeps the preset and hands it to the sound engine (the actor is not read).
    void SetReverbEffect(uint8_t Preset, AActor* Actor) override;
    int32_t GetCurrentMusic() override { return 0; }
    void StopMusic(int32_t, int32_t, int32_t) override {}
    void SetSwitch(uint8_t) override {}
    void SetAudioZoom(float) override {}
    void SetWeirdEffect(int32_t) override {}
    int32_t IsEAXAvailable() override;
    void SetEAXEnabled(int32_t Enabled) override;

    bool Started = false;
    int32_t ReverbPreset = 0;
    void* Listener = nullptr;
    float* MusicGroup = nullptr;
    float* SoundGroup = nullptr;
    float* AmbientGroup = nullptr;
    SNDPropagatedType* PropagatedObject = nullptr;
    // Stored in this order: the pause and resume of all sounds walk them so.
    int32_t PositionalObject = -1;
    int32_t MusicObject = -1;
    int32_t InterfaceObject = -1;
    int32_t AmbientObject = -1;
    int32_t AmbientPositionalObject = -1;

private:
    UViewport* CurrentViewport = nullptr;
    bool TornDown = false;
};

// The sound data folder, relative to the game's System folder, and the
// project loaded there.
inline constexpr const char* SndGameSoundFolder = "../Packages/_Common/SoundsRIVO/";
inline constexpr const char* SndGameSoundProject = "Mgx_online_SoundProject";

// Starts the sound engine once per process (1 when it runs after the call
// and was not running before).
int32_t StartSoundEngine(void* Window);
// The sound language for a three-letter language code.
const char* SndLanguageForCode(const char16_t* Code);

// The C++ records of the RivoAudio package, for the registration.
const FNativeClassRow* GetRivoAudioNativeRecords(int32_t& Count);
