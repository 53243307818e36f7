#pragma once
// The engine's audio subsystem of the program: the class the engine finds
// under "RivoAudio.RivoAudioSubsystem" when it starts its audio. Its Init
// only keeps the engine; the first viewport starts the sound engine (once
// per process, with its memory hooks), loads the sound project and the
// "Fix" map, creates the listener, the music, sound and ambient volume
// groups and the object types, and starts sound propagation; the frame
// update runs the event engine's pass. A dedicated server starts no audio,
// so it never makes one.

#include "core/math/Vector.h"
#include "engine/EngineSubsystems.h"
#include "object/objects/NativeClassTable.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

struct SNDPropagatedType;
struct SNDZone;
struct SNDPortal;
struct SNDZoneDescription;
struct FPlayingSound;
struct FSoundEmitter;
struct FSoundLocation;
class USound;
class ULevel;
class AZoneInfo;
class AController;
class APawn;

// A sound zone of the level: the object the level sound data names for it,
// the engine zones it covers, propagation's zone, and for the default zone
// its description.
struct FSoundZone
{
    UObject* ZoneActor = nullptr;
    std::vector<AZoneInfo*> MemberZones;
    SNDZone* Zone = nullptr;
    SNDZoneDescription* Description = nullptr;
    uint32_t Reserved = 0;
};

// A door or window whose state the frame hands to propagation.
struct FDynamicOccluder
{
    AActor* Actor = nullptr;
    int32_t bForcedClosed = 0;
    SNDZone* Zone = nullptr;
};

struct FSoundPortal
{
    SNDPortal* Portal = nullptr;
    int32_t ZoneA = -1;
    int32_t ZoneB = -1;
};

// What the game tells the audio of its doors and windows; registered by
// the game at start-up (none: the level has no dynamic openings).
class FSndOpeningQuery
{
public:
    virtual ~FSndOpeningQuery() = default;
    virtual bool IsDynamicOpening(const AActor* Actor) const = 0;
    // 0 closed to 1 open.
    virtual float GetOpeningRatio(const AActor* Actor) const = 0;
    // The parts that open with it (sub-doors), each with its inactive word.
    virtual void GetAttachedOpenings(const AActor*, std::vector<std::pair<const AActor*, int32_t>>&) const {}
};
void SetSndOpeningQuery(const FSndOpeningQuery* Query);
const FSndOpeningQuery* GetSndOpeningQuery();

// The surface flag that, with the zone-portal flag, makes a BSP surface a
// portal between sound zones.
inline constexpr uint32_t SndSoundPortalSurfaceFlag = 0x10000000u;

// The lowest linear volume, and the level that mutes.
inline constexpr float SndMinimumVolume = 2e-5f;
inline constexpr float SndMuteLevel = -96.f;
// How far the kill cam lowers the world's sounds.
inline constexpr float SndKillCamDuckDecibels = -12.f;
// A linear volume (clamped to [2e-5, 1]) as the sound engine's decibels.
float SndVolumeToDecibels(float Volume);
// Forgets the music mute's saved level (tests).
void ResetMusicMuteForTests();

class URivoAudioSubsystem : public UAudioSubsystem, private SndAudio::FPlayedPositions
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
    int32_t GetCurrentMusic() override { return CurrentMusic; }
    void StopMusic(int32_t, int32_t, int32_t) override {}
    void SetSwitch(uint8_t) override {}
    void SetAudioZoom(float) override {}
    void SetWeirdEffect(int32_t) override {}
    int32_t IsEAXAvailable() override;
    void SetEAXEnabled(int32_t Enabled) override;
    void StopForMapChange() override;

    // Volumes, music and the console words (volumes and commands).
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    void SetSoundVolume(float Volume) override;
    void SetMusicVolume(float Volume) override;
    void SetAmbientVolume(float Volume) override;
    float GetSoundVolume() override { return SoundVolume; }
    float GetMusicVolume() override { return MusicVolume; }
    float GetAmbientVolume() override { return AmbientVolume; }
    void MuteMusic(int32_t Mute);
    void MuteSounds(int32_t Mute);
    // While the kill cam replays a death, the world's sounds and ambience
    // fall back by SndKillCamDuckDecibels under the player's volumes; the
    // music slot (the kill cam's own start and end sounds) and voice chat
    // stay as they are. Leaving restores the player's levels.
    void SetKillCamMode(int32_t On) override;
    int32_t PlayMusic(UObject* Sound, float Fade) override;
    void StopAllMusic(float Fade) override;

    // The level's sound data: before a map goes, and once the new one exists.
    void NoteLevelChange(const char16_t* MapName);
    void UnloadLevelSound();
    void LoadLevelSound(const char16_t* MapName, ULevel* Level);
    // Reads the level sound data (the bytes of "<Map>_sound"); the zones
    // read (the default zone when none).
    int32_t ReadLevelSoundData(const uint8_t* Data, size_t Size, ULevel* Level);
    // Propagation's zone of an engine zone (the first sound zone's when no
    // sound zone lists it; null without sound zones).
    SNDZone* SoundZoneOf(const AZoneInfo* Zone) const;
    void BuildPortals(ULevel* Level);
    // How much of a sound gets from the point to the actor: 1 unobstructed
    // to 0; the path length (engine units) goes to Distance when known.
    float GetObstruction(const FVector& Point, AActor* Actor, float* Distance) override;
    const std::vector<FVector>& GetNearestEmitterPoints() const { return NearestEmitterPoints; }
    // Voice chat: a player's voice muted or heard again; 1 mutes the other
    // team's players, any other value unmutes every one.
    void MuteVoicePlayer(APawn* Pawn, int32_t Mute) override;
    void MuteAllVoicePlayers(int32_t Value) override;

    // The actors' sounds. PlaySound: 1 when the play is kept as a record
    // (slots 3 to 9; a sound named with "Stop_" plays untracked).
    int32_t PlaySound(AActor* Actor, USound* Sound, uint8_t Slot, float FadeIn, int32_t Curve, uint32_t Unused1,
                      uint32_t Unused2, int32_t HasLocation, float X, float Y, float Z);
    // Stops the actor's records of the sound (every record of the actor
    // without a sound; every record when both are null).
    int32_t StopActorSound(AActor* Actor, USound* Sound);
    int32_t StopSoundWithFade(AActor* Actor, USound* Sound, float Fade);
    void StopAllSounds();
    void SetActorSoundVolume(AActor* Actor, float Volume, float Fade, int32_t Curve);
    // Stop 0 freezes the actor's sounds where it stands; else they stop
    // (its ambient sounds stay when KeepAmbient is set).
    void ReleaseActorSounds(AActor* Actor, int32_t Stop, int32_t KeepAmbient, float Fade, int32_t Curve);
    void StopSoundsInSlot(uint8_t Slot);
    int32_t IsSoundPlaying(AActor* Actor, USound* Sound) const;
    void ForgetActor(AActor* Actor);
    void PauseAllSounds();
    void ResumeAllSounds();
    int32_t IsSoundLooping(USound* Sound) const;
    float GetSoundDuration(USound* Sound) const;
    static float GetRadiusForLevel(uint8_t Level);
    // Drops the records whose plays ended (slot 9's stay until stopped).
    void ReapFinishedSounds();
    // The object type of a slot played on the event engine (-1: none).
    int32_t ObjectTypeForSlot(int32_t Slot) const;

    void PlayActorSound(AActor* Actor, UObject* Sound, int32_t Slot) override;
    bool IsActorSoundPlaying(AActor* Actor, UObject* Sound) override;
    void StopSound(AActor* Actor, UObject* Sound) override;

    // A frozen actor's or a placed play's position (SndAudio::FPlayedPositions).
    bool PlayedPosition(const void* Object, FVector& Location, FVector& Velocity) const override;
    bool IsFrozen(const void* Object) const override;
    SNDZone* ZoneOfActor(const void* Object) const override;

    UEngine* Engine = nullptr;
    std::vector<FPlayingSound*> PlayingSounds;
    std::vector<FSoundEmitter*> Emitters;
    std::vector<FSoundLocation*> SoundLocations;
    int32_t bPaused = 0;
    int32_t bFrontEndMode = 0;
    int32_t bKillCamMode = 0;
    int32_t bSoundsMuted = 0;
    int32_t CurrentMusic = 0;
    int32_t CurrentMusicNext = 0;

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

    float MusicVolume = 1.f;
    float AmbientVolume = 1.f;
    float SoundVolume = 1.f;
    int32_t bLevelMapLoaded = 0;
    int32_t VoiceChat = 0; // the voice chat manager runs with the frame
    ULevel* SoundLevel = nullptr; // the level whose sound data is loaded
    std::vector<FVector> NearestEmitterPoints;
    std::vector<AActor*> AmbientSoundActors;
    std::vector<FDynamicOccluder*> DynamicOccluders;
    std::vector<FSoundZone> Zones;
    std::vector<FSoundPortal> Portals;
    // Opening ids the level sound data gives the level's actors.
    std::unordered_map<const AActor*, int32_t> OpeningIds;

private:
    void UpdateAmbientSounds(AController* Local);
    void UpdateOpeningStates();
    void RebuildNearestEmitterPoints(AController* Local);
    void CollectOpeningsAndAmbientSounds(ULevel* Level);
    // Lets go of the level's ambient sound actors and openings.
    void ForgetLevelActors();
    void DestroyZones();
    void ApplyVolumeGroups();
    // The sound and ambient groups at the player's levels (lowered in the kill cam).
    void ApplyWorldGroups();

    void StopRecordInstance(const FPlayingSound& Record, float Fade, int32_t Curve, bool Now);
    void ReleaseRecordParts(FPlayingSound& Record);
    void DropRecord(size_t Index);
    FSoundEmitter* FindEmitter(const AActor* Actor) const;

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
// Lets the next viewport start the sound engine again (tests: one process
// runs many engines). Does nothing while the sound engine runs.
void ResetSoundEngineStartForTests();
// The sound language for a three-letter language code.
const char* SndLanguageForCode(const char16_t* Code);

// The C++ records of the RivoAudio package, for the registration.
const FNativeClassRow* GetRivoAudioNativeRecords(int32_t& Count);

// The mark of an opening pair that a path left unfilled.
inline constexpr uint32_t UnfilledOpeningPair = 0xFFFFFFFFu;
// The obstruction factor (0 .. 1, 1 unobstructed) of a path: its direct
// attenuation and the (opening value, openness) pairs of the openings it
// crosses, three at most; pairs holding the mark are skipped.
float ObstructionFactor(float Attenuation, const uint32_t Pairs[6]);
