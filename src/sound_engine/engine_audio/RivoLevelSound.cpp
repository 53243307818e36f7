// The level's sound data: its sound map, the sound zones read from the
// map's "_sound" file (one default zone without it), the doors and windows
// that open between zones, and the ambient sound actors the frame starts
// and stops by distance.

#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/TextUtil.h"
#include "engine/Engine.h"
#include "engine/SoundResource.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/config/SystemObject.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "sound_engine/engine_audio/SndLevelSoundFile.h"
#include "sound_engine/engine_audio/SndPlayingSounds.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/propagation/RPSP.h"

#include <string>

namespace
{
ULevel* LevelOf(UEngine* Engine)
{
    return Engine ? Engine->GetLevel() : nullptr;
}
} // namespace

// Sounds stop and the map unloads before the actor lists go, because those lists hold plain
// pointers into the level being left.
void URivoAudioSubsystem::NoteLevelChange(const char16_t*)
{
    UnloadLevelSound();
    // The old level's actors go with it, so none is kept; and the next
    // level's sound data loads with its first frame even when the new level
    // lies where the old one did.
    ForgetLevelActors();
    SoundLevel = nullptr;
}

// Can be called repeatedly: bLevelMapLoaded is set only after SndLoadMap succeeds, so the map is
// unloaded once per successful load and never without one. Sounds are stopped first, while the map
// they were started from is still loaded.
void URivoAudioSubsystem::UnloadLevelSound()
{
    StopAllSounds();
    if (bLevelMapLoaded)
    {
        SndUnloadCurrentMap();
        bLevelMapLoaded = 0;
    }
}

void URivoAudioSubsystem::DestroyZones()
{
    RPSP_DestroyAllZones();
    Portals.clear();
    // Only the default zone carries a Description, allocated in ReadLevelSoundData and owned by
    // its entry here. Zones read from the file leave it null, and deleting null does nothing. It
    // is freed after RPSP_DestroyAllZones, so the description outlives its zone.
    for (FSoundZone& Zone : Zones)
        delete Zone.Description;
    Zones.clear();
}

// The occluder records are allocated by CollectOpeningsAndAmbientSounds and owned by this list, so
// they are deleted here. The actors in the other two containers belong to the level and are merely
// dropped.
void URivoAudioSubsystem::ForgetLevelActors()
{
    for (FDynamicOccluder* Occluder : DynamicOccluders)
        delete Occluder;
    DynamicOccluders.clear();
    AmbientSoundActors.clear();
    OpeningIds.clear();
}

void URivoAudioSubsystem::CollectOpeningsAndAmbientSounds(ULevel* Level)
{
    ForgetLevelActors();
    if (!Level)
        return;
    // Null when no such class is found; the loop then gathers openings but no ambient actors.
    auto* AmbientClass = Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"AmbientSound", false));
    const FSndOpeningQuery* Openings = GetSndOpeningQuery();
    for (AActor* Actor : Level->Actors.Lists[0].Actors)
    {
        if (!Actor || Actor->IsBeingDeleted())
            continue;
        if (Openings && Openings->IsDynamicOpening(Actor))
            DynamicOccluders.push_back(new FDynamicOccluder{Actor, 0, nullptr});
        auto* Sound = Cast<USound>(Actor->msSound.AmbientSound);
        if (AmbientClass && Actor->IsA(AmbientClass) && Sound)
        {
            _SND_tdstRollOffParam RollOff{};
            const SNDObjectHandle Event =
                SND_fn_hGetSoundEventHandleFromEditorId(SndSoundRecord::EventEditorId(Sound));
            // The sound's radius becomes the distance at which its event can no longer be heard.
            // Without an event, or without static roll-off values, the radius stays as it was, and
            // the actor is listed either way.
            if (Event && SND_fn_bGetRollOffStaticParameter(Event, &RollOff))
                SndSoundRecord::SetRadius(Sound, RollOff.DistInaudible);
            AmbientSoundActors.push_back(Actor);
        }
    }
}

// Steps follow a fixed order: the old map goes, the new map loads, the level's actors are
// collected, and the zone data is read last. Before the sound engine has started, only the unload
// and the SoundLevel assignment take place.
void URivoAudioSubsystem::LoadLevelSound(const char16_t* MapName, ULevel* Level)
{
    UnloadLevelSound();
    if (!Level)
        Level = LevelOf(Engine);
    SoundLevel = Level;
    if (!Started)
        return;
    const std::string Narrow = ConvertWideToAnsi(MapName ? MapName : u"");
    if (!Narrow.empty() && SndLoadMap(Narrow.c_str()))
        bLevelMapLoaded = 1;
    // Must run before ReadLevelSoundData: building portals needs DynamicOccluders, and this call
    // clears OpeningIds, which the reading then fills.
    CollectOpeningsAndAmbientSounds(Level);

    // The data file: the first search pattern under which "<Map>_sound" exists.
    FString Candidate;
    const std::u16string Base = std::u16string(MapName ? MapName : u"") + u"_sound";
    bool Found = false;
    if (GSystem && GFileService)
    {
        const TArray<FString>* Lists[] = {&GSystem->SystemPaths, &GSystem->CommonPaths, &GSystem->MapPaths};
        for (const TArray<FString>* List : Lists)
        {
            // Once Found is set, this condition also keeps the remaining lists from being
            // searched, so Candidate keeps the path that matched. SystemPaths win over
            // CommonPaths, and those over MapPaths.
            for (int32_t Index = 0; !Found && Index < List->Num(); ++Index)
            {
                const std::u16string Pattern(*(*List)[Index]);
                const size_t Star = Pattern.find(u'*');
                if (Star == std::u16string::npos)
                    continue;
                Candidate = FString((Pattern.substr(0, Star) + Base + Pattern.substr(Star + 1)).c_str());
                Found = GFileService->QueryFileSize(*Candidate) >= 0;
            }
        }
    }
    TArray<uint8_t> Bytes;
    if (Found)
        ReadFileToByteArray(Bytes, GFileService, *Candidate);
    // A missing file and an empty one look the same from here on: null data with size 0.
    ReadLevelSoundData(Bytes.Num() ? Bytes.GetData() : nullptr, size_t(Bytes.Num()), Level);
}

// Replaces all zones and portals and returns the number of zones, which is at least 1 because of
// the default zone. DynamicOccluders must already describe the same level.
int32_t URivoAudioSubsystem::ReadLevelSoundData(const uint8_t* Data, size_t Size, ULevel* Level)
{
    DestroyZones();
    UObject* Package = Level ? Level->GetOuter() : nullptr;
    FSndLevelSoundVisitor Visitor;
    Visitor.Zone = [&](const std::u16string& Path, const uint8_t* Description, uint32_t Size) {
        UObject* Object = UObject::FindObjectByPath(UObject::StaticClass(), ANY_PACKAGE, Path.c_str(), false);
        // At least four bytes are required because the first four are read again below for
        // Reserved.
        SNDZone* Zone = Size >= 4 ? RPSP_AddBinaryZone(Description, Size) : nullptr;
        if (!Object || !Zone)
        {
            // The zone was created but its object was not found, so it is taken out again;
            // otherwise propagation would hold a zone with no entry in Zones.
            if (Zone)
                RPSP_RemoveZone(Zone);
            return false;
        }
        FSoundZone Sound;
        Sound.ZoneActor = Object;
        // BuildPortals finds zones after the first through MemberZones, so an object that is not a
        // zone info leaves such a zone without portals.
        if (auto* ZoneActor = Cast<AZoneInfo>(Object))
            Sound.MemberZones.push_back(ZoneActor);
        Sound.Zone = Zone;
        // Little-endian assembly: bytes 10 02 00 00 (hex) give 0x0210, which is 528.
        Sound.Reserved = uint32_t(Description[0]) | uint32_t(Description[1]) << 8 | uint32_t(Description[2]) << 16 |
                         uint32_t(Description[3]) << 24;
        Zones.push_back(std::move(Sound));
        return true;
    };
    // Openings count only when a zone was read.
    Visitor.WantOpenings = [&] { return !Zones.empty(); };
    Visitor.Opening = [&](const std::u16string& Name, uint32_t Id) {
        auto* Actor = Cast<AActor>(UObject::FindObjectByPath(AActor::StaticClass(), ANY_PACKAGE, Name.c_str(), false));
        // The search covers any package, so an actor of the same name outside this level's package
        // is rejected here. If a name occurs twice, the later id wins.
        if (Actor && (!Package || UObject::IsInside(Actor, Package)))
            OpeningIds[Actor] = int32_t(Id);
    };
    SndReadLevelSoundFile(Data, Size, Visitor);

    if (!Zones.empty())
    {
        // Portals and openings are added once all zones exist, and RPSP_FinishZones is called
        // after both.
        BuildPortals(Level);
        for (const FDynamicOccluder* Occluder : DynamicOccluders)
        {
            if (!Occluder->Actor)
                continue;
            const auto Id = OpeningIds.find(Occluder->Actor);
            // An opening the file gives no id is still registered, with id 0. The actor handle is
            // the same word BuildPortals stores as a portal's OccluderId, which ties the two
            // together.
            RPSP_AddDynamicOpening(Id == OpeningIds.end() ? 0 : Id->second, SndAudio::ActorHandle(Occluder->Actor));
        }
        RPSP_FinishZones();
        return int32_t(Zones.size());
    }

    // No zone read: one default zone around the whole level.
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    auto* Default = new SNDZoneDescription;
    Default->ZoneId = Info ? int32_t(SndAudio::ActorHandle(Info)) : 0;
    Default->NodeCount = 0;
    Default->NodeIdsAreIndices = 1;
    Default->WallIdsAreIndices = 1;
    Default->FloorHeight = 0.f;
    Default->CeilingHeight = 4.f;
    Default->ZoneAboveId = -1;
    Default->ZoneBelowId = -1;
    FSoundZone Sound;
    Sound.ZoneActor = Info;
    Sound.Zone = RPSP_AddZone(*Default);
    // The entry takes ownership of the description; DestroyZones deletes it.
    Sound.Description = Default;
    Zones.push_back(std::move(Sound));
    return 1;
}
