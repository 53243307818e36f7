/*
 * Carries an actor's sounds and noises to whoever must handle them. Playing, stopping, muting and
 * reverb go through the actor's level and engine to the audio subsystem, and do nothing when a
 * link of that chain is missing. Noise is recorded with the controller services for the AI, never
 * on a network client. SendSoundToListeners walks the level's controller list and offers a sound
 * to local players, to remote players whose channel is relevant, and to AI controllers through a
 * hook.
 */
#include "engine/actor/ActorSounds.h"

#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/AIControllerTickHook.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"

namespace
{
// What a listener is offered: volume, radius and pitch, then the radius again.
const FVector ListenerSoundParams(1.5f, 1000.0f, 1.0f);
constexpr float ListenerSoundRadius = 1000.0f;
} // namespace

// Null until something installs a hook; SendSoundToListeners tests it before each call.
FAIControllerHeard GAIControllerHeard = nullptr;
FAIVisionModeChanged GAIVisionModeChanged = nullptr;

namespace
{
// A quiet pawn state (below this) makes a third of the noise.
constexpr uint8_t QuietPawnStates = 2;
constexpr float QuietNoiseFactor = 0.3f;

UAudioSubsystem* AudioOf(const AActor* Actor)
{
    UEngine* Engine = Actor && Actor->OwningLevel ? Actor->OwningLevel->Engine : nullptr;
    return Engine ? Engine->Audio : nullptr;
}

// A remote player hears the actor while its channel to his connection is relevant.
bool RelevantTo(AActor* Actor, UNetConnection* Connection)
{
    // A negative slot means the actor has no entry for this connection, so it is ruled out before
    // the channel is fetched.
    if (!GEngineServices.NetDriver || FindConnectionSlot(Actor, Connection) < 0)
        return false;
    UObject* Channel = FindConnectionEntry(Actor, Connection);
    return Channel && GEngineServices.NetDriver->IsChannelRelevant(Channel);
}

void execMakeNoise(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    MakeNoise(static_cast<AActor*>(Object), P.Get<float>());
}

void execSetReverbEffect(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    SetReverbEffect(static_cast<AActor*>(Object), P.Get<uint8_t>());
}

const FNativeFunctionRow Rows[] = {
    {512, &execMakeNoise, u"AActor", u"execMakeNoise"},
    {1606, &execSetReverbEffect, u"AActor", u"execSetReverbEffect"},
};
} // namespace

const FNativeFunctionRow* GetActorSoundNativeRows(int32_t& Count)
{
    // Counted from the table itself, so a new row needs no change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

void MakeNoise(AActor* Actor, float Loudness)
{
    if (!Actor || !Actor->Level || Actor->Level->NetMode == NetMode_Client)
        return;
    // Noise is credited to the instigating pawn; an actor without one makes none.
    auto* Pawn = Cast<APawn>(Actor->Instigator);
    if (!Pawn)
        return;
    // Both factors can apply. Loudness 1.0 from the pawn itself, with a NoiseFactor of 0.5 and a
    // pawn state of 1, is recorded as 1.0 * 0.5 * 0.3 = 0.15.
    if (Actor->Owner == Pawn || Pawn == Actor)
        Loudness *= Pawn->NoiseFactor;
    if (Pawn->PawnState < QuietPawnStates)
        Loudness *= QuietNoiseFactor;
    // The place is that of the actor that made the noise, which may be far from the pawn it is
    // credited to.
    if (GEngineServices.Controllers)
        GEngineServices.Controllers->RecordNoise(Pawn, Loudness, Actor->msPosition.Location);
}

void SendSoundToListeners(AActor* Actor, int32_t Slot, AActor* Source, UObject* Sound)
{
    if (!Actor || !Actor->Level || !GEngineServices.Controllers)
        return;
    // The step limit ends the walk even if the controller list should loop back on itself.
    int32_t Steps = 0;
    for (AController* Controller = Actor->Level->ControllerList; Controller && Steps < 65536;
         Controller = Controller->NextController, ++Steps)
    {
        if (!(Controller->ControllerFlags & ControllerFlag_IsPlayer))
        {
            // Mercenaries hear through their AI, not through a client.
            if (auto* AI = Cast<AAIController>(Controller); AI && GAIControllerHeard)
                GAIControllerHeard(AI, Source, ListenerSoundRadius);
            continue;
        }
        if (auto* Player = Cast<APlayerController>(Controller))
        {
            // A viewport means the player sits at this machine and needs no relevance test; a
            // remote one must have a relevant channel for Actor, not for Source.
            const bool Local = Cast<UViewport>(Player->Player) != nullptr;
            auto* Connection = Cast<UNetConnection>(Player->Player);
            if (!Local && !(Connection && RelevantTo(Actor, Connection)))
                continue;
        }
        GEngineServices.Controllers->HearSound(Controller, Source, Slot, Sound, ListenerSoundParams,
                                               ListenerSoundRadius, true, 0);
    }
}

void PlayActorSound(AActor* Actor, int32_t Slot, UObject* Sound)
{
    if (UAudioSubsystem* Audio = AudioOf(Actor))
        Audio->PlayActorSound(Actor, Sound, Slot);
}

void MuteVoiceOfPlayer(AActor* Actor, APawn* Other, bool bMute)
{
    if (UAudioSubsystem* Audio = AudioOf(Actor))
        Audio->MuteVoicePlayer(Other, bMute ? 1 : 0);
}

bool IsActorSoundPlaying(AActor* Actor, UObject* Sound)
{
    // Without audio the answer is false, so StartActorSound goes on to PlayActorSound, which then
    // does nothing.
    UAudioSubsystem* Audio = AudioOf(Actor);
    return Audio && Audio->IsActorSoundPlaying(Actor, Sound);
}

void StopActorSound(AActor* Actor, UObject* Sound)
{
    if (UAudioSubsystem* Audio = AudioOf(Actor))
        Audio->StopSound(Actor, Sound);
}

void SetReverbEffect(AActor* Actor, uint8_t Effect)
{
    if (UAudioSubsystem* Audio = AudioOf(Actor))
        Audio->SetReverbEffect(Effect, Actor);
}

void AActor::StartActorSound()
{
    // The test keeps a repeated call from starting the sound again while it still plays.
    if (ActorSound && !IsActorSoundPlaying(this, ActorSound))
        PlayActorSound(this, 4, ActorSound);
}
