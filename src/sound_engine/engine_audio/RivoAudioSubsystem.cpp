/*
 * Brings the sound engine up when a viewport arrives and takes it down again in Shutdown. Init
 * keeps the engine pointer; SetViewport then builds upward, from the sound engine to its project,
 * the volume groups, the object types that need those groups, and voice chat. Shutdown lets go of
 * playing sounds and zones first, while the engine under them still runs. Started belongs to one
 * subsystem and GSoundEngineStarted to the process, so the two differ after a shut-down.
 * NoteActorDestroyed has to run before an actor is freed, because the lists here hold bare actor
 * pointers.
 */
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include "core/LogOutput.h"
#include "core/Localize.h"
#include "core/Memory.h"
#include "core/SettingsStore.h"
#include "engine/EngineServices.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/engine_audio/PCVoiceManager.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "sound_engine/engine_audio/SndPlayingSounds.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/propagation/RPSP.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

MG_IMPLEMENT_CLASS(URivoAudioSubsystem)

namespace
{
// The host's side of the sound engine's memory: the C library's allocator,
// which is thread-safe as the hooks must be.
void* Allocate(size_t Size)
{
    // malloc(0) may return null, which a caller would take for a failed allocation; asking for one
    // byte keeps null for real failures.
    return std::malloc(Size ? Size : 1);
}
void* Reallocate(void* Block, size_t Size)
{
    // A size of 0 could make realloc free the block and return null, so the block shrinks to one
    // byte and stays owned by the caller.
    return std::realloc(Block, Size ? Size : 1);
}
void ReleaseBlock(void* Block)
{
    std::free(Block);
}

// The movie memory functions: the global allocator under the tag "BINK".
void* MovieMemoryAllocate(uint32_t Bytes)
{
    return AllocateMemory(Bytes, u"BINK");
}
void MovieMemoryRelease(void* Block)
{
    FreeMemory(Block);
}
// Kept apart from GSoundEngineStarted, which ResetSoundEngineStartForTests can clear: a second
// start in the same process must not install the movie functions again.
bool GMovieMemoryInstalled = false;

// Set once the sound engine started; a shut-down does not clear it, so an
// audio subsystem starts the sound engine once per run.
bool GSoundEngineStarted = false;

// Voice chat as the profile and the console reach it.
class FRivoVoiceChatServices final : public FVoiceChatServices
{
public:
    void SetVoiceOff(bool Off) override
    {
        // Profile and console may call while no voice chat manager exists; the call is then
        // dropped and not remembered.
        if (!PCVoiceManager::HasInstance())
            return;
        if (Off)
            PCVoiceManager::GetInstance().StopVoice();
        else
            PCVoiceManager::GetInstance().StartVoice();
    }
    void SetEncoderBitRate(int32_t BitsPerSecond) override
    {
        if (PCVoiceManager::HasInstance())
            PCVoiceManager::GetInstance().SetEncoderBitRate(BitsPerSecond);
    }
};
FRivoVoiceChatServices GVoiceChatServices;

const FNativeClassRow RivoAudioRecords[] = {
    NativeClassRow<URivoAudioSubsystem>(0x4),
};
} // namespace

int32_t StartSoundEngine(void* Window)
{
    if (GSoundEngineStarted)
        return 0;
    // The hooks go in before Init, so that memory the engine takes while starting already comes
    // from them and is later released by the matching function.
    SND_SetMemoryHooks(Allocate, Reallocate, ReleaseBlock);
    SndStartupRecord Record;
    Record.Window = Window;
    Record.SoftDirectory = SndGameSoundFolder;
    if (SndEventEngine::Init(Record) != 1)
    {
        // Started all the same: shut down so a later call tries again.
        SndEventEngine::Shutdown();
        return 0;
    }
    // Movies play their sound through the sound engine's output; the memory
    // functions and sound track 0 are set once per process.
    if (FMovieServices* Movies = GEngineServices.Movies)
    {
        Movies->UseDirectSound(SndEventEngine::GetDirectSoundObject());
        if (!GMovieMemoryInstalled)
        {
            GMovieMemoryInstalled = true;
            Movies->SetMemoryFunctions(&MovieMemoryAllocate, &MovieMemoryRelease);
            Movies->SetSoundTrack(0, nullptr);
        }
    }
    // Set only after Init succeeded. The failure path above leaves it false, which is what lets a
    // later call try again.
    GSoundEngineStarted = true;
    FLogOutput::WriteLine(GLogOutput, u"Sound engine started");
    return 1;
}

void ResetSoundEngineStartForTests()
{
    // Clearing the flag under a running engine would let StartSoundEngine call Init a second time.
    if (!SndEventEngine::IsStarted())
        GSoundEngineStarted = false;
}

const char* SndLanguageForCode(const char16_t* Code)
{
    static const char* Known[] = {"eng", "fra", "ita", "deu", "esp"};
    for (const char* Name : Known)
    {
        bool Same = Code != nullptr;
        // Four characters are compared, the terminator included, so "engl" does not match "eng".
        // The loop ends at the first difference and so never reads past a shorter code: "en" fails
        // at index 2, on its own terminator. Case matters, and a null code falls through to "int".
        for (int32_t Index = 0; Same && Index < 4; ++Index)
            Same = char16_t(Name[Index]) == Code[Index];
        if (Same)
            return Name;
    }
    return "int";
}

URivoAudioSubsystem::~URivoAudioSubsystem()
{
    TearDownOnceInDestructor();
}

void URivoAudioSubsystem::TearDown()
{
    // A repeated TearDown skips Shutdown but still passes the call on to the base class.
    if (!TornDown)
    {
        TornDown = true;
        Shutdown();
    }
    UAudioSubsystem::TearDown();
}

int32_t URivoAudioSubsystem::Init(UEngine* InEngine)
{
    Engine = InEngine;
    SndAudio::SetEngine(InEngine);
    SndAudio::SetPlayedPositions(this);
    return 1;
}

void URivoAudioSubsystem::Shutdown()
{
    if (!Started)
        return;
    // Sounds and zones go first, while the event engine and propagation are still running to be
    // told about them.
    StopAllSounds();
    DestroyZones();
    for (FDynamicOccluder* Occluder : DynamicOccluders)
        delete Occluder;
    DynamicOccluders.clear();
    AmbientSoundActors.clear();
    OpeningIds.clear();
    NearestEmitterPoints.clear();
    if (bLevelMapLoaded)
        SndUnloadCurrentMap();
    bLevelMapLoaded = 0;
    SoundLevel = nullptr;
    while (!Emitters.empty())
    {
        delete Emitters.back();
        Emitters.pop_back();
    }
    Started = false;
    SndAudio::SetPlayedPositions(nullptr);
    // The voice chat manager goes with the audio, its peers' rings first.
    if (PCVoiceManager::HasInstance())
        PCVoiceManager::GetInstance().ReleaseAllPeerBuffers();
    PCVoiceManager::ReleaseInstance();
    // Withdrawn only if the pointer is still this file's object; services that someone else
    // installed stay in place.
    if (GEngineServices.VoiceChat == &GVoiceChatServices)
        GEngineServices.VoiceChat = nullptr;
    VoiceChat = 0;
    // The reverse of the start: events stop, the project is unloaded, propagation ends, and only
    // then does the event engine under them shut down.
    SndEventEngine::StopAllEvents(0.f, 0);
    SndUnloadProject();
    RPSP_DesinitSoundPropagation();
    SndEventEngine::Shutdown();
    SndAudio::ResetActorHandles();
    SndAudio::SetEngine(nullptr);
    CurrentViewport = nullptr;
    Listener = nullptr;
    MusicGroup = SoundGroup = AmbientGroup = nullptr;
    PropagatedObject = nullptr;
}

void URivoAudioSubsystem::SetViewport(UViewport* Viewport)
{
    // The same viewport again would repeat the whole setup below, and a null one leaves the
    // current viewport as it is.
    if (!Viewport || Viewport == CurrentViewport)
        return;
    CurrentViewport = Viewport;
    RPSP_DesinitSoundPropagation();
    StartSoundEngine(nullptr);
    // The engine's state is asked instead of using StartSoundEngine's result, which is 0 both for
    // a failure and for an engine that was already started.
    if (!SndEventEngine::IsStarted())
        return; // the sound engine failed: the game runs silent
    // The folder and language are set ahead of the load because the project name passed to it
    // carries no path.
    SND_fn_vSetMasterDirectory(SndGameSoundFolder);
    SND_fn_vSetCurrentLanguage(SndLanguageForCode(LanguageExtension));
    SetEAXEnabled(1);
    if (SndLoadProjectFile(SndGameSoundProject))
        FLogOutput::WriteLine(GLogOutput, u"Sound project loaded");
    RPSP_InitSoundPropagation();
    // The groups must exist before the object types, since each registration below is given the
    // group whose level it follows. Both ambient types share one group, while positional,
    // propagated and interface sounds share SoundGroup.
    MusicGroup = SndEventEngine::CreateVolumeGroup();
    SoundGroup = SndEventEngine::CreateVolumeGroup();
    AmbientGroup = SndEventEngine::CreateVolumeGroup();
    SndListenerCallback ListenerCallbacks[4];
    SndAudio::ListenerCallbacks(ListenerCallbacks);
    SndEventEngine::SetListenerCallbacks(ListenerCallbacks);
    Listener = SndEventEngine::CreateListener();
    RPSP_SetListenerZoneCallback(SndAudio::ListenerZone);
    RPSP_SetListenerOrientationCallback(reinterpret_cast<void*>(SndAudio::ListenerOrientation));
    PropagatedObject = RPSP_CreateObjectType(SndAudio::PropagatedTypeDescription(), SoundGroup);
    const SndObjectTypeCallbacks Table = SndAudio::ObjectTypeTable();
    PositionalObject = SndEventEngine::RegisterObjectType(Table, SoundGroup);
    AmbientObject = SndEventEngine::RegisterObjectType(Table, AmbientGroup);
    AmbientPositionalObject = SndEventEngine::RegisterObjectType(Table, AmbientGroup);
    MusicObject = SndEventEngine::RegisterObjectType(Table, MusicGroup);
    InterfaceObject = SndEventEngine::RegisterObjectType(Table, SoundGroup);
    FLogOutput::WriteLine(GLogOutput, u"Sound volume groups and object types created");
    SndEventEngine::SetDopplerFactor(1.0f);
    SndEventEngine::SetTypeVolumeNow(InterfaceObject, 0.f);
    SndEventEngine::SetTypeVolumeNow(MusicObject, 0.f);
    SndEventEngine::SetTypeVolumeNow(AmbientObject, 0.f);
    if (PropagatedObject)
        RPSP_SetSoundObjectTypeVolume(PropagatedObject, 0.f, 0.f, 0);
    SndEventEngine::SetTypeVolumeNow(PositionalObject, 0.f);
    RPSP_SetUpdateFrequency(15.f);
    FLogOutput::WriteLine(GLogOutput, u"Sound propagation running");
    Started = true;
    // Volumes set before this point were only stored, because SetGroup skips a null group; this
    // call hands them to the new groups.
    ApplyVolumeGroups();
    // A tone in place of the microphone ([RivoAudio.RivoAudioSubsystem]
    // VoiceCaptureTone=<Hz>): two players can check their voice chat
    // without one.
    int32_t ToneHz = 0;
    if (GSettingsStore && GSettingsStore->ReadInt(u"RivoAudio.RivoAudioSubsystem", u"VoiceCaptureTone", ToneHz) &&
        ToneHz > 0 && ToneHz < 8000)
    {
        ds8::CaptureStandIn StandIn = ds8::GetCaptureStandIn();
        StandIn.ToneHz = float(ToneHz);
        ds8::SetCaptureStandIn(StandIn);
        FLogOutput::WriteFormatted(GLogOutput, u"Voice chat captures a %i Hz tone", ToneHz);
    }
    PCVoiceManager::GetInstance().Initialize(Engine);
    // The services are published only when the manager really initialized; otherwise
    // GEngineServices.VoiceChat is left alone.
    VoiceChat = PCVoiceManager::GetInstance().IsInitialized() ? 1 : 0;
    if (VoiceChat)
        GEngineServices.VoiceChat = &GVoiceChatServices;
    if (SndLoadMap("Fix"))
        FLogOutput::WriteLine(GLogOutput, u"Sound map Fix loaded");
    Refresh();
}

UViewport* URivoAudioSubsystem::GetViewport()
{
    return CurrentViewport;
}

void URivoAudioSubsystem::NoteActorDestroyed(AActor* Actor)
{
    // Its sounds stop and its handle is retired before the actor is freed,
    // so no callback ever receives it again.
    if (!Actor)
        return;
    // The level's lists let go of it: the frame never reads a freed actor.
    std::erase(AmbientSoundActors, Actor);
    // The list owns its occluders, so the predicate frees each match just before the vector drops
    // the pointer. The actor is compared before the delete, as the occluder cannot be read
    // afterwards.
    std::erase_if(DynamicOccluders, [Actor](FDynamicOccluder* Occluder) {
        if (Occluder->Actor != Actor)
            return false;
        delete Occluder;
        return true;
    });
    OpeningIds.erase(Actor);
    // The lists above are cleaned even when no audio runs; everything below talks to the sound
    // engine.
    if (!Started)
        return;
    // Its propagated sounds stop (propagation knows the actor only by a
    // handle that goes with it); the others keep sounding where it stood.
    for (size_t Index = 0; Index < PlayingSounds.size(); ++Index)
        if (PlayingSounds[Index]->Actor == Actor && PlayingSounds[Index]->Slot == SoundSlot_Propagated)
            PlayingSounds[Index]->Actor = nullptr, PlayingSounds[Index]->bDetached = 1;
    // Needs the actor's handle, so it has to come before ForgetActor at the end retires it.
    if (PropagatedObject)
        RPSP_StopObjectEvent(SndAudio::ActorHandle(Actor), PropagatedObject, 0.f, 0.f, 0);
    ReleaseActorSounds(Actor, 0, 0, 0.f, 0);
    // A frozen actor still has sounds playing from its last position, so the event engine keeps
    // the object; one without such sounds is forgotten at once.
    if (!IsFrozen(Actor))
        SndEventEngine::ForgetObject(Actor);
    SndAudio::ForgetActor(Actor);
}

void URivoAudioSubsystem::SetReverbEffect(uint8_t Preset, AActor*)
{
    ReverbPreset = Preset;
    if (Started)
        SndEventEngine::SetReverbEffect(Preset);
}

int32_t URivoAudioSubsystem::IsEAXAvailable()
{
    return SndEventEngine::IsEAXCompatible();
}

void URivoAudioSubsystem::SetEAXEnabled(int32_t Enabled)
{
    // Hardware without EAX ignores the request silently, which is why SetViewport can ask for it
    // unconditionally.
    if (SndEventEngine::IsEAXCompatible())
        SndEventEngine::EnableEAX(Enabled);
}

void URivoAudioSubsystem::MuteVoicePlayer(APawn* Pawn, int32_t Mute)
{
    if (PCVoiceManager::HasInstance())
        PCVoiceManager::GetInstance().MutePawn(Pawn, Mute);
}

void URivoAudioSubsystem::MuteAllVoicePlayers(int32_t Value)
{
    if (PCVoiceManager::HasInstance())
        PCVoiceManager::GetInstance().MuteOtherTeam(Value);
}

const FNativeClassRow* GetRivoAudioNativeRecords(int32_t& Count)
{
    // Counted from the table itself, so a new row needs no other change here.
    Count = int32_t(sizeof(RivoAudioRecords) / sizeof(RivoAudioRecords[0]));
    return RivoAudioRecords;
}
