// The audio's frame: the level's ambient sounds start and stop by the
// listener's distance, the doors' and windows' states go to sound
// propagation, the nearest audible emitters are gathered, and propagation
// and the sound engine run their frame passes.

#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/SoundResource.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "sound_engine/engine_audio/PCVoiceManager.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "sound_engine/engine_audio/SndPlayingSounds.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/propagation/RPSP.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// Not owned here: whoever registers the query must keep it alive until another one, or null, is
// set. While it is null, UpdateOpeningStates reports openness 0 for every occluder that has an
// actor.
const FSndOpeningQuery* GOpenings = nullptr;

// Left squared to spare the root, so callers must compare it with a squared radius.
float DistanceSquared(const FVector& A, const FVector& B)
{
    const float X = A.X - B.X, Y = A.Y - B.Y, Z = A.Z - B.Z;
    return X * X + Y * Y + Z * Z;
}

// Yields null as soon as the engine, level, level info or controller is missing, so callers need a
// single test.
AController* LocalControllerOf(UEngine* Engine)
{
    ULevel* Level = Engine ? Engine->GetLevel() : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    return Info ? Cast<AController>(Info->CacheLocalController()) : nullptr;
}

// One audible point with its path length, which orders the list in RebuildNearestEmitterPoints.
struct FCandidate
{
    FVector Point;
    float Distance = 0.f;
};
} // namespace

void SetSndOpeningQuery(const FSndOpeningQuery* Query)
{
    GOpenings = Query;
}

const FSndOpeningQuery* GetSndOpeningQuery()
{
    return GOpenings;
}

void URivoAudioSubsystem::Update()
{
    if (!Started)
        return;
    ULevel* Level = Engine ? Engine->GetLevel() : nullptr;
    // A new level's sound data loads with its first frame.
    if (Level && Level != SoundLevel)
    {
        const UObject* Package = Level->GetOuter();
        LoadLevelSound(Package && Package->GetName() ? Package->GetName() : u"", Level);
    }
    AController* Local = LocalControllerOf(Engine);
    // In the front end a controller is enough. In a level the controller also needs a pawn, and
    // without one the ambience, openings, propagation, engine pass and reaping are all skipped for
    // the frame.
    const bool Heard = Local && (bFrontEndMode ? true : Local->Pawn != nullptr);
    if (Heard)
    {
        UpdateAmbientSounds(Local);
        // The openings are handed over before RPSP_FrameUpdate, so that pass already has this
        // frame's door and window states.
        if (!bFrontEndMode)
            UpdateOpeningStates();
        if (!bFrontEndMode && Local->Pawn)
            RebuildNearestEmitterPoints(Local);
        if (!bFrontEndMode)
            RPSP_FrameUpdate();
        SndEventEngine::Synchronize();
        // Reaping follows Synchronize, so the records are checked against the engine's state after
        // its pass for this frame.
        ReapFinishedSounds();
    }
    // Outside the Heard test, so voice chat goes on while the player has no pawn. HasInstance is
    // asked first because GetInstance would create the manager.
    if (VoiceChat && PCVoiceManager::HasInstance())
        PCVoiceManager::GetInstance().Frame();
}

void URivoAudioSubsystem::UpdateAmbientSounds(AController* Local)
{
    // Without a pawn, which Update allows only in the front end, the controller's own position is
    // the listener.
    const FVector Listener =
        Local->Pawn ? Local->Pawn->msPosition.Location : static_cast<AActor*>(Local)->msPosition.Location;
    for (AActor* Actor : AmbientSoundActors)
    {
        auto* Sound = Cast<USound>(Actor ? Actor->msSound.AmbientSound : nullptr);
        if (!Sound)
            continue;
        const float D2 = DistanceSquared(Listener, Actor->msPosition.Location);
        // The radius is scaled by 100 into world units: a radius of 20 gives R = 2000, compared as
        // 4,000,000 with D2. A radius of 0 never starts a sound, since D2 cannot be below 0.
        const float R = SndSoundRecord::Radius(Sound) * 100.f;
        const bool Playing = (Actor->msSound.SoundFlags & SF_IsPlaying) != 0;
        // Both range tests are strict, so a listener standing exactly at the radius changes
        // nothing.
        if (!Playing && D2 < R * R)
        {
            // Marked whatever the play's answer: a failed sound is not tried
            // again until the listener has left its range.
            PlaySound(Actor, Sound, SoundSlot_Propagated, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f);
            Actor->msSound.SoundFlags |= SF_IsPlaying;
            FLogOutput::WriteFormatted(GLogOutput, u"Sound: the ambience of %s starts", Actor->GetName());
        }
        else if (Playing && D2 > R * R)
        {
            StopSoundWithFade(Actor, Sound, 0.f);
            Actor->msSound.SoundFlags &= ~SF_IsPlaying;
            FLogOutput::WriteFormatted(GLogOutput, u"Sound: the ambience of %s stops", Actor->GetName());
        }
    }
}

void URivoAudioSubsystem::UpdateOpeningStates()
{
    // Declared outside the loop so its storage is reused from one occluder to the next.
    std::vector<std::pair<const AActor*, int32_t>> Attached;
    for (FDynamicOccluder* Occluder : DynamicOccluders)
    {
        AActor* Actor = Occluder->Actor;
        if (!Actor)
            continue;
        SNDZone* Zone = SoundZoneOf(Actor->msPosition.ZoneRegion.Zone);
        float Openness = 0.f;
        // A forced-closed occluder keeps openness 0 whatever its actor's real ratio is.
        if (!Occluder->bForcedClosed && GOpenings)
        {
            Attached.clear();
            GOpenings->GetAttachedOpenings(Actor, Attached);
            float Sum = GOpenings->GetOpeningRatio(Actor);
            for (const auto& [Part, Inactive] : Attached)
                if (Part && Inactive == 0)
                    Sum += GOpenings->GetOpeningRatio(Part);
            // The mean over the actor and its attached parts. Inactive parts add nothing to the
            // sum but still count in the divisor: an actor at 1.0, an active part at 0.5 and an
            // inactive one give 1.5 / 3 = 0.5.
            Openness = Sum / float(Attached.size() + 1);
        }
        RPSP_SetDynamicOpeningState(Zone, int32_t(SndAudio::ActorHandle(Actor)), Openness);
    }
}

void URivoAudioSubsystem::RebuildNearestEmitterPoints(AController* Local)
{
    NearestEmitterPoints.clear();
    APawn* Pawn = Local->Pawn;
    std::vector<FCandidate> Candidates;
    // Each pass takes one sound category, 0 to 2. A later category only fills places the earlier
    // ones left free, however near its sounds are.
    for (int32_t Pass = 0; Pass < 3 && NearestEmitterPoints.size() < 3; ++Pass)
    {
        Candidates.clear();
        for (const FPlayingSound* Record : PlayingSounds)
        {
            if (!Record->bNearestCandidate || Record->Category != Pass || !Record->Event)
                continue;
            FVector Point;
            // A frozen emitter's stored location wins over the actor, whose own position may have
            // changed since or may no longer be readable.
            if (Record->Emitter)
                Point = Record->Emitter->Location;
            else if (Record->Actor)
                Point = Record->Actor->msPosition.Location;
            else
                continue;
            // Must start at 0, because GetObstruction leaves it untouched when it returns early.
            float D = 0.f;
            const float Factor = GetObstruction(Point, Pawn, &D);
            const float Range = Record->RollOff.TransitLinear * Factor * 100.f;
            // The range is squared, the path length is not.
            if (!(D < Range * Range))
                continue;
            // Keeps the list sorted by rising distance. upper_bound places equal distances after
            // those already there, so ties stay in play order.
            const auto At = std::upper_bound(Candidates.begin(), Candidates.end(), D,
                                             [](float Value, const FCandidate& C) { return Value < C.Distance; });
            Candidates.insert(At, FCandidate{Point, D});
        }
        for (const FCandidate& Candidate : Candidates)
        {
            if (NearestEmitterPoints.size() >= 3)
                break;
            // Exact comparison is enough here: several sounds of one actor copy the same location
            // and should take one place, not three.
            const bool Held = std::any_of(NearestEmitterPoints.begin(), NearestEmitterPoints.end(),
                                          [&](const FVector& P) {
                                              return P.X == Candidate.Point.X && P.Y == Candidate.Point.Y &&
                                                     P.Z == Candidate.Point.Z;
                                          });
            if (!Held)
                NearestEmitterPoints.push_back(Candidate.Point);
        }
    }
}

// Returns the share of sound that gets through, from 0 for blocked to 1 for free. Distance is
// written only when propagation finds a path.
float URivoAudioSubsystem::GetObstruction(const FVector& Point, AActor* Actor, float* Distance)
{
    ULevel* Level = Engine ? Engine->GetLevel() : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    auto* Model = Level ? Cast<UModel>(Level->Model) : nullptr;
    if (!Info || !Actor)
        return 1.f;
    // Without a model the point's zone is taken to be the level info, which the next test treats
    // as unobstructed.
    AZoneInfo* PointZone = Model ? Model->LocatePointZone(Info, Point).Zone : Info;
    AZoneInfo* ActorZone = Actor->msPosition.ZoneRegion.Zone;
    if (!ActorZone || ActorZone == Info || !PointZone || PointZone == Info)
        return 1.f;
    const FVector& Location = Actor->msPosition.Location;
    float Length = 0.f, Attenuation = 0.f;
    // Pairs the path leaves unfilled keep the mark.
    uint32_t Pairs[6];
    std::fill(std::begin(Pairs), std::end(Pairs), UnfilledOpeningPair);
    // Propagation works at a hundredth of the world scale with Y mirrored: the point (200, 300) is
    // passed as (2, -3). Length comes back in that scale and is multiplied by 100 below.
    if (!RPSP_ComputeObstruction(Point.X * 0.01f, Point.Y * -0.01f, SoundZoneOf(PointZone), Location.X * 0.01f,
                                 Location.Y * -0.01f, SoundZoneOf(ActorZone), &Length, &Attenuation, Pairs, 3))
        return 1.f;
    if (Distance)
        *Distance = Length * 100.f;
    return ObstructionFactor(Attenuation, Pairs);
}

float ObstructionFactor(float Attenuation, const uint32_t Pairs[6])
{
    // Each opening on the path holds back a third of the sound as far as it
    // is shut: its state is its openness (1 open), so an open door lets the
    // sound through and a closed one muffles it.
    float Shut = 0.f;
    for (int32_t Pair = 0; Pair < 3; ++Pair)
    {
        if (Pairs[Pair * 2 + 1] == UnfilledOpeningPair)
            continue;
        float Openness;
        // The slot holds the bits of a float, so they are copied; a numeric conversion would give
        // a wrong value.
        std::memcpy(&Openness, &Pairs[Pair * 2 + 1], sizeof(Openness));
        Shut += 1.f - std::clamp(Openness, 0.f, 1.f);
    }
    // With attenuation 0.2 and one half-open door the factor is 1 - 0.2 - 0.33 * 0.5 = 0.635.
    // Larger losses would go below zero and are held at 0.
    const float Factor = 1.f - Attenuation - 0.33f * Shut;
    return Factor > 0.f ? Factor : 0.f;
}

// A zone that belongs to no sound zone, null included, falls back to the first one. With no sound
// zones loaded the answer is null.
SNDZone* URivoAudioSubsystem::SoundZoneOf(const AZoneInfo* Zone) const
{
    if (Zones.empty())
        return nullptr;
    for (const FSoundZone& Sound : Zones)
        if (std::find(Sound.MemberZones.begin(), Sound.MemberZones.end(), Zone) != Sound.MemberZones.end())
            return Sound.Zone;
    return Zones.front().Zone;
}

SNDZone* URivoAudioSubsystem::ZoneOfActor(const void* Object) const
{
    // The test must come before the cast: a frozen object is matched by address alone and its
    // memory is not read.
    if (!Object || IsFrozen(Object))
        return Zones.empty() ? nullptr : Zones.front().Zone;
    return SoundZoneOf(static_cast<const AActor*>(Object)->msPosition.ZoneRegion.Zone);
}

void URivoAudioSubsystem::StopForMapChange()
{
    NoteLevelChange(nullptr);
}
