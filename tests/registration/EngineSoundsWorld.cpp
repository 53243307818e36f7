/*
 * Builds a small playable world around the audio and dismantles it again. The device settings come
 * first, then the level, its info and the actors, then the engine and the audio, and last the
 * sound project, its map and the level's sound. Sound records are made after that, since their
 * event ids are looked up in the loaded project. Teardown starts with the audio, whose playing
 * records point at the actors and sounds deleted after it.
 */
#include "EngineSoundsWorld.h"

#include "core/Serializer.h"
#include "object/objects/ClassLinking.h"
#include "object/objects/Package.h"
#include "platform/win32/Registry.h"
#include "platform/win32/TextConvert.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/project/SndProject.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace EngineSoundsTestSupport
{

namespace
{
UObject* Make(UClass* Class, UObject* Outer, const char16_t* Name)
{
    return UObject::MakeObject(Class, Outer, Name ? FName(Name) : FName(), 0);
}

// The audio's start writes to the machine's key store: this process's own,
// not the user's.
std::filesystem::path KeyStoreFile()
{
    // The process id in the name keeps test programs running side by side from sharing one file.
    return std::filesystem::temp_directory_path() / ("engine_sounds_registry_" + std::to_string(getpid()) + ".txt");
}
} // namespace

// Each step returns at its first failure and leaves the later members null. What was already built
// stays until StopAudioWorld is called, so the caller must call that after a failure too.
const char* FEngineSoundsWorld::StartAudioWorld()
{
    // A device on a manual clock whose output is kept: the caller moves its
    // clock and runs the renderer's mixer pass.
    ds8::DeviceConfig Config;
    // These settings are process-wide and are made before the audio is initialised, so that its
    // device is created with them; StopAudioWorld puts the defaults back.
    Config.Clock = ds8::DeviceConfig::EClock::Manual;
    Config.Output = Sink;
    ds8::SetDefaultDeviceConfig(Config);
    RDSound3D::SetMixerThreadEnabled(false);
    plat::SetRegistryFileForTests(plat::FromUtf8(KeyStoreFile().string()));

    UObject* Map = Make(UPackage::StaticClass(), nullptr, u"Depot_VS");
    Level = static_cast<ULevel*>(Make(ULevel::StaticClass(), Map, u"MyLevel"));
    if (!Level)
        return "no level";
    Info =
        static_cast<ALevelInfo*>(Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
    if (!Info)
        return "no level info";
    Player = static_cast<APlayerController*>(Make(APlayerController::StaticClass(), GetTransientPackage(), nullptr));
    Pawn = static_cast<APawn*>(Make(APawn::StaticClass(), GetTransientPackage(), nullptr));
    Door = static_cast<AActor*>(Make(AActor::StaticClass(), GetTransientPackage(), nullptr));
    if (!Player || !Pawn || !Door)
        return "no player, pawn or door";
    Player->Pawn = Pawn;
    Door->msPosition.Location = {0.f, 0.f, 0.f};
    // Without a local controller PlaySound returns 0, so this link is needed before a test can
    // play anything.
    Info->LocalPlayerController = Player;
    Engine = static_cast<UGameEngine*>(Make(UGameEngine::StaticClass(), GetTransientPackage(), nullptr));
    if (!Engine)
        return "no engine";
    Engine->CurrentLevel = Level;

    ResetSoundEngineStartForTests();
    Audio = static_cast<URivoAudioSubsystem*>(Make(URivoAudioSubsystem::StaticClass(), GetTransientPackage(), nullptr));
    if (!Audio || Audio->Init(Engine) != 1)
        return "the audio did not initialise";
    // Static, so the address given to the audio stays valid after this function returns. No
    // UViewport is constructed in these bytes, so its members must not be used.
    alignas(16) static char ViewportStandIn[16];
    Audio->SetViewport(reinterpret_cast<UViewport*>(ViewportStandIn));
    if (!Audio->Started)
        return "the sound engine did not start";
    // The order matters: the directory says where to look, the project is loaded from it, and the
    // map belongs to the project.
    SND_fn_vSetMasterDirectory(MG_DEMO_SOUND_DIR);
    if (!SndLoadProjectFile("Mgx_online_SoundProject"))
        return "the demo sound project did not load";
    if (!SndLoadMap("Fix"))
        return "the demo project's Fix map did not load";
    // The level's sound: its sound map and its zones (no "_sound" file
    // here: the default zone).
    Audio->LoadLevelSound(u"Depot_VS", Level);
    if (Audio->bLevelMapLoaded != 1)
        return "the level's sound map did not load";
    return nullptr;
}

void FEngineSoundsWorld::StopAudioWorld()
{
    // The null check lets this run after a failed start or a second time; the deletes below accept
    // null as well.
    if (Audio)
    {
        Audio->Shutdown();
        delete Audio;
        Audio = nullptr;
    }
    ResetSoundEngineStartForTests();
    // The engine object is not deleted here, so it only lets go of the level.
    if (Engine)
        Engine->CurrentLevel = nullptr;
    for (USound* Sound : Sounds)
        delete Sound;
    Sounds.clear();
    delete Door;
    delete Pawn;
    delete Player;
    Door = nullptr;
    Pawn = nullptr;
    Player = nullptr;
    RDSound3D::SetMixerThreadEnabled(true);
    ds8::ResetDefaultDeviceConfig();
    plat::SetRegistryFileForTests(u"");
    std::error_code Ignored;
    // The error code overload does not throw, so a file that was never written or cannot be
    // removed does not disturb the teardown.
    std::filesystem::remove(KeyStoreFile(), Ignored);
}

USound* FEngineSoundsWorld::MakeSoundRecord(const char16_t* Name, const char* Event, int32_t Flags)
{
    auto* Sound =
        static_cast<USound*>(UObject::MakeObject(USound::StaticClass(), GetTransientPackage(), FName(Name), 0));
    Sound->SoundValueA = Flags;
    // The id is looked up once, here. A record made before the project and the event's map are
    // loaded would keep 0 even if they were loaded later.
    Sound->SoundValueC = int32_t(SND_fn_ulGetEditorIdFromSoundEventName(Event));
    // The list owns the record: StopAudioWorld deletes it, so callers must not.
    Sounds.push_back(Sound);
    return Sound;
}

UClass* FEngineSoundsWorld::AmbientSoundClass()
{
    // An existing class is found by name and returned, so repeated calls give the same class.
    if (UObject* Known = UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"AmbientSound", false))
        return static_cast<UClass*>(Known);
    auto* Class = static_cast<UClass*>(
        UObject::MakeObject(UClass::StaticClass(), Level->GetOuter(), FName(u"AmbientSound"), OF_Public));
    // The base is set before linking, so that the actor's properties are part of the layout. The
    // default object comes last because it is sized by the linked value block.
    Class->BaseField = AActor::StaticClass();
    Class->ClassBits = AActor::StaticClass()->ClassBits & CLASS_InheritMask;
    Class->WithinClass = UObject::StaticClass();
    FSerializer Empty;
    Class->LinkProperties(Empty, 1);
    Class->BindNativeCode();
    Class->PrepareDefaultObject(Class->GetValueBlockSize());
    return Class;
}

} // namespace EngineSoundsTestSupport
