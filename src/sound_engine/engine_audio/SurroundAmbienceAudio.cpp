/*
 * Drives eight speakers around the listener as two sets of four, so that the ambient sounds of two
 * zones can sound together. Each tick moves the ambience to its owner, places the speakers and
 * looks for the nearest splitter. It then takes one of three paths: the own zone on set A when
 * there is no splitter, a cross-over inside the splitter's range, or the own zone on the near set
 * outside it. A flag on the ambience tells which set is near, and crossing a splitter flips it.
 * The fade state is shared by the process, while each ambience keeps its own level.
 */
#include "sound_engine/engine_audio/SurroundAmbienceAudio.h"

#include "engine/Engine.h"
#include "engine/SoundResource.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/SurroundAmbience.h"
#include "engine/level/Level.h"
#include "object/script/NativeParams.h"
#include "platform/win32/Clock.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint8_t AmbienceSlot = 7;
// Nearer than this counts for the facing speakers.
constexpr float FacingLimit = 1000000.0f;
// How far beyond the splitter the far side is looked for.
constexpr float FarSideReach = 1500.0f;

// The engine's audio subsystem of the speaker's level.
class FEngineAmbienceAudio final : public FAmbienceAudio
{
public:
    bool HasAudio(AActor* Speaker) override { return AudioOf(Speaker) != nullptr; }
    void Play(AActor* Speaker, UObject* Sound) override
    {
        if (URivoAudioSubsystem* Audio = AudioOf(Speaker))
            Audio->PlaySound(Speaker, Cast<USound>(Sound), AmbienceSlot, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f);
    }
    void Stop(AActor* Speaker, UObject* Sound) override
    {
        if (URivoAudioSubsystem* Audio = AudioOf(Speaker))
            Audio->StopActorSound(Speaker, Cast<USound>(Sound));
    }
    void SetVolume(AActor* Speaker, float Decibels) override
    {
        if (URivoAudioSubsystem* Audio = AudioOf(Speaker))
            Audio->SetActorSoundVolume(Speaker, Decibels, 0.f, 0);
    }

private:
    static URivoAudioSubsystem* AudioOf(const AActor* Actor)
    {
        // A missing actor, level, engine or subsystem ends in null, which turns the calls above
        // into no-ops.
        UEngine* Engine = Actor && Actor->OwningLevel ? Actor->OwningLevel->Engine : nullptr;
        return Engine ? Cast<URivoAudioSubsystem>(Engine->Audio) : nullptr;
    }
};

FEngineAmbienceAudio EngineAmbienceAudio;
FAmbienceAudio* GAmbienceAudio = &EngineAmbienceAudio;

// One fade shared by every ambience of the process.
struct FAmbienceFade
{
    // The On value of the last UpdateFade call; a differing one starts a new fade.
    bool bOn = false;
    int32_t Mode = 0; // 0 follow, 1 rising, 2 falling
    float Duration = 0.f;
    // Time of the last UpdateFade call, whichever ambience made it.
    double LastTime = 0.0;
};
FAmbienceFade Fade;

double NowSeconds()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

AZoneInfo* ZoneOf(const AActor* Actor)
{
    return Actor ? Actor->msPosition.ZoneRegion.Zone : nullptr;
}

UObject* ZoneSound(const AZoneInfo* Zone, int32_t Index)
{
    return Zone ? Zone->AmbientSounds[Index] : nullptr;
}

float ZoneVolume(const AZoneInfo* Zone)
{
    return Zone ? Zone->AmbientVolume : 0.f;
}

ASpeaker* SetSpeaker(ASurroundAmbience* Ambience, bool SetA, int32_t Index)
{
    // Set A is speakers 0 to 3 and set B is 4 to 7, so index 2 of set B is speaker 6.
    return Ambience->Speakers[SetA ? Index : Index + 4];
}

bool SetANear(const ASurroundAmbience* Ambience)
{
    return (Ambience->AmbienceFlags & AmbienceFlag_SetANear) != 0;
}

// The speaker stops and forgets its sound.
void SilenceSpeaker(ASpeaker* Speaker)
{
    if (!Speaker)
        return;
    // The sound is forgotten below, so silencing the same speaker on each tick sends a single
    // stop, and a later SetSpeakerSound sees a change and plays again.
    if (Speaker->Sound)
        GAmbienceAudio->Stop(Speaker, Speaker->Sound);
    Speaker->Sound = nullptr;
    Speaker->SpeakerFlags &= ~SpeakerFlag_Playing;
}

void Teleport(AActor* Actor, const FVector& Location)
{
    if (Actor && Actor->OwningLevel)
        Actor->OwningLevel->TeleportActor(Actor, Location, false, true, true);
}

// The extra term of the cross-over volumes: what the gain list's entries
// were to add is unknown; an empty list adds nothing, a list of only empty
// entries one and a half times the gain, and any entry cancels it.
float ExtraTerm(const ASurroundAmbience* Ambience, const AAmbianceSplitter* Splitter)
{
    if (Splitter->GainList.Num() == 0)
        return 0.f;
    for (int32_t Index = 0; Index < Splitter->GainList.Num(); ++Index)
        if (Splitter->GainList[Index])
            return 0.f;
    // With an ExtraGain of 2, a list holding only null entries gives 3.
    return 1.5f * Ambience->ExtraGain;
}

// A change of On only picks the direction and the duration; the level starts to move with the next
// call. While rising it is capped by Target, which may differ from call to call, and while falling
// it heads for 0 whatever Target is. Once either end is passed, the mode returns to 0 and the
// level simply equals Target.
void UpdateFade(ASurroundAmbience* Ambience, float Target, bool On)
{
    const double Now = NowSeconds();
    const AAmbianceSplitter* Splitter = Ambience->NearestSplitter;
    if (On && !Fade.bOn)
    {
        Fade.Mode = 1;
        Fade.Duration = Splitter ? Splitter->SideA.SideFadeInTime : 0.f;
        // Only the lower end is clamped, so a rise that interrupts a fall goes on from the level
        // reached.
        Ambience->FadeLevel = std::max(Ambience->FadeLevel, 0.f);
    }
    else if (!On && Fade.bOn)
    {
        Fade.Mode = 2;
        Fade.Duration = Splitter ? Splitter->SideA.SideFadeOutTime : 0.f;
        Ambience->FadeLevel = std::min(Ambience->FadeLevel, 1.f);
    }
    else
    {
        // A zero duration completes the fade at once.
        const float Step = Fade.Duration > 0.f ? float(Now - Fade.LastTime) / Fade.Duration : 1.f;
        if (Fade.Mode == 1)
        {
            // With a duration of 2 seconds and 0.1 seconds since the last call, the level moves by
            // 0.05.
            Ambience->FadeLevel += Step;
            if (Ambience->FadeLevel > Target)
                Ambience->FadeLevel = Target, Fade.Mode = 0;
        }
        else if (Fade.Mode == 2)
        {
            Ambience->FadeLevel -= Step;
            if (Ambience->FadeLevel < 0.f)
                Ambience->FadeLevel = 0.f, Fade.Mode = 0;
        }
        else
            Ambience->FadeLevel = Target;
    }
    Fade.bOn = On;
    Fade.LastTime = Now;
}

// The speaker takes the ambience's fade while it follows it.
void TakeFade(const ASurroundAmbience* Ambience, ASpeaker* Speaker)
{
    // A speaker without the follow flag gets 0, so the flag has to stay set for as long as a fade
    // should be heard on it.
    if (Speaker)
        Speaker->FadeLevel = (Speaker->SpeakerFlags & SpeakerFlag_FollowsFade) ? Ambience->FadeLevel : 0.f;
}

// Compares squared distances, which order the same way as the distances themselves. Null entries
// are skipped, a tie keeps the earlier splitter, and the answer is null when none is left.
AAmbianceSplitter* NearestSplitterTo(const ASurroundAmbience* Ambience)
{
    AAmbianceSplitter* Nearest = nullptr;
    float Best = 0.f;
    for (int32_t Index = 0; Index < Ambience->Splitters.Num(); ++Index)
    {
        AAmbianceSplitter* Splitter = Ambience->Splitters[Index];
        if (!Splitter)
            continue;
        const float Squared = (Splitter->msPosition.Location - Ambience->msPosition.Location).SizeSquared();
        if (!Nearest || Squared < Best)
            Nearest = Splitter, Best = Squared;
    }
    return Nearest;
}

// The side of the splitter the listener's zone lies on.
struct FChosenSide
{
    AZoneInfo* Near = nullptr;
    AZoneInfo* Far = nullptr;
    float Range = 0.f;
    // Points into the splitter itself, so it is good only while that splitter exists; the tick
    // uses it at once and does not keep it.
    const FSplitterSide* Side = nullptr;
};

// Looks the zone up in list A first, so a zone named in both lists counts as side A. Near and Far
// become the first zones of the two lists, which means Near need not be the zone passed in, and
// Far is null when the opposite list is empty. On false, Out is left as it was.
bool ChooseSide(const AAmbianceSplitter* Splitter, const AZoneInfo* Zone, FChosenSide& Out)
{
    const auto First = [](const TArray<AZoneInfo*>& Zones) { return Zones.Num() > 0 ? Zones[0] : nullptr; };
    if (Zone && Splitter->ZonesA.FindItemIndex(const_cast<AZoneInfo*>(Zone)) >= 0)
        Out = {First(Splitter->ZonesA), First(Splitter->ZonesB), Splitter->RangeA, &Splitter->SideA};
    else if (Zone && Splitter->ZonesB.FindItemIndex(const_cast<AZoneInfo*>(Zone)) >= 0)
        Out = {First(Splitter->ZonesB), First(Splitter->ZonesA), Splitter->RangeB, &Splitter->SideB};
    else
        return false;
    return true;
}

// Stores the side's settings on the ambience, where CrossOver and ExtraTerm read them. They
// outlast the splitter's range: PlayOwnZone still reads bFadeSpeakers from the last side copied to
// finish a fade.
void CopySide(ASurroundAmbience* Ambience, const AAmbianceSplitter* Splitter, const FSplitterSide& Side)
{
    Ambience->SideFadeInTime = Side.SideFadeInTime;
    Ambience->SideFadeOutTime = Side.SideFadeOutTime;
    Ambience->bSideFlag1 = Side.bSideFlag1;
    Ambience->bSideFlag2 = Side.bSideFlag2;
    Ambience->VolumeCurve = Side.VolumeCurve;
    Ambience->SideValue = Side.SideValue;
    Ambience->ExtraGain = Splitter->ExtraGain;
    Ambience->bFadeSpeakers = Splitter->bFadeSpeakers;
}

// The first tick with a local player's pawn: the ambience takes it as its
// owner and its speakers start on the pawn's zone. False while there is none.
bool StartAmbience(ASurroundAmbience* Ambience)
{
    ALevelInfo* Info = Ambience->Level;
    auto* Local = Info ? Cast<AController>(Info->LocalPlayerController) : nullptr;
    APawn* Pawn = Local ? Local->Pawn : nullptr;
    if (!Ambience->OwningLevel || !Pawn)
        return false;
    // A map's ambience has no script whose begin-play event would reach the
    // native: it spawns its speakers here, once, when there is a listener
    // (a dedicated server never spawns any).
    if (!Ambience->Speakers[0])
        SurroundAmbiencePostBeginPlay(Ambience);
    // From here on the tick follows this owner and does not look the pawn up again.
    Ambience->SetOwner(Pawn);
    Ambience->OwningLevel->TeleportActor(Ambience, Pawn->msPosition.Location, false, true, false);
    Ambience->SetBase(Pawn, FVector(0.f, 0.f, 1.f), 1);
    Ambience->CurrentZone = ZoneOf(Ambience);
    for (int32_t Index = 0; Index < 4; ++Index)
        StartSpeaker(Ambience->Speakers[Index], Index, ZoneSound(ZoneOf(Pawn), Index));
    // Set A is marked as near because the loop above has just given the pawn's zone to speakers 0
    // to 3.
    Ambience->AmbienceFlags |= AmbienceFlag_Started | AmbienceFlag_SetANear;
    return true;
}

// Puts both sets on the same four corners, so swapping the sets does not move a sound. The square
// follows the world axes and does not turn with the listener: around (0, 0, 50), speakers 2 and 6
// stand at (-100, -100, 50).
void PlaceSpeakers(ASurroundAmbience* Ambience)
{
    const FVector& At = Ambience->msPosition.Location;
    const FVector Corners[4] = {{At.X - AmbienceCornerOffset, At.Y + AmbienceCornerOffset, At.Z},
                                {At.X + AmbienceCornerOffset, At.Y + AmbienceCornerOffset, At.Z},
                                {At.X - AmbienceCornerOffset, At.Y - AmbienceCornerOffset, At.Z},
                                {At.X + AmbienceCornerOffset, At.Y - AmbienceCornerOffset, At.Z}};
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        Teleport(Ambience->Speakers[Index], Corners[Index]);
        Teleport(Ambience->Speakers[Index + 4], Corners[Index]);
    }
}

// Near a splitter: the near zone on its set, the far zone on the other.
void CrossOver(ASurroundAmbience* Ambience, AAmbianceSplitter* Splitter, const FChosenSide& Side, float Distance,
               bool Vertical)
{
    AZoneInfo* Near = Side.Near;
    AZoneInfo* Far = Side.Far;
    // PreviousZone is the near zone of the last tick that crossed over, so a difference means the
    // listener has changed sides. Flipping the flag makes the set that was playing the far zone
    // the near one: its sounds match the new near zone and go on without a restart, with only
    // their volume changed. Only the first sound is compared, so zones that share it do not swap
    // the sets.
    if (Ambience->PreviousZone && Ambience->PreviousZone != Near &&
        ZoneSound(Ambience->PreviousZone, 0) != ZoneSound(Near, 0))
    {
        Ambience->AmbienceFlags ^= AmbienceFlag_SetANear;
        for (int32_t Index = 0; Index < 4; ++Index)
            SetSpeakerSound(ZoneSound(Near, Index), SetSpeaker(Ambience, SetANear(Ambience), Index), ZoneVolume(Near));
    }
    const float Extra = ExtraTerm(Ambience, Splitter);
    const float FarVolume = FarZoneVolume(Distance, Side.Range, Ambience->VolumeCurve, ZoneVolume(Far)) + Extra;
    const float SideVolumeDb = SideVolume(Distance, Side.Range, Ambience->VolumeCurve, ZoneVolume(Far)) + Extra;
    // The tick comes here only with a distance less than Range away from 100, so Range is above
    // zero. The distance itself can still exceed it: 450 with a range of 400 gives 1.125, which is
    // cut to 1.
    const float Ratio = std::min(Distance / Side.Range, 1.f);
    if (Ambience->bFadeSpeakers)
        UpdateFade(Ambience, Ratio, true);
    ChooseFacingSpeakers(Ambience, Splitter);
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        ASpeaker* Other = SetSpeaker(Ambience, !SetANear(Ambience), Index);
        ASpeaker* Pair[2] = {Ambience->Speakers[Index], Ambience->Speakers[Index + 4]};
        // Only set A carries the facing mark; the set B speaker on the same corner shares its
        // answer.
        const bool Facing = Pair[0] && (Pair[0]->SpeakerFlags & SpeakerFlag_FacesFarSide);
        // With a splitter along Z the facing corners make no difference, and all four corners get
        // the far volume.
        SetSpeakerSound(ZoneSound(Far, Index), Other, Facing || Vertical ? FarVolume : SideVolumeDb);
        if (!Ambience->bFadeSpeakers)
            continue;
        for (ASpeaker* Speaker : Pair)
        {
            if (!Speaker)
                continue;
            if (Facing || Vertical)
            {
                // The level is taken before the flag is set, so a speaker that has just begun to
                // follow gets 0 on this tick and the ambience's level from the next.
                TakeFade(Ambience, Speaker);
                Speaker->SpeakerFlags |= SpeakerFlag_FollowsFade;
            }
            else
                Speaker->SpeakerFlags &= ~SpeakerFlag_FollowsFade;
        }
    }
    Ambience->PreviousZone = Ambience->CurrentZone;
}

// Away from every splitter's range: the zone on the near set, the other silent.
void PlayOwnZone(ASurroundAmbience* Ambience)
{
    AZoneInfo* Zone = ZoneOf(Ambience);
    Ambience->CurrentZone = Zone;
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        SetSpeakerSound(ZoneSound(Zone, Index), SetSpeaker(Ambience, SetANear(Ambience), Index), ZoneVolume(Zone));
        SilenceSpeaker(SetSpeaker(Ambience, !SetANear(Ambience), Index));
        if (!Ambience->bFadeSpeakers)
            continue;
        // Runs four times a tick, but each call moves LastTime on, so a timed fade does not
        // advance four times too fast.
        UpdateFade(Ambience, 0.f, false);
        for (ASpeaker* Speaker : {Ambience->Speakers[Index], Ambience->Speakers[Index + 4]})
        {
            TakeFade(Ambience, Speaker);
            // The flag is dropped only at 0; dropped earlier, TakeFade would cut the speaker's
            // fade off at once.
            if (Speaker && Speaker->FadeLevel == 0.f)
                Speaker->SpeakerFlags &= ~SpeakerFlag_FollowsFade;
        }
    }
}

void execPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    SurroundAmbiencePostBeginPlay(static_cast<ASurroundAmbience*>(Object));
}

void execPlayOn4Speakers(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    UObject* Sounds[4] = {};
    // The parameters come off in sequence, so the loop's order is the script's argument order.
    for (UObject*& Sound : Sounds)
        Sound = P.Get<UObject*>();
    PlayOn4Speakers(static_cast<ASurroundAmbience*>(Object), Sounds);
}

const FNativeFunctionRow Rows[] = {
    {2749, &execPlayOn4Speakers, u"ASurroundAmbience", u"execPlayOn4Speakers"},
    {2750, &execPostBeginPlay, u"ASurroundAmbience", u"execPostBeginPlay"},
};
} // namespace

void SetAmbienceAudio(FAmbienceAudio* Audio)
{
    // The pointer is never null, which is why the callers use it unchecked. A replacement is not
    // owned here and has to live until another one is set.
    GAmbienceAudio = Audio ? Audio : &EngineAmbienceAudio;
}

void InstallSurroundAmbience()
{
    GSurroundAmbienceTick = &TickSurroundAmbience;
}

const FNativeFunctionRow* GetSurroundAmbienceNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

void ResetAmbienceFadeForTests()
{
    Fade = FAmbienceFade{};
}

// The volume moves away from FarVolume with the cube of the distance past the first 100 units.
// With distance 300, range 400, curve -20 and far volume -6 it is 0.125 * -20 - 6 = -8.5. Nearer
// than 100 the answer is 0 and FarVolume plays no part. Range must not be zero.
float FarZoneVolume(float Distance, float Range, float Curve, float FarVolume)
{
    if (Distance < AmbienceCrossOverStart)
        return 0.f;
    return std::pow((Distance - AmbienceCrossOverStart) / Range, 3.f) * Curve + FarVolume;
}

// Counts from the splitter itself, so with a negative curve it falls off sooner than
// FarZoneVolume: the same numbers give 0.421875 * -20 - 6 = -14.4375. From Range on it answers
// silence, although the cross-over can reach up to 100 units further.
float SideVolume(float Distance, float Range, float Curve, float FarVolume)
{
    if (Distance >= Range)
        return AmbienceSilence;
    return std::pow(Distance / Range, 3.f) * Curve + FarVolume;
}

void SurroundAmbiencePostBeginPlay(ASurroundAmbience* Ambience)
{
    if (!Ambience)
        return;
    Ambience->CurrentZone = nullptr;
    Ambience->PreviousZone = nullptr;
    ULevel* Level = Ambience->OwningLevel;
    for (ASpeaker*& Speaker : Ambience->Speakers)
    {
        // Without a level all eight entries become null, which the speaker helpers accept.
        Speaker = Level ? static_cast<ASpeaker*>(
                              Level->SpawnActorOfClass(ASpeaker::StaticClass(), FName(), FVector(), FRotator()))
                        : nullptr;
        if (Speaker)
            Speaker->Ambience = Ambience;
    }
    // With the flag cleared, the next tick goes through StartAmbience again.
    Ambience->AmbienceFlags &= ~AmbienceFlag_Started;
    if (!Level)
        return;
    // Held until the function returns, so the whole walk over the actor list runs under it.
    FListIterationLock Lock(Level->Actors, ActorList_All);
    for (AActor* Actor : Level->Actors[ActorList_All].Actors)
        if (auto* Splitter = Cast<AAmbianceSplitter>(Actor))
            Ambience->Splitters.AddItem(Splitter);
}

void PlayOn4Speakers(ASurroundAmbience* Ambience, UObject* const Sounds[4])
{
    // Only set A is used, and a null ambience ends the loop before its first pass.
    for (int32_t Index = 0; Ambience && Index < 4; ++Index)
        SetSpeakerSound(Sounds[Index], Ambience->Speakers[Index], 0.f);
}

void SetSpeakerSound(UObject* Sound, ASpeaker* Speaker, float Volume)
{
    // Without audio the speaker's fields stay untouched, so the sound still counts as changed and
    // is played by the first call that finds audio.
    if (!Speaker || !GAmbienceAudio->HasAudio(Speaker))
        return;
    if (Speaker->Sound != Sound)
    {
        GAmbienceAudio->Stop(Speaker, Speaker->Sound);
        if (Sound)
        {
            GAmbienceAudio->Play(Speaker, Sound);
            Speaker->SpeakerFlags |= SpeakerFlag_Playing;
        }
        else
            Speaker->SpeakerFlags &= ~SpeakerFlag_Playing;
        Speaker->Sound = Sound;
    }
    // Compared with the last level sent, offset included, so steady ticks make no volume call.
    const float Level = Speaker->VolumeOffset + Volume;
    if (Level != Speaker->Volume)
    {
        Speaker->Volume = Level;
        GAmbienceAudio->SetVolume(Speaker, Level);
    }
}

void StartSpeaker(ASpeaker* Speaker, int32_t Index, UObject* Sound)
{
    if (!Speaker)
        return;
    Speaker->SpeakerFlags &= ~SpeakerFlag_FollowsFade;
    Speaker->SpeakerIndex = Index;
    // Recorded as current, so a following SetSpeakerSound with the same sound only adjusts the
    // volume and does not start it again. No volume is sent here.
    Speaker->Sound = Sound;
    Speaker->VolumeOffset = 0.f;
    if (Sound && GAmbienceAudio->HasAudio(Speaker))
        GAmbienceAudio->Play(Speaker, Sound);
}

void ChooseFacingSpeakers(ASurroundAmbience* Ambience, AAmbianceSplitter* Splitter)
{
    // The point to face starts at the splitter and is pushed along the split axis, away from the
    // zone actor's position. With the splitter at X 2000 and the zone at X 500 it becomes 3500;
    // with the zone at 2500 it becomes 500. Without a zone, or with an axis above 2, it stays on
    // the splitter.
    FVector Far = Splitter->msPosition.Location;
    if (const AZoneInfo* Zone = ZoneOf(Ambience); Zone && Splitter->SplitAxis <= 2)
    {
        float* Axis[3] = {&Far.X, &Far.Y, &Far.Z};
        const float ZoneAt[3] = {Zone->msPosition.Location.X, Zone->msPosition.Location.Y, Zone->msPosition.Location.Z};
        float& Coordinate = *Axis[Splitter->SplitAxis];
        Coordinate += Coordinate > ZoneAt[Splitter->SplitAxis] ? FarSideReach : -FarSideReach;
    }
    ASpeaker** SetA = Ambience->Speakers;
    for (int32_t Index = 0; Index < 4; ++Index)
        if (SetA[Index])
        {
            SetA[Index]->SpeakerFlags &= ~SpeakerFlag_FacesFarSide;
            SetA[Index]->Distance = (Far - SetA[Index]->msPosition.Location).Length();
        }
    // A missing speaker counts as being at the limit, and the strict comparisons below keep it
    // from replacing a real one.
    const auto DistanceOf = [SetA](int32_t Index) { return SetA[Index] ? SetA[Index]->Distance : FacingLimit; };
    int32_t Nearest = 0;
    float Best = std::min(DistanceOf(0), FacingLimit);
    for (int32_t Index = 1; Index < 4; ++Index)
        if (DistanceOf(Index) < Best)
            Nearest = Index, Best = DistanceOf(Index);
    // Nearest falls back to 0 when no speaker is within the limit, so this entry may be null.
    if (SetA[Nearest])
        SetA[Nearest]->SpeakerFlags |= SpeakerFlag_FacesFarSide;
    // Stays -1 when no other speaker is nearer than the limit; then at most one speaker is marked.
    int32_t Second = -1;
    Best = FacingLimit;
    for (int32_t Index = 0; Index < 4; ++Index)
        if (Index != Nearest && DistanceOf(Index) < Best)
            Second = Index, Best = DistanceOf(Index);
    if (Second >= 0)
        SetA[Second]->SpeakerFlags |= SpeakerFlag_FacesFarSide;
}

bool TickSurroundAmbience(ASurroundAmbience* Ambience, float, int32_t)
{
    // Answers false until a local pawn exists; StartAmbience is tried again on each tick until it
    // succeeds.
    if (!(Ambience->AmbienceFlags & AmbienceFlag_Started) && !StartAmbience(Ambience))
        return false;
    if (Ambience->Owner)
        Teleport(Ambience, Ambience->Owner->msPosition.Location);
    // Comes after the move above, because the corners are taken from the ambience's own position.
    PlaceSpeakers(Ambience);

    AAmbianceSplitter* Splitter = NearestSplitterTo(Ambience);
    if (!Splitter)
    {
        AZoneInfo* Zone = ZoneOf(Ambience);
        for (int32_t Index = 0; Index < 4; ++Index)
        {
            // Set A is used here whatever the near flag says, and set B is kept silent.
            SetSpeakerSound(ZoneSound(Zone, Index), Ambience->Speakers[Index], ZoneVolume(Zone));
            SilenceSpeaker(Ambience->Speakers[Index + 4]);
        }
        return true;
    }
    Ambience->NearestSplitter = Splitter;
    FChosenSide Side;
    const bool Chosen = ChooseSide(Splitter, ZoneOf(Ambience), Side);
    float Distance = 0.f;
    if (Chosen)
    {
        CopySide(Ambience, Splitter, *Side.Side);
        Distance = (Ambience->msPosition.Location - Splitter->msPosition.Location).Length();
    }
    // The window is centred on 100 units: a range of 50 crosses over between 50 and 150, a range
    // of 400 anywhere below 500. When no side was chosen or the opposite list gave no zone, the
    // own zone plays instead.
    if (Chosen && Side.Far && std::fabs(Distance - AmbienceCrossOverStart) < Side.Range)
    {
        Ambience->CurrentZone = Side.Near;
        if (Side.Near)
            CrossOver(Ambience, Splitter, Side, Distance, Splitter->SplitAxis == 2);
        return true;
    }
    PlayOwnZone(Ambience);
    return true;
}
