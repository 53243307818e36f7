/*
 * Carries a hit on a player from the damage call to what that player and the others see and hear.
 * PlayerTakeDamage tells the owning client, lets DamageDeath apply the hit, then counts the kill
 * and sends its messages once, guarded by PCF_DeathPending. On the client a hit becomes a view
 * shake, kept in the controller's Shake fields by StartViewShake and worn down by TickViewShake.
 * Client calls go through a script event when one is found, else to the function here. The exec
 * functions unpack script parameters for these same functions, and GetNativeRows hands out their
 * table.
 */
#include "controller/player/PlayerFeedback.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/player/RemoteCameras.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/RoundStart.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "game/GameCalls.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ControllerMath;

namespace PlayerFeedback
{
namespace
{
// A magnitude below this counts as no shake, and a decay below it as not yet set.
constexpr float ShakeEpsilon = 0.001f;
constexpr float HitShakeDuration = 0.5f;
// The HUD's mode at the end of the game.
constexpr int32_t EndOfGameHudMode = 6;

UAudioSubsystem* AudioOf(const AActor* Actor)
{
    UEngine* Engine = Actor && Actor->OwningLevel ? Actor->OwningLevel->Engine : nullptr;
    return Engine ? Engine->Audio : nullptr;
}

void AddToCounter(APlayerReplicationInfo* Info, const char16_t* Name, int32_t Amount = 1)
{
    // The counter is looked up by its script name; a class without that member is skipped quietly.
    if (int32_t* Counter = ScriptMembers::IntMember(Info, Name))
        *Counter += Amount;
}

APlayerReplicationInfo* ReplicationOf(APawn* Pawn)
{
    if (!Pawn)
        return nullptr;
    // The pawn's own record wins; the controller's is the fallback for a pawn that carries none.
    if (Pawn->PlayerReplicationInfo)
        return Pawn->PlayerReplicationInfo;
    return Pawn->Controller ? Pawn->Controller->PlayerReplicationInfo : nullptr;
}

float ProgressOf(APlayerReplicationInfo* Info)
{
    const float* Value = ScriptMembers::FloatMember(Info, u"ProgressValue");
    // A missing ProgressValue reads as 0, so it can't reach the 100 that CountKill tests for.
    return Value ? *Value : 0.0f;
}

// The kill's counters (on the server, once per death).
void CountKill(APlayerController* P, APawn* Instigator, uint8_t Kind, uint8_t KillKind)
{
    APlayerReplicationInfo* Own = P->PlayerReplicationInfo;
    APlayerReplicationInfo* Killer = ReplicationOf(Instigator);
    if (Instigator)
    {
        const int32_t* OwnTeam = ScriptMembers::IntMember(Own, u"TeamNumber");
        const int32_t* KillerTeam = ScriptMembers::IntMember(Killer, u"TeamNumber");
        // Both team numbers must be found and equal for a team kill; if either is missing, the
        // death counts as an ordinary kill.
        if (OwnTeam && KillerTeam && *OwnTeam == *KillerTeam)
            AddToCounter(Killer, u"TeamKillCount");
        else
        {
            AddToCounter(Killer, u"KillCount");
            // The per-kind counters come on top of KillCount. A kind not listed here, or a
            // MercWeapon kill with a KillKind other than 3 or 4, raises KillCount alone.
            if (Kind == DamageDeath::Kind_Normal)
                AddToCounter(Killer, u"Kind1Kills");
            else if (Kind == DamageDeath::Kind_AltZones)
                AddToCounter(Killer, u"Kind15Kills");
            else if (Kind == DamageDeath::Kind_MercWeapon && KillKind == 4)
                AddToCounter(Killer, u"Kind7Sub4Kills");
            else if (Kind == DamageDeath::Kind_MercWeapon && KillKind == 3)
                AddToCounter(Killer, u"Kind7Sub3Kills");
        }
    }
    else if (P->IsSpy == 1)
        AddToCounter(ReplicationOf(P->Pawn), u"TeamKillCount");
    // The victim's progress decides, not the killer's: at 100 or more, the victim's ProgressDeaths
    // and the killer's ProgressKills both go up.
    if (ProgressOf(Own) >= 100.0f)
    {
        AddToCounter(Own, u"ProgressDeaths");
        AddToCounter(Killer, u"ProgressKills");
    }
    AddToCounter(Own, u"DeathCount");
}

// The switch of the kill message a player C sees.
uint8_t KillMessageSwitch(APlayerController* Victim, APawn* Instigator, AController* Viewer, uint8_t Kind)
{
    // The order of the tests matters. A death with no instigator or by the victim's own pawn gives
    // 2 to every viewer, and the killer gets 1 whatever the kind; only then does the kind choose
    // between 3, 5 and 0.
    if (!Instigator || Instigator == Victim->Pawn)
        return 2;
    if (Instigator->Controller == Viewer)
        return 1;
    if (Kind == DamageDeath::Kind_Bookkeeping || Kind == DamageDeath::Kind_Instant)
        return 3;
    return Kind == DamageDeath::Kind_StatsOnly ? 5 : 0;
}

void SendKillMessages(APlayerController* P, APawn* Instigator, uint8_t Kind)
{
    ALevelInfo* Info = P->OwningLevel ? P->OwningLevel->GetLevelInfoActor() : nullptr;
    if (!Info)
        return;
    UObject* Definition = UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"LocalMessage_GameMessage",
                                                    false);
    constexpr uint32_t ControllerFlag_Messages = 1u << 2;
    for (AController* Each = Info->ControllerList; Each; Each = Each->NextController)
    {
        auto* Viewer = Cast<APlayerController>(Each);
        // The victim gets no message from this loop, and neither does a controller without the
        // message flag or a message manager.
        if (!Viewer || Viewer == P || !(Viewer->ControllerFlags & ControllerFlag_Messages) || !Viewer->MessageManager)
            continue;
        FLocalMessageCall Message;
        Message.Definition = Definition;
        Message.Switch = KillMessageSwitch(P, Instigator, Viewer, Kind);
        Message.Index = 2;
        Message.Lifetime = 10.0f;
        const bool bOwn = Message.Switch == 1 || Message.Switch == 2;
        // Switches 1 and 2 name only the victim, in the first slot. The others name the killer
        // first and the victim second, so the two slots must change together with the switch.
        Message.Related1 = bOwn ? P->PlayerReplicationInfo : ReplicationOf(Instigator);
        Message.Related2 = bOwn ? nullptr : P->PlayerReplicationInfo;
        SendToClientLocal(Viewer->MessageManager, Message);
    }
}

// ----------------------------------------------------------------------------
// Natives.

void execClientTakeDamage(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    // Parameters are read in the order the script passes them. The instigator and the hit location
    // are read and dropped so that the momentum and the bytes after them come from the right
    // place.
    const int32_t Damage = Args.Get<int32_t>();
    (void)Args.Get<UObject*>();
    (void)Args.GetStruct<FVector>();
    const FVector Momentum = Args.GetStruct<FVector>();
    const uint8_t Kind = Args.Get<uint8_t>();
    const uint8_t Zone = Args.Get<uint8_t>();
    if (auto* P = Cast<APlayerController>(Object))
        ClientTakeDamage(P, Damage, Momentum, Kind, Zone);
}

void execClientPlaySound(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    UObject* Sound = Args.Get<UObject*>();
    if (auto* P = Cast<APlayerController>(Object))
        ClientPlaySound(P, Sound);
}

void execPlayDeadJingleOnClient(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    const int32_t Slot = int32_t(Args.Get<uint8_t>());
    UObject* Sound = Args.Get<UObject*>();
    // A script bool arrives as a 32-bit word with its value in bit 0, hence the mask.
    const bool bAlarm = (Args.Get<uint32_t>() & 1u) != 0;
    const bool bPawnSound = (Args.Get<uint32_t>() & 1u) != 0;
    if (auto* P = Cast<APlayerController>(Object))
        PlayDeadJingle(P, Slot, Sound, bAlarm, bPawnSound);
}

void execAmIMutedForVoiceChatter(UObject*, void*, void* Result, uint32_t*)
{
    // Kept as the game has it: the answer is always yes.
    if (Result)
        *static_cast<uint32_t*>(Result) = 1u;
}

void execClientHearSound(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // Only the first three parameters are read; the location, the scaled vector, the attenuation
    // and the extra value that HearSound also sends are left unread.
    FNativeParams Args(Params, Bits);
    AActor* Actor = Cast<AActor>(Args.Get<UObject*>());
    const int32_t Id = Args.Get<int32_t>();
    UObject* Sound = Args.Get<UObject*>();
    if (auto* P = Cast<APlayerController>(Object))
        ClientHearSound(P, Actor, Id, Sound);
}

void execSimulatedExplosion(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* P = Cast<APlayerController>(Object))
        SimulatedExplosion(P);
}

void execStartFlashBangAction(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    auto* Thrower = Cast<APawn>(Args.Get<UObject*>());
    if (auto* P = Cast<APlayerController>(Object))
        StartFlashBangAction(P, Thrower);
}

void execClientDisplayEndOfGameHud(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    const int32_t Result = Args.Get<int32_t>();
    if (auto* P = Cast<APlayerController>(Object))
        ClientDisplayEndOfGameHud(P, Result);
}

void execSimulatedBerserk(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    const uint8_t Side = Args.Get<uint8_t>();
    if (auto* P = Cast<APlayerController>(Object))
        SimulatedBerserk(P, Side);
}

// Each row ties a native's number to its function. The plain and the reliable play-sound natives
// share one function, as they do the same work once they arrive.
const FNativeFunctionRow NativeRows[] = {
    {2968, &execClientTakeDamage, u"APlayerController", u"execClientTakeDamage"},
    {2935, &execClientPlaySound, u"APlayerController", u"execClientPlaySound"},
    {2936, &execClientPlaySound, u"APlayerController", u"execClientReliablePlaySound"},
    {2040, &execPlayDeadJingleOnClient, u"APlayerController", u"execPlayDeadJingleOnClient"},
    {1682, &execAmIMutedForVoiceChatter, u"APlayerController", u"execAmIMutedForVoiceChatter"},
    {1190, &execClientHearSound, u"APlayerController", u"execClientHearSound"},
    {1765, &execSimulatedExplosion, u"APlayerController", u"execSimulatedExplosion"},
    {3628, &execStartFlashBangAction, u"APlayerController", u"execStartFlashBangAction"},
    {1997, &execClientDisplayEndOfGameHud, u"APlayerController", u"execClientDisplayEndOfGameHud"},
    {3541, &execSimulatedBerserk, u"APlayerController", u"execSimulatedBerserk"},
};
} // namespace

void PlayerTakeDamage(APlayerController* P, int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                      const FVector& Momentum, uint8_t Kind, uint8_t HitZone, uint8_t KillKind, AActor* KillerActor)
{
    // Without a pawn nothing below runs, so a pending death stays pending.
    if (!P->Pawn)
        return;
    // Health is tested before the damage is applied: the client hears of the hit that kills, but
    // not of later hits on the dead body.
    if (P->Pawn->Health > 0)
    {
        FScriptEventCall Call(P, FName(u"ClientTakeDamage"));
        // Without the script event the hit is handled directly, but only when this machine shows
        // the player's view.
        if (Call.IsFound())
            Call.Add(FScriptEventValue(Damage))
                .Add(FScriptEventValue(static_cast<UObject*>(InstigatedBy)))
                .Add(HitLocation)
                .Add(Momentum)
                .Add(FScriptEventValue(int32_t(Kind)))
                .Add(FScriptEventValue(int32_t(HitZone)))
                .Call();
        else if (IsLocalViewer(P))
            ClientTakeDamage(P, Damage, Momentum, Kind, HitZone);
    }
    RemoteCameras::NotifyRemoteCamera(P);
    DamageDeath::TakeDamage(P, Damage, InstigatedBy, HitLocation, Momentum, Kind, HitZone, KillKind, KillerActor);
    if (InstigatedBy)
        AddToCounter(ReplicationOf(InstigatedBy), u"HitCount");
    // The damage processing may have taken the pawn away, so a missing pawn counts as dead here.
    const bool bDead = !P->Pawn || P->Pawn->Health <= 0;
    // A Bookkeeping hit counts as a death even if the pawn still has health. Without the pending
    // flag nothing is counted, which keeps further hits on a dead body out of the statistics.
    if (!(P->PlayerControllerFlags & PCF_DeathPending) || !(bDead || Kind == DamageDeath::Kind_Bookkeeping))
        return;
    P->PlayerControllerFlags &= ~PCF_DeathPending;
    CountKill(P, InstigatedBy, Kind, KillKind);
    SendKillMessages(P, InstigatedBy, Kind);
}

void ClientTakeDamage(APlayerController* P, int32_t Damage, const FVector& Momentum, uint8_t Kind, uint8_t)
{
    RemoteCameras::NotifyRemoteCamera(P);
    if (!P->Player)
        return;
    // Zero rotation amplitudes: hits push the view's location and leave its rotation offset at
    // zero, unless a later shake brings its own amplitudes.
    const int32_t None[3] = {};
    switch (Kind)
    {
    case DamageDeath::Kind_Normal:
    case DamageDeath::Kind_AltZones:
    case DamageDeath::Kind_MercWeapon:
        // Momentum gives only the direction; the strength comes from the damage. A hit of 20 gives
        // magnitude 0.6, which fades at 0.6 / 0.5 = 1.2 per second if no other shake is running.
        StartViewShake(P, Momentum, None, HitShakeDuration, float(Damage) * 0.03f, 10.0f);
        break;
    case DamageDeath::Kind_Fall: StartViewShake(P, FVector(0.0f, 0.0f, -1.0f), None, HitShakeDuration, 3.0f, 10.0f); break;
    case DamageDeath::Kind_Bump: StartViewShake(P, Momentum, None, HitShakeDuration, 3.0f, 10.0f); break;
    default: break;
    }
}

void StartViewShake(APlayerController* P, const FVector& Direction, const int32_t Vector[3], float Duration,
                    float Magnitude, float Frequency)
{
    // Written as a negated test so that a NaN duration is refused as well as zero and below;
    // Duration divides further down.
    if (!P || !(Duration > 0.0f))
        return;
    // The wave restarts only when the last shake has died out. During a running shake the time
    // goes on, so the rotation doesn't jump in phase.
    if (P->ShakeMagnitude < ShakeEpsilon)
        P->ShakeTime = 0.0f;
    P->ShakeDirection = SafeUnit(Direction);
    std::copy(Vector, Vector + 3, P->ShakeVector);
    P->ShakeMagnitude = std::max(P->ShakeMagnitude, Magnitude);
    // The rate uses the merged magnitude, not the new one. With 1.5 left of a shake decaying at 6,
    // a new 0.6 over 0.5 seconds keeps 1.5, gives a rate of 3 and slows the decay from 6 to 3.
    const float Rate = P->ShakeMagnitude / Duration;
    if (P->ShakeDecay > Rate || P->ShakeDecay < ShakeEpsilon)
        P->ShakeDecay = Rate;
    P->ShakeFrequency = std::max(P->ShakeFrequency, Frequency);
}

void TickViewShake(APlayerController* P, float DeltaTime)
{
    if (!P)
        return;
    // The offsets are cleared here, on the first tick after the magnitude has run out; without
    // this the view would stay displaced. The negated test also ends a shake whose magnitude is
    // NaN.
    if (!(P->ShakeMagnitude >= ShakeEpsilon))
    {
        P->ShakeLocationOffset = FVector();
        P->ShakeRotationOffset = FRotator();
        return;
    }
    // The direction in the view's axes.
    const FRotator View = P->ViewRotation;
    const FVector X = ForwardOf(View);
    const FVector Y = FlatRight(View.Yaw);
    const FVector Z = Cross(X, Y) * -1.0f;
    const FVector D = P->ShakeDirection;
    // The location offset follows the magnitude alone and doesn't swing: it starts at full size
    // and shrinks in a straight line. Only the rotation uses the wave below.
    P->ShakeLocationOffset = (X * D.X + Y * D.Y + Z * D.Z) * P->ShakeMagnitude;
    P->ShakeTime += DeltaTime;
    // The sine is moved into 0 to 1, so a rotation swings between zero and its amplitude, never to
    // the other side. At frequency 10 a cycle lasts 0.1 seconds, and at 0.025 seconds W is 1.
    const float W = (std::sin(P->ShakeFrequency * P->ShakeTime * 6.2831853f) + 1.0f) * 0.5f;
    auto Component = [&](int32_t Amplitude) {
        return int32_t(W * float(int32_t(float(Amplitude) * P->ShakeMagnitude)));
    };
    P->ShakeRotationOffset =
        FRotator(Component(P->ShakeVector[0]), Component(P->ShakeVector[1]), Component(P->ShakeVector[2]));
    // The decay comes after the offsets are set, so the first tick shows the full magnitude. From
    // 3 at 6 per second it reaches zero after half a second.
    P->ShakeMagnitude = std::max(0.0f, P->ShakeMagnitude - P->ShakeDecay * DeltaTime);
}

void HearSound(APlayerController* P, AActor* Source, int32_t Slot, UObject* Sound, const FVector& Params,
               bool bAttenuate, int32_t Extra)
{
    if (!P || !Sound)
        return;
    // Sounds outside the player's slot play directly on this machine's audio, without the client
    // call.
    if (Slot != PlayerSoundSlot)
    {
        if (UAudioSubsystem* Audio = AudioOf(P))
            Audio->PlayActorSound(Source, Sound, Slot);
        return;
    }
    // X and Z are scaled for the event only: (0.5, 900, 1) is sent as (500, 900, 1000).
    const FVector Sent(Params.X * 1000.0f, Params.Y, Params.Z * 1000.0f);
    FScriptEventCall Call(P, FName(u"ClientHearSound"));
    // When the event isn't found, the direct call passes only the source, slot and sound;
    // location, parameters, attenuation and Extra play no part.
    if (Call.IsFound())
        Call.Add(FScriptEventValue(static_cast<UObject*>(Source)))
            .Add(FScriptEventValue(PlayerSoundSlot))
            .Add(FScriptEventValue(Sound))
            .Add(Source ? Source->msPosition.Location : FVector())
            .Add(Sent)
            .AddBool(bAttenuate)
            .Add(FScriptEventValue(Extra))
            .Call();
    else
        ClientHearSound(P, Source, PlayerSoundSlot, Sound);
}

void ClientHearSound(APlayerController* P, AActor* Actor, int32_t Id, UObject* Sound)
{
    // AudioOf accepts a null controller, so this lookup may stand before the check of P.
    UAudioSubsystem* Audio = AudioOf(P);
    if (!P || !Sound || !Audio || !IsLocalViewer(P))
        return;
    // The sound still plays when its source is going away, only without an actor to follow.
    if (Actor && (Actor->ActorFlags & (AF_DeleteMe | AF_OutsideLists)))
        Actor = nullptr;
    Audio->PlayActorSound(Actor, Sound, Id);
}

void ClientPlaySound(APlayerController* P, UObject* Sound)
{
    if (P && Sound)
        PlayActorSound(P, PlayerSoundSlot, Sound);
}

void PlayDeadJingle(APlayerController* P, int32_t Slot, UObject* Sound, bool, bool bPawnSound)
{
    if (!P || !P->Pawn)
        return;
    if (Sound)
        PlayActorSound(P->Pawn, Slot, Sound);
    // The death sound is added to Sound, not put in its place, and goes to the player's slot
    // whatever Slot says. A pawn class without DeathSound, or with none set, is passed over.
    if (bPawnSound)
        if (UObject** DeathSound = ScriptMembers::ObjectMember(P->Pawn, u"DeathSound"); DeathSound && *DeathSound)
            PlayActorSound(P->Pawn, PlayerSoundSlot, *DeathSound);
}

void SimulatedExplosion(APlayerController* P)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn || !Pawn->OwningLevel)
        return;
    // The point lies along the pawn's own rotation, not the player's view rotation.
    const FVector Point = Pawn->msPosition.Location + ForwardOf(Pawn->msPosition.Rotation) * 200.0f;
    Pawn->OwningLevel->ApplySimulatedExplosion(Point, 400.0f);
}

void StartFlashBangAction(APlayerController* P, APawn* Thrower)
{
    if (!P || !P->Pawn)
        return;
    P->Pawn->FlaB_State = 2;
    // Both values are copied again at each start, so the saved pair reflects the latest flash.
    P->Pawn->SavedFlashBangValues[0] = P->Pawn->FlashBangValues[0];
    P->Pawn->SavedFlashBangValues[1] = P->Pawn->FlashBangValues[1];
    // Reached only when the flashed player has a pawn; a missing thrower or evolution manager just
    // leaves the flash uncounted.
    if (AEvolutionManager* Evolution = Thrower ? EvolutionManagerOf(Thrower->Controller) : nullptr)
        Evolution->IncrementStatGroupC(5);
}

void EndFlashBangEffect(APlayerController* P)
{
    if (!P)
        return;
    // Only the screen flash is reset; FlaB_State and the saved flash values on the pawn are left
    // as they are.
    P->FlashScale = 1.0f;
    P->FlashFog = FVector();
}

void ClientDisplayEndOfGameHud(APlayerController* P, int32_t Result)
{
    if (!P)
        return;
    ExitSpecialView(P);
    if (GEngineServices.Menu)
        GEngineServices.Menu->ShowEndOfGame(Result);
    // The menu and the HUD are handled independently, so a missing menu doesn't keep the HUD from
    // its end mode. MyHUD is found by name and may be absent, null or of another class.
    UObject** Hud = ScriptMembers::ObjectMember(P, u"MyHUD");
    if (Hud && Cast<AHUD>(*Hud) && GEngineServices.Hud)
        GEngineServices.Hud->SetHudMode(Cast<AHUD>(*Hud), EndOfGameHudMode);
}

void SimulatedBerserk(APlayerController* P, uint8_t Side)
{
    APawn* Own = P ? P->Pawn : nullptr;
    ULevel* Level = P ? P->OwningLevel : nullptr;
    if (!Level)
        return;
    // Targets are gathered first and struck after the list lock is released, because damage
    // handling may change the pawn list while it would still be walked.
    std::vector<APawn*> Targets;
    {
        FListIterationLock Lock(Level->Actors, ActorList_Pawns);
        for (AActor* Actor : Level->Actors[ActorList_Pawns].Actors)
            if (auto* Pawn = Cast<APawn>(Actor); Pawn && Pawn->Health > 0 && Pawn->Controller)
            {
                const uint8_t* SpySide = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Pawn, u"IsSpyPawn");
                // The pawn's own IsSpyPawn decides its side when the class has it; otherwise the
                // controller's IsSpy does. The player's own pawn isn't left out if its side
                // matches.
                const uint8_t PawnSide = SpySide ? *SpySide : Pawn->Controller->IsSpy;
                if (PawnSide == Side)
                    Targets.push_back(Pawn);
            }
    }
    for (APawn* Pawn : Targets)
        if (Pawn->Controller)
            Pawn->Controller->TakeDamage(0, Own, Pawn->msPosition.Location, FVector(0.0f, 1.0f, 0.0f),
                                         DamageDeath::Kind_Strike, 1);
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    // The count is taken from the table's size, so a new row needs no change here.
    Count = int32_t(sizeof(NativeRows) / sizeof(NativeRows[0]));
    return NativeRows;
}
void SetAudioKillCamMode(APlayerController* P, bool bOn)
{
    if (UAudioSubsystem* Audio = P ? AudioOf(P) : nullptr)
        Audio->SetKillCamMode(bOn ? 1 : 0);
}

} // namespace PlayerFeedback
