// Playing and stopping the actors' sounds: a request becomes an event
// played on one of the subsystem's object types (or through sound
// propagation), and every play that is worth following is kept as a
// record until it ends or is stopped.

#include "engine/EngineGlobals.h"
#include "engine/Engine.h"
#include "engine/SoundQueries.h"
#include "engine/SoundResource.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "sound_engine/base/SndTimer.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "sound_engine/engine_audio/SndPlayingSounds.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/propagation/RPSP.h"

#include <algorithm>
#include <cstring>

// ---- the sound resource as the engine audio reads it ------------------------------

namespace SndSoundRecord
{
uint32_t Flags(const USound* Sound)
{
    return Sound ? uint32_t(Sound->SoundValueA) : 0u;
}

int32_t Category(const USound* Sound)
{
    return Sound ? Sound->SoundValueB : 0;
}

uint32_t EventEditorId(const USound* Sound)
{
    return Sound ? uint32_t(Sound->SoundValueC) : 0u;
}

float Radius(const USound* Sound)
{
    float Value = 0.f;
    // The radius lies in the first bytes of RuntimeData and is copied bytewise, which needs no
    // alignment or float object there. A null sound reads as radius 0.
    if (Sound)
        std::memcpy(&Value, Sound->RuntimeData, sizeof(Value));
    return Value;
}

void SetRadius(USound* Sound, float Value)
{
    if (Sound)
        std::memcpy(Sound->RuntimeData, &Value, sizeof(Value));
}

// A case-sensitive search anywhere in the name. Empty text counts as not contained, though it
// would otherwise match any name.
bool NameContains(const USound* Sound, const char16_t* Text)
{
    const char16_t* Name = Sound ? Sound->GetName() : nullptr;
    if (!Name || !Text || !*Text)
        return false;
    const size_t Length = std::char_traits<char16_t>::length(Text);
    for (const char16_t* At = Name; *At; ++At)
        if (std::char_traits<char16_t>::compare(At, Text, Length) == 0)
            return true;
    return false;
}
} // namespace SndSoundRecord

float SndSecondsNow()
{
    // One timer serves all calls, so the start times kept in different records can be compared
    // with each other.
    static SndTimerHandle Clock = SND_fn_hCreateTimer();
    return SND_fn_fGetCurrentTime(Clock);
}

// ---- the slots ------------------------------------------------------------------------

namespace
{
// Decides which side owns a play. Ids from RPSP_PlayEvent and from SndEventEngine must go back to
// the side that gave them, so stopping and reaping ask this first.
bool IsPropagated(int32_t Slot)
{
    return Slot == SoundSlot_Propagated;
}

// Slots whose sounds are played on the actor itself; the other slots use SndNoObject.
bool IsPositioned(int32_t Slot)
{
    return Slot == SoundSlot_Positional || Slot == SoundSlot_AmbientPositional || Slot == SoundSlot_Propagated;
}

AController* LocalControllerOf(UEngine* Engine)
{
    ULevel* Level = Engine ? Engine->GetLevel() : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    return Info ? Cast<AController>(Info->CacheLocalController()) : nullptr;
}
} // namespace

// The propagated slot yields -1 because its plays go through PropagatedObject instead. Both
// ambient slots share one object type, so whatever is done to that type reaches the sounds of
// both.
int32_t URivoAudioSubsystem::ObjectTypeForSlot(int32_t Slot) const
{
    switch (Slot)
    {
    case SoundSlot_Music:
        return MusicObject;
    case SoundSlot_Positional:
        return PositionalObject;
    case SoundSlot_Ambient:
    case SoundSlot_Ambient2:
        return AmbientObject;
    case SoundSlot_AmbientPositional:
        return AmbientPositionalObject;
    case SoundSlot_Interface:
        return InterfaceObject;
    default:
        return -1;
    }
}

// ---- playing ---------------------------------------------------------------------------

int32_t URivoAudioSubsystem::PlaySound(AActor* Actor, USound* Sound, uint8_t SlotByte, float FadeIn, int32_t Curve,
                                       uint32_t, uint32_t, int32_t HasLocation, float X, float Y, float Z)
{
    AController* Local = LocalControllerOf(Engine);
    int32_t Slot = SlotByte;
    // Only the front end may play without an actor. The pause test looks at the slot as requested,
    // before the changes below, so a propagated request is refused during a pause even if it would
    // have become positional.
    if (!Started || !Sound || !Local || (!bFrontEndMode && !Actor) || (bPaused && Slot == SoundSlot_Propagated))
        return 0;
    const SNDObjectHandle Event = SND_fn_hGetSoundEventHandleFromEditorId(SndSoundRecord::EventEditorId(Sound));
    if (!Event)
        return 0;
    // Sounds with "Stop_" in their name are still played, but no record is kept and the caller
    // gets 0.
    const bool Untracked = SndSoundRecord::NameContains(Sound, u"Stop_");
    // Sounds of the local controller, its pawn or something that pawn carries are at the listener,
    // so they skip propagation and play as plain positional sounds. With occlusion switched off
    // this holds for any actor.
    if (Slot == SoundSlot_Propagated && Actor &&
        (Actor == Local->Pawn || Actor == Local || !GOcclusionEnabled ||
         (Local->Pawn && GetSoundQueries().GetCarrier(Actor) == Local->Pawn)))
        Slot = SoundSlot_Positional;
    const uint32_t Flags = SndSoundRecord::Flags(Sound);
    // Tested after the positional change, so the music flag overrides both the requested and the
    // adjusted slot.
    if (Flags & SndSoundRecord::FlagForceMusicSlot)
        Slot = SoundSlot_Music;
    // -5 is the marker PlayActorSound passes for a play without fade. The exact comparison works
    // because -5 has an exact float value.
    if (FadeIn == -5.0f)
        FadeIn = 0.f;

    constexpr uint32_t StartValue = 0xFFF;
    // Stays -1 when no branch plays, for instance a propagated sound without an actor or an
    // unknown slot, and the call then returns 0.
    int32_t PlayId = -1;
    if (Slot == SoundSlot_Propagated)
    {
        if (PropagatedObject && Actor)
            PlayId = RPSP_PlayEvent(SndAudio::ActorHandle(Actor), PropagatedObject, Event, 0, uint32_t(Curve),
                                    StartValue, FadeIn);
    }
    else if (Slot >= SoundSlot_Music && Slot <= SoundSlot_Interface)
    {
        void* Object = IsPositioned(Slot) ? static_cast<void*>(Actor) : SndNoObject();
        // A positioned slot without an actor, possible in the front end, must use the no-object
        // handle instead of null.
        if (IsPositioned(Slot) && !Actor)
            Object = SndNoObject();
        PlayId = SndEventEngine::PlayObjectEvent(Object, ObjectTypeForSlot(Slot), Event, 0, FadeIn, Curve, StartValue);
    }
    if (Untracked || PlayId == -1)
        return 0;

    // PlayingSounds holds the record as a raw pointer and owns it from here on; DropRecord is
    // where it is freed.
    auto* Record = new FPlayingSound;
    Record->Sound = Sound;
    Record->Actor = Actor;
    Record->PlayId = PlayId;
    Record->Event = Event;
    // The roll-off is copied at the start because RebuildNearestEmitterPoints takes its range from
    // it and ReleaseActorSounds its emitter values.
    SND_fn_bGetRollOffStaticParameter(Event, &Record->RollOff);
    Record->StartTime = SndSecondsNow();
    // The slot actually used, not the one asked for. Stopping with the requested slot could
    // address the wrong engine.
    Record->Slot = Slot;
    // Keeps the masked flag bit itself, so test it for nonzero and not for 1.
    Record->bNearestCandidate = int32_t(Flags & SndSoundRecord::FlagNearestCandidate);
    Record->NotPositioned = Slot == SoundSlot_Music || Slot == SoundSlot_Ambient || Slot == SoundSlot_Ambient2 ||
                            Slot == SoundSlot_Interface;
    Record->Category = SndSoundRecord::Category(Sound);
    if (HasLocation)
    {
        // The record owns the location and SoundLocations only lists it for PlayedPosition, so
        // both must be cleared together, as ReleaseRecordParts does. Without HasLocation the
        // coordinates are ignored.
        Record->Location = new FSoundLocation{Actor, X, Y, Z};
        SoundLocations.push_back(Record->Location);
    }
    PlayingSounds.push_back(Record);
    return 1;
}

// ---- stopping and dropping -------------------------------------------------------------

void URivoAudioSubsystem::StopRecordInstance(const FPlayingSound& Record, float Fade, int32_t Curve, bool Now)
{
    // Sends only the stop request and leaves the record in the list; callers that are done with it
    // follow up with DropRecord.
    if (IsPropagated(Record.Slot))
    {
        // Propagation stops by object: the record's actor (or its frozen
        // emitter's) is the object its plays were made on.
        AActor* Object = Record.Emitter ? Record.Emitter->Actor : Record.Actor;
        // No play id is passed, so the request is not limited to this record's own play. Now is
        // turned into a fade of 0.
        if (Object && PropagatedObject)
            RPSP_StopObjectEvent(SndAudio::ActorHandle(Object), PropagatedObject, 0.f, Now ? 0.f : Fade,
                                 uint32_t(Curve));
        return;
    }
    if (Now)
        SndEventEngine::StopInstanceNow(Record.PlayId);
    else
        SndEventEngine::StopInstance(Record.PlayId, Fade, Curve);
}

// Lets go of the emitter and location a record holds, and ends the emitter's sounds when the last
// record sharing it goes. Both pointers are cleared first, so a second call does nothing.
void URivoAudioSubsystem::ReleaseRecordParts(FPlayingSound& Record)
{
    if (FSoundEmitter* Emitter = Record.Emitter)
    {
        Record.Emitter = nullptr;
        // Detached records of one actor share an emitter. With two of them the count is 2:
        // dropping the first leaves 1 and the emitter stays, dropping the second reaches 0 and
        // frees it.
        if (--Emitter->RefCount <= 0)
        {
            // Taken off the list before it is deleted, since IsFrozen and PlayedPosition walk that
            // list and would meet a dangling pointer.
            Emitters.erase(std::remove(Emitters.begin(), Emitters.end(), Emitter), Emitters.end());
            if (IsPropagated(Record.Slot))
            {
                if (PropagatedObject && Emitter->Actor)
                    RPSP_StopObjectEvent(SndAudio::ActorHandle(Emitter->Actor), PropagatedObject, 0.f, 0.f, 0);
            }
            else if (Emitter->Actor)
                SndEventEngine::StopObjectEventsNow(Emitter->Actor, ObjectTypeForSlot(Record.Slot));
            delete Emitter;
        }
    }
    if (FSoundLocation* Location = Record.Location)
    {
        Record.Location = nullptr;
        SoundLocations.erase(std::remove(SoundLocations.begin(), SoundLocations.end(), Location),
                             SoundLocations.end());
        delete Location;
    }
}

// Removes and frees a record without asking for its own play to stop. Later records move down by
// one, so a loop that drops Index must look at the same Index again, and references to the record
// are dead afterwards.
void URivoAudioSubsystem::DropRecord(size_t Index)
{
    FPlayingSound* Record = PlayingSounds[Index];
    PlayingSounds.erase(PlayingSounds.begin() + std::ptrdiff_t(Index));
    ReleaseRecordParts(*Record);
    delete Record;
}

int32_t URivoAudioSubsystem::StopSoundWithFade(AActor* Actor, USound* Sound, float Fade)
{
    int32_t Stopped = 0;
    for (size_t Index = 0; Index < PlayingSounds.size();)
    {
        const FPlayingSound& Record = *PlayingSounds[Index];
        // Two nulls match every record, and an actor with a null sound matches all of that actor's
        // sounds. A sound with a null actor matches only records that have no actor.
        const bool Matches = (!Actor && !Sound) || (Record.Actor == Actor && (!Sound || Record.Sound == Sound));
        if (!Matches)
        {
            ++Index;
            continue;
        }
        // The stop has to come before the drop, because it reads the record's slot, play id and
        // emitter.
        StopRecordInstance(Record, Fade, 0, false);
        DropRecord(Index);
        Stopped = 1;
    }
    return Stopped;
}

int32_t URivoAudioSubsystem::StopActorSound(AActor* Actor, USound* Sound)
{
    return StopSoundWithFade(Actor, Sound, 0.f);
}

void URivoAudioSubsystem::StopSoundsInSlot(uint8_t Slot)
{
    for (size_t Index = 0; Index < PlayingSounds.size();)
    {
        // Compares the slot the sound was really played in, so a propagated request that was
        // turned into a positional one is found under the positional slot.
        if (PlayingSounds[Index]->Slot != Slot)
        {
            ++Index;
            continue;
        }
        StopRecordInstance(*PlayingSounds[Index], 0.f, 0, true);
        DropRecord(Index);
    }
}

void URivoAudioSubsystem::ReapFinishedSounds()
{
    for (size_t Index = 0; Index < PlayingSounds.size();)
    {
        const FPlayingSound& Record = *PlayingSounds[Index];
        // Records in slots outside this range stay listed even after their play has ended, until
        // something stops or drops them.
        const bool Reapable = Record.Slot >= SoundSlot_Music && Record.Slot <= SoundSlot_Ambient2;
        // Each id is checked with the side that issued it; the same number may mean another play
        // on the other side.
        const bool Active = IsPropagated(Record.Slot) ? RPSP_IsInstanceActive(Record.PlayId) != 0
                                                      : SndEventEngine::IsInstanceActive(Record.PlayId);
        if (Reapable && !Active)
            DropRecord(Index);
        else
            ++Index;
    }
}

void URivoAudioSubsystem::StopAllSounds()
{
    // Propagation stops by object: every actor of a propagated record.
    for (const FPlayingSound* Record : PlayingSounds)
        if (IsPropagated(Record->Slot))
            StopRecordInstance(*Record, 0.f, 0, true);
    for (int32_t Type : {PositionalObject, MusicObject, InterfaceObject, AmbientObject, AmbientPositionalObject})
        if (Type >= 0)
            SndEventEngine::StopTypeEventsNow(Type);
    ReapFinishedSounds();
    // Whatever the reaping kept is dropped as well, active or not. Going from the end avoids
    // shifting the rest of the list.
    while (!PlayingSounds.empty())
        DropRecord(PlayingSounds.size() - 1);
    CurrentMusic = 0;
    CurrentMusicNext = 0;
}

// ---- actors ------------------------------------------------------------------------------

void URivoAudioSubsystem::SetActorSoundVolume(AActor* Actor, float Volume, float Fade, int32_t Curve)
{
    // The first record found for the actor settles the call, and later ones are not looked at. The
    // volume is set for the actor on that slot's object type, and an interface sound leaves it
    // unchanged.
    for (const FPlayingSound* Record : PlayingSounds)
    {
        if (Record->Actor != Actor)
            continue;
        if (IsPropagated(Record->Slot))
            // Propagation offers no per-object volume: its sounds follow
            // the type's volume only.
            return;
        if (Record->Slot != SoundSlot_Interface)
            SndEventEngine::SetObjectVolume(Actor, ObjectTypeForSlot(Record->Slot), Volume, Fade, Curve);
        return;
    }
}

// ReleaseActorSounds looks here before it makes an emitter, which keeps one emitter per actor
// while that actor's records share it.
FSoundEmitter* URivoAudioSubsystem::FindEmitter(const AActor* Actor) const
{
    for (FSoundEmitter* Emitter : Emitters)
        if (Emitter->Actor == Actor)
            return Emitter;
    return nullptr;
}

// With Stop set, the actor's sounds are stopped and their records dropped. With Stop 0 they go on
// playing from a frozen copy of the actor's position, so the sound can outlast the actor.
void URivoAudioSubsystem::ReleaseActorSounds(AActor* Actor, int32_t Stop, int32_t KeepAmbient, float Fade,
                                             int32_t Curve)
{
    if (!Actor)
        return;
    for (size_t Index = 0; Index < PlayingSounds.size();)
    {
        FPlayingSound& Record = *PlayingSounds[Index];
        if (Record.Actor != Actor)
        {
            ++Index;
            continue;
        }
        if (!Stop)
        {
            // Marked even when no emitter can be attached below, and a record that already has an
            // emitter keeps it on a repeated call.
            Record.bDetached = 1;
            if (!Record.Emitter)
            {
                if (FSoundEmitter* Existing = FindEmitter(Actor))
                {
                    // Each record that points at the emitter must be counted, or the first one
                    // dropped would free it under the others.
                    ++Existing->RefCount;
                    Record.Emitter = Existing;
                }
                else if (Record.Event)
                {
                    auto* Emitter = new FSoundEmitter;
                    Emitter->Actor = Actor;
                    Emitter->Reserved[0] = Record.RollOff.DistSatur;
                    Emitter->Reserved[1] = Record.RollOff.BackGround;
                    // Location, velocity and zone are copied now, while the actor can still be
                    // read; later changes to the actor do not reach them.
                    Emitter->Location = Actor->msPosition.Location;
                    Emitter->Velocity = Actor->GetVelocity();
                    Emitter->Zone = Actor->msPosition.ZoneRegion.Zone;
                    Emitter->RefCount = 1;
                    Emitters.push_back(Emitter);
                    Record.Emitter = Emitter;
                }
            }
            ++Index;
            continue;
        }
        const UObject* Played = Record.Sound;
        // Ambient sounds that are to be kept are passed over entirely, so they are neither stopped
        // nor detached.
        if (KeepAmbient && Played &&
            (Played == Actor->msSound.AmbientSound || Played == Actor->msSound.AmbientStopSound))
        {
            ++Index;
            continue;
        }
        StopRecordInstance(Record, Fade, Curve, false);
        DropRecord(Index);
    }
}

int32_t URivoAudioSubsystem::IsSoundPlaying(AActor* Actor, USound* Sound) const
{
    for (const FPlayingSound* Record : PlayingSounds)
        if (Record->Actor == Actor && Record->Sound == Sound)
            return 1;
    return 0;
}

// Clears the actor from its records so that none keeps a pointer to it. A frozen emitter keeps the
// address, which serves as the key for stopping and for position lookups.
void URivoAudioSubsystem::ForgetActor(AActor* Actor)
{
    for (size_t Index = 0; Index < PlayingSounds.size();)
    {
        FPlayingSound& Record = *PlayingSounds[Index];
        if (Record.Actor != Actor)
        {
            ++Index;
            continue;
        }
        Record.Actor = nullptr;
        // Records in this one ambient slot are dropped at once; the others stay until they are
        // reaped or stopped.
        if (Record.Slot == SoundSlot_Ambient)
            DropRecord(Index);
        else
            ++Index;
    }
}

// ---- pause and resume ---------------------------------------------------------------------

void URivoAudioSubsystem::PauseAllSounds()
{
    // Propagation is paused by type in one call, but ResumeAllSounds has to resume it object by
    // object.
    if (PropagatedObject)
        RPSP_PauseTypeEvents(PropagatedObject, 0.f, 0);
    for (int32_t Type : {PositionalObject, MusicObject, InterfaceObject, AmbientObject, AmbientPositionalObject})
        if (Type >= 0)
            SndEventEngine::PauseTypeEvents(Type);
    // From now on PlaySound refuses propagated requests, while the other slots can still start
    // sounds.
    bPaused = 1;
}

void URivoAudioSubsystem::ResumeAllSounds()
{
    // What the pause held of propagation: the objects of the propagated records.
    if (PropagatedObject)
        for (const FPlayingSound* Record : PlayingSounds)
        {
            // The emitter's actor comes first, since ForgetActor may have cleared the record's
            // own. An actor with several propagated records is resumed once for each of them.
            AActor* Object = Record->Emitter ? Record->Emitter->Actor : Record->Actor;
            if (IsPropagated(Record->Slot) && Object)
                RPSP_ResumeObjectEvent(SndAudio::ActorHandle(Object), PropagatedObject, 0.f, 0);
        }
    for (int32_t Type : {PositionalObject, MusicObject, InterfaceObject, AmbientObject, AmbientPositionalObject})
        if (Type >= 0)
            SndEventEngine::ResumeTypeEvents(Type);
    bPaused = 0;
}

// ---- queries ------------------------------------------------------------------------------

int32_t URivoAudioSubsystem::IsSoundLooping(USound* Sound) const
{
    const SNDObjectHandle Event =
        Sound ? SND_fn_hGetSoundEventHandleFromEditorId(SndSoundRecord::EventEditorId(Sound)) : 0;
    if (!Event)
        return 0;
    SndEventEngine::SndEventInfo Info;
    SndEventEngine::GetEventInfo(Event, Info);
    // Only loop kind 2 counts as looping; a sound with no event has already answered 0.
    return Info.LoopKind == 2 ? 1 : 0;
}

float URivoAudioSubsystem::GetSoundDuration(USound* Sound) const
{
    const SNDObjectHandle Event =
        Sound ? SND_fn_hGetSoundEventHandleFromEditorId(SndSoundRecord::EventEditorId(Sound)) : 0;
    // A null sound or one without an event lasts 0, so 0 can also mean that nothing was found.
    return Event ? SndEventEngine::GetEventDuration(Event) : 0.f;
}

// Levels 1 to 4 give 20, 45, 60 and 100; any other level gives 0.
float URivoAudioSubsystem::GetRadiusForLevel(uint8_t Level)
{
    switch (Level)
    {
    case 1:
        return 20.f;
    case 2:
        return 45.f;
    case 3:
        return 60.f;
    case 4:
        return 100.f;
    default:
        return 0.f;
    }
}

// ---- what the actor natives reach ----------------------------------------------------------

void URivoAudioSubsystem::PlayActorSound(AActor* Actor, UObject* Sound, int32_t Slot)
{
    // The range is checked before the cast to uint8_t, which would otherwise wrap: 256 would
    // become slot 0. An object that is not a USound casts to null, and PlaySound refuses it.
    if (Slot >= 0 && Slot <= 255)
        PlaySound(Actor, Cast<USound>(Sound), uint8_t(Slot), -5.0f, 0, 0, 0, 0, 0.f, 0.f, 0.f);
}

bool URivoAudioSubsystem::IsActorSoundPlaying(AActor* Actor, UObject* Sound)
{
    // An object that is not a sound casts to null and finds nothing, since PlaySound makes no
    // record without a sound.
    return IsSoundPlaying(Actor, Cast<USound>(Sound)) != 0;
}

void URivoAudioSubsystem::StopSound(AActor* Actor, UObject* Sound)
{
    // A null sound, also one from a failed cast, means any sound of this actor, and with a null
    // actor too it means every sound.
    StopActorSound(Actor, Cast<USound>(Sound));
}

// ---- positions of frozen and placed sounds ----------------------------------------------

bool URivoAudioSubsystem::PlayedPosition(const void* Object, FVector& Location, FVector& Velocity) const
{
    // Object is only compared by address, so it may be an actor that no longer exists. Frozen
    // emitters are searched first and win over a placed location of the same actor.
    for (const FSoundEmitter* Emitter : Emitters)
        if (Emitter->Actor == Object)
        {
            Location = Emitter->Location;
            Velocity = Emitter->Velocity;
            return true;
        }
    // With several placed sounds on one actor, the location that was added first answers for all
    // of them.
    for (const FSoundLocation* Placed : SoundLocations)
        if (Placed->Actor == Object)
        {
            Location = FVector(Placed->X, Placed->Y, Placed->Z);
            Velocity = FVector();
            return true;
        }
    // Location and Velocity are left as the caller set them when nothing matches.
    return false;
}

// Compares addresses only, which lets ZoneOfActor ask this before it reads the object.
bool URivoAudioSubsystem::IsFrozen(const void* Object) const
{
    for (const FSoundEmitter* Emitter : Emitters)
        if (Emitter->Actor == Object)
            return true;
    return false;
}
