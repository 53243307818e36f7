/*
 * Carries a controller from its kill cam through watching other pawns to its respawn. The state
 * table at the end hands engine events to the bodies here, and the native table exposes most of
 * them, and the requests, to script. The kill cam and the watching share SpectateStartTime: the
 * first state entered stamps it, and the authority's Tick in Spectating compares it with the
 * side's wait until TryRespawn succeeds. State changes are decided on the authority, while HUD,
 * audio and camera work is done for the level's local player.
 */
#include "controller/core/StateBodyNatives.h"
#include "controller/states/Spectating.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/net/PawnCorrections.h"
#include "controller/player/KillCamScene.h"
#include "controller/player/PlayerFeedback.h"
#include "controller/player/RemoteCameras.h"
#include "controller/states/StateBodies.h"
#include "core/LogOutput.h"
#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/maps/MapServices.h"
#include "game/camera/KillCam.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnClasses.h"

#include <algorithm>
#include <vector>

using namespace ControllerMath;

namespace Spectating
{
namespace
{
// Once this bit is set in ControllerFlags, TryRespawn refuses, however long the wait has run.
constexpr uint32_t ControllerFlag_GameEnded = 1u << 0;
constexpr int32_t UnlimitedLives = 999;
constexpr uint8_t KillCamVisionMode = 5;

// Gives null for a null actor or one outside a level, so callers test only the result.
ALevelInfo* LevelInfoOf(AActor* Actor)
{
    return Actor && Actor->OwningLevel ? Actor->OwningLevel->GetLevelInfoActor() : nullptr;
}

// Reads the actor unchecked: callers test for null first.
bool IsAuthority(const AActor* Actor)
{
    return Actor->msNetwork.Role == ROLE_Authority;
}

// The lives left; a replication info that keeps no count has them unlimited.
int32_t LivesOf(const AController* C)
{
    const int32_t* Lives = ScriptMembers::IntMember(C->PlayerReplicationInfo, u"Lives");
    return Lives ? *Lives : UnlimitedLives;
}

// Reads the wait by member name, so the holder's class decides whether there is one. A missing
// member counts as 0, and the respawn is then due as soon as any time has passed.
int32_t WaitOf(AActor* Holder, bool bSpy, const char16_t* SpyName, const char16_t* MercName)
{
    const int32_t* Wait = ScriptMembers::IntMember(Holder, bSpy ? SpyName : MercName);
    return Wait ? *Wait : 0;
}

// True only for the one controller the level info names as local; a server's controller for a
// remote client fails this test.
bool IsLocalPlayer(APlayerController* P)
{
    ALevelInfo* Info = LevelInfoOf(P);
    return Info && Info->LocalPlayerController == P;
}

void SetHudMode(APlayerController* P, int32_t Mode)
{
    if (!IsLocalPlayer(P) || !GEngineServices.Hud)
        return;
    if (UObject** Hud = ScriptMembers::ObjectMember(P, u"MyHUD"); Hud && Cast<AHUD>(*Hud))
        GEngineServices.Hud->SetHudMode(Cast<AHUD>(*Hud), Mode);
}

// Sets the target on this side first, then passes the same target on through the
// ClientSetViewTarget event, so that the owning client's view follows.
void ChangeViewTarget(APlayerController* P, AActor* Target)
{
    if (GEngineServices.Controllers)
        GEngineServices.Controllers->ChangeViewTarget(P, Target);
    FScriptEventCall Call(P, FName(u"ClientSetViewTarget"));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Target))).Call();
}

// The names cover the states compared directly; the last test also accepts whatever IsInStateNamed
// counts as being in Spectating.
bool InSpectatingState(AController* C)
{
    const FName State = ControllerStateName(C);
    return State == FName(u"Spectating") || State == FName(u"KillCam_Spectating") ||
           State == FName(u"AIDebugSpectating") || C->IsInStateNamed(FName(u"Spectating"));
}

// The player's own machine notes the kill cam in its log.
void LogKillCam(APlayerController* P, const char16_t* What)
{
    FLogOutput::WriteFormatted(GLogOutput, u"KillCam: %s %s", *FString(P->GetName()), What);
}

// A pawn left on a base would go on being tied to it while its player watches others.
void DetachFromBase(APawn* Pawn)
{
    if (Pawn && Pawn->GetBase())
        Pawn->SetBase(nullptr, FVector(0.0f, 0.0f, 1.0f), 1);
}

// ----------------------------------------------------------------------------
// State bodies.

bool Spectating_BeginState(AController* C, const FStateEventArgs&)
{
    // Zero or less means no wait is running. A stamp already set by the kill cam is kept, so its
    // time counts towards the wait: with a kill cam from 100 to 106 and a wait of 10, the respawn
    // is due after 110, not 116.
    if (C->SpectateStartTime <= 0.0f)
        C->SpectateStartTime = LevelTimeOf(C);
    return false;
}

bool Spectating_Tick(AController* C, const FStateEventArgs&)
{
    // Tried on each tick; TryRespawn itself turns down clients and waits that are not over.
    TryRespawn(C);
    return false;
}

bool Spectating_PawnMove(AController* C, const FStateEventArgs&)
{
    // The pawn stays where it is: its velocity is cleared at each move instead of being
    // integrated.
    if (C->Pawn)
        C->Pawn->msPhysics.Velocity = FVector();
    return false;
}

bool PlayerSpectating_BeginState(AController* C, const FStateEventArgs& Args)
{
    auto* P = static_cast<APlayerController*>(C);
    Spectating_BeginState(P, Args);
    // This wait comes from the game replication info, whereas TryRespawn reads its own pair of
    // members from the game itself.
    const int32_t Wait = WaitOf(P->GameReplicationInfo, P->IsSpy == 1, u"SpySpectatingWait", u"MercSpectatingWait");
    // The wait can be over on entry when the kill cam outlasted it. View, base and HUD are then
    // left alone, since they would be changed back at once.
    if (LevelTimeOf(P) - P->SpectateStartTime > float(Wait) && LivesOf(P) >= 1)
        return false; // a respawn follows
    // Moves on only from the player's own body; a view already on something else is kept.
    if (P->ViewTarget == P->Pawn && P->Pawn)
        AskServerForOtherViewTarget(P, true);
    DetachFromBase(P->Pawn);
    SetHudMode(P, 5);
    return false;
}

bool PlayerSpectating_EndState(AController* C, const FStateEventArgs&)
{
    auto* P = static_cast<APlayerController*>(C);
    // Clears the stamp so that the next death starts a new wait; an old one would make that wait
    // look finished at once.
    P->SpectateStartTime = 0.0f;
    SetHudMode(P, 1);
    return false;
}

bool AIDebugSpectating_BeginState(AController* C, const FStateEventArgs&)
{
    auto* P = static_cast<APlayerController*>(C);
    if (P->ViewTarget == P->Pawn && P->Pawn)
        AskServerForOtherViewTarget(P, true);
    DetachFromBase(P->Pawn);
    // Stamped as in the other watching states, but this state has no Tick row of its own here that
    // tries a respawn.
    if (P->SpectateStartTime <= 0.0f)
        P->SpectateStartTime = LevelTimeOf(P);
    return false;
}

// The controller's own duration where its class declares one, else the
// game's setting for its players; -1 (no timer) without either.
float KillCamDuration(APlayerController* P)
{
    if (const float* Duration = ScriptMembers::FloatMember(P, u"KillCamDuration"))
        return *Duration;
    ALevelInfo* Info = LevelInfoOf(P);
    const float* GameDuration = Info ? ScriptMembers::FloatMember(Info->Game, u"KillCamDuration") : nullptr;
    return GameDuration ? *GameDuration : -1.0f;
}

bool KillCam_BeginState(AController* C, const FStateEventArgs&)
{
    auto* P = static_cast<APlayerController*>(C);
    // Set on whichever machine runs the state, before the split into local and authority work
    // below.
    if (P->Pawn)
        P->Pawn->CurrentVisionMode = KillCamVisionMode;
    if (P->SpectateStartTime <= 0.0f)
        P->SpectateStartTime = LevelTimeOf(P);
    // The local and authority parts are independent: a player hosting the game runs both, a client
    // only the first, and the server only the second for a remote player.
    if (IsLocalPlayer(P))
    {
        P->ViewFlags |= ViewFlag_KillCamShowing;
        PlayerFeedback::SetAudioKillCamMode(P, true);
        SetKillCamHighlight(P, true);
        KillCamScene::Start(P);
        LogKillCam(P, u"starts");
    }
    if (IsAuthority(P))
    {
        const float Duration = KillCamDuration(P);
        // A duration of -1 starts no timer, and the kill cam then lasts until its camera finishes
        // or a quit is requested.
        if (Duration != -1.0f)
            AActor::StartTimer(P, false, Duration);
    }
    return false;
}

bool KillCam_Timer(AController* C, const FStateEventArgs&)
{
    if (IsAuthority(C))
        SendChangeState(C, u"Spectating");
    return false;
}

// A native kill-cam state has no script to receive its timer: the expired
// timer (its rate cleared by the actor's step) ends the kill cam here.
bool KillCam_Tick(AController* C, const FStateEventArgs& Args)
{
    auto* P = static_cast<APlayerController*>(C);
    // The test for -1 is needed because a kill cam without a timer can also have a TimerRate of
    // zero, and would otherwise end on its first tick.
    if (IsAuthority(P) && KillCamDuration(P) != -1.0f && !(P->TimerRate > 0.0f))
    {
        KillCam_Timer(P, Args);
        return false;
    }
    return false;
}

bool KillCam_PlayerTick(AController* C, const FStateEventArgs&)
{
    auto* P = static_cast<APlayerController*>(C);
    if (!IsLocalPlayer(P))
        return false;
    AKillCam* Camera = KillCamScene::CameraOf(P);
    // Waits for the camera scene to mark itself finished. This can come before the authority's
    // timer, and whichever is first ends the state.
    if (!Camera || !(Camera->KillCamFlags & KillCamFlag_Finished))
        return false;
    // The request goes through the script event so that it can reach the server. The direct call
    // is the fallback for a class without that event, and QuitKillCam acts only on the authority.
    FScriptEventCall Call(P, FName(u"serverQuitKillCam"));
    if (Call.IsFound())
        Call.Call();
    else
        QuitKillCam(P);
    return false;
}

bool KillCam_EndState(AController* C, const FStateEventArgs&)
{
    auto* P = static_cast<APlayerController*>(C);
    // Only the local player was given the scene, highlight and audio mode in KillCam_BeginState,
    // so only it has them to undo.
    if (!IsLocalPlayer(P))
        return false;
    KillCamScene::End(P);
    SetKillCamHighlight(P, false);
    if (UObject** Camera = ScriptMembers::ObjectMember(P, u"m_RemoteCamera"); Camera && *Camera)
    {
        // Keeps the camera in a local, because stopping the view may clear or replace the member
        // before the actor is destroyed.
        UObject* Viewed = *Camera;
        FScriptEventCall Call(P, FName(u"ClientStopRemoteCamView"));
        if (Call.IsFound())
            Call.Add(FScriptEventValue(Viewed)).Call();
        else
            RemoteCameras::ClientStopRemoteCamView(P);
        // Destroyed only after the view has left it, and not a second time if the stop event
        // already began its destruction.
        if (auto* Actor = Cast<AActor>(Viewed); Actor && Actor->OwningLevel && !Actor->IsBeingDestroyed())
            Actor->OwningLevel->DestroyLevelActor(Actor);
        // Clears the member only if it still names the old camera, so one set meanwhile survives.
        if (*Camera == Viewed)
            *Camera = nullptr;
    }
    PlayerFeedback::SetAudioKillCamMode(P, false);
    P->ViewFlags &= ~ViewFlag_KillCamShowing;
    LogKillCam(P, u"ends");
    return false;
}

// ----------------------------------------------------------------------------
// Natives.

void execTeleportPawnTo(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // Parameters are read one after another from the script's block, so the order of these reads
    // must match the script's declaration: pawn, location, rotation.
    FNativeParams P(Params, Bits);
    APawn* Pawn = Cast<APawn>(P.Get<UObject*>());
    const FVector Location = P.GetStruct<FVector>();
    const FRotator Rotation = P.GetStruct<FRotator>();
    TeleportPawnTo(Cast<AController>(Object), Pawn, Location, Rotation);
}

void execAskServerForOtherViewTarget(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // Script passes a bool as a 32-bit value, and only its lowest bit is read.
    const bool bNext = (P.Get<uint32_t>() & 1u) != 0;
    if (auto* Player = Cast<APlayerController>(Object))
        AskServerForOtherViewTarget(Player, bNext);
}

void execserverQuitKillCam(UObject* Object, void*, void*, uint32_t*)
{
    QuitKillCam(Cast<APlayerController>(Object));
}

// Each row ties a native index to its function, class and name. The name execSpectating_BeginState
// appears twice, told apart by class and index, so the player version must keep its own row.
const FNativeFunctionRow NativeRows[] = {
    {1369, &execPlainStateBody<&Spectating_BeginState>, u"AController", u"execSpectating_BeginState"},
    {1366, &execStateBody<&Spectating_Tick>, u"AController", u"execSpectating_Tick"},
    {1367, &execStateBody<&Spectating_PawnMove>, u"AController", u"execSpectating_PawnMove"},
    {2967, &execTeleportPawnTo, u"AController", u"execTeleportPawnTo"},
    {1372, &execPlainStateBody<&PlayerSpectating_BeginState>, u"APlayerController", u"execSpectating_BeginState"},
    {3144, &execPlainStateBody<&PlayerSpectating_EndState>, u"APlayerController", u"execSpectating_EndState"},
    {1892, &execPlainStateBody<&AIDebugSpectating_BeginState>, u"APlayerController",
     u"execAIDebugSpectating_BeginState"},
    {1371, &execAskServerForOtherViewTarget, u"APlayerController", u"execAskServerForOtherViewTarget"},
    {3072, &execPlainStateBody<&KillCam_BeginState>, u"APlayerController", u"execKillCam_Spectating_BeginState"},
    {3073, &execStateBody<&KillCam_PlayerTick>, u"APlayerController", u"execKillCam_Spectating_PlayerTick"},
    {3074, &execPlainStateBody<&KillCam_Timer>, u"APlayerController", u"execKillCam_Spectating_Timer"},
    {3075, &execPlainStateBody<&KillCam_EndState>, u"APlayerController", u"execKillCam_Spectating_EndState"},
    {3077, &execserverQuitKillCam, u"APlayerController", u"execserverQuitKillCam"},
};

// A dead or watching player's body can still fall on its client (its place
// may be corrected as the death arrives, before its health does): the fall
// does not take the controller out of its state into the air.
bool IgnoreFall(AController*, const FStateEventArgs&)
{
    return false;
}

// Rows ending in true have bodies that cast to APlayerController without a check, so a new body
// with that cast needs the mark too. Spectating has both a general and a player BeginState; the
// player one calls the general one itself, and the stamp's guard makes a second call harmless.
const FStateBodyRow StateRows[] = {
    {u"Dead", EStateEvent::MyFalling, &IgnoreFall},
    {u"Spectating", EStateEvent::MyFalling, &IgnoreFall},
    {u"KillCam_Spectating", EStateEvent::MyFalling, &IgnoreFall},
    {u"Spectating", EStateEvent::BeginState, &Spectating_BeginState},
    {u"Spectating", EStateEvent::Tick, &Spectating_Tick},
    {u"Spectating", EStateEvent::PawnMove, &Spectating_PawnMove},
    {u"Spectating", EStateEvent::BeginState, &PlayerSpectating_BeginState, true},
    {u"Spectating", EStateEvent::EndState, &PlayerSpectating_EndState, true},
    {u"AIDebugSpectating", EStateEvent::BeginState, &AIDebugSpectating_BeginState, true},
    {u"KillCam_Spectating", EStateEvent::BeginState, &KillCam_BeginState, true},
    {u"KillCam_Spectating", EStateEvent::Tick, &KillCam_Tick, true},
    {u"KillCam_Spectating", EStateEvent::PlayerTick, &KillCam_PlayerTick, true},
    {u"KillCam_Spectating", EStateEvent::EndState, &KillCam_EndState, true},
    {u"KillCam_Spectating", EStateEvent::PawnMove, &Spectating_PawnMove},
};
} // namespace

// Returns true only when the respawn was carried out. The order is: check the wait, reset the
// controller, restore health, place the pawn, then send the actions and the walking state.
bool TryRespawn(AController* C)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ALevelInfo* Info = LevelInfoOf(C);
    if (!Pawn || !Info || !IsAuthority(C))
        return false;
    const int32_t Wait = WaitOf(Info->Game, C->IsSpy == 1, u"SpyRespawnWait", u"MercRespawnWait");
    // The wait must be exceeded, not just reached: with a stamp of 100 and a wait of 10, time 110
    // still fails and 110.5 passes.
    if (!(LevelTimeOf(C) - C->SpectateStartTime > float(Wait)) || LivesOf(C) <= 0 ||
        (C->ControllerFlags & ControllerFlag_GameEnded))
        return false;
    // Controllers that are not players have no EndState row to clear the stamp, so it is cleared
    // here for all.
    C->SpectateStartTime = 0.0f;
    OnRespawn(C);
    if (auto* Default = Cast<APawn>(Pawn->GetClass()->GetDefaultObject()))
        Pawn->Health = Default->Health;
    // A missing replication info or a negative team falls back to team 1; a team of -1 would
    // otherwise become 255 in the cast to uint8_t below.
    const int32_t Team = C->PlayerReplicationInfo && C->PlayerReplicationInfo->TeamIndex >= 0
                             ? C->PlayerReplicationInfo->TeamIndex
                             : 1;
    AActor* Start = Info->Game ? static_cast<AActor*>(Info->Game->ChoosePlayerStart(uint8_t(Team))) : nullptr;
    // Without a start the pawn is not moved, but it still gets its health and returns to walking
    // where it is.
    if (Start)
    {
        C->StartSpot = Start;
        FScriptEventCall Call(C, FName(u"SetStartSpotOnClient"));
        Call.Add(FScriptEventValue(static_cast<UObject*>(Start))).Call();
        FVector Location = Start->msPosition.Location;
        // Only the yaw is taken, so a tilted start spot does not tilt the body.
        const FRotator Rotation(0, Start->msPosition.Rotation.Yaw, 0);
        // Stand the body on the floor under the spot.
        FCheckHit Hit;
        // A false result means the trace down met something. If nothing lies within 200 units, the
        // spot's own height is used.
        if (Pawn->OwningLevel &&
            !Pawn->OwningLevel->TraceFirstBlockingHit(Hit, Pawn, Location, Location - FVector(0.0f, 0.0f, 200.0f), 5,
                                                       FVector(), GMemoryStack))
        {
            const bool bSpy = C->IsSpy == 1;
            const float Stand =
                Info->Cylinder(bSpy ? EPostureCylinder::SpyStand : EPostureCylinder::MercStand).CollisionHeight;
            // The location is the cylinder's centre, so it goes one standing height above the
            // floor plus a small gap against starting inside it: floor 100 and height 80 give
            // 180.15.
            Location.Z = Hit.Location.Z + Stand + 0.15f;
        }
        if (Pawn->OwningLevel)
            Pawn->OwningLevel->TeleportActor(Pawn, Location, false, true, false);
        SetPawnRotation(Pawn, Rotation);
        // The network targets must move with the pawn, or they would still name its place before
        // the respawn.
        ControllerNet::PawnNetStateOf(Pawn).NetTargetLocation = Location;
        ControllerNet::PawnNetStateOf(Pawn).NetTargetRotation = Rotation;
    }
    SendChangeAction(C, 5);
    // The walking state differs by side, and a mercenary gets one more action before it. The state
    // change is what ends Spectating.
    if (C->IsSpy == 1)
        SendChangeState(C, u"SpyWalking");
    else
    {
        SendChangeAction(C, 250);
        SendChangeState(C, u"MercWalking");
    }
    SendChangeAction152(C);
    return true;
}

void OnRespawn(AController* C)
{
    if (!C)
        return;
    // Any controller with an inventory manager gets its ammunition back; what follows the cast
    // below is for players only.
    if (UObject** Inventory = ScriptMembers::ObjectMember(C, u"MyInventoryManager"); Inventory && *Inventory)
    {
        FScriptEventCall Call(*Inventory, FName(u"ReloadAllAmmo"));
        Call.Call();
    }
    auto* P = Cast<APlayerController>(C);
    if (!P)
        return;
    P->PlayerControllerFlags |= PCF_FreshRespawn;
    if (P->Pawn)
    {
        FScriptEventCall Call(P->Pawn, FName(u"clientSetVisionMode"));
        Call.Add(FScriptEventValue(int32_t(KillCamVisionMode))).Call();
        ChangeViewTarget(P, P->Pawn);
    }
    // Skipped for a remote client's controller on the server, whose own machine clears these in
    // KillCam_EndState.
    if (P->msNetwork.RemoteRole != ROLE_AutonomousProxy)
    {
        SetKillCamHighlight(P, false);
        PlayerFeedback::SetAudioKillCamMode(P, false);
        P->ViewFlags &= ~ViewFlag_KillCamShowing;
    }
}

void TeleportPawnTo(AController*, APawn* Pawn, const FVector& Location, const FRotator& Rotation)
{
    if (!Pawn)
        return;
    // The pawn is put one unit below the asked place and its network target one unit above: for a
    // height of 100 they are 99 and 101.
    const FVector Below = Location - FVector(0.0f, 0.0f, 1.0f);
    if (Pawn->OwningLevel)
        Pawn->OwningLevel->TeleportActor(Pawn, Below, false, true, false);
    else
        Pawn->msPosition.Location = Below;
    // Pitch and roll are dropped, for the body and for its network target alike.
    const FRotator Upright(0, Rotation.Yaw, 0);
    SetPawnRotation(Pawn, Upright);
    ControllerNet::FPawnNetState& Net = ControllerNet::PawnNetStateOf(Pawn);
    Net.NetTargetLocation = Location + FVector(0.0f, 0.0f, 1.0f);
    Net.NetTargetRotation = Upright;
}

void AskServerForOtherViewTarget(APlayerController* P, bool bNext)
{
    if (!P || !InSpectatingState(P))
        return;
    // A view target equal to the controller itself stands for no pawn, so ViewTargetPawn is used.
    // A view on another controller is resolved to that controller's pawn next.
    auto* Viewed = Cast<APawn>(P->ViewTarget == P ? static_cast<AActor*>(P->ViewTargetPawn) : P->ViewTarget);
    if (!Viewed)
        if (auto* ViewedController = Cast<AController>(P->ViewTarget); ViewedController && ViewedController != P)
            Viewed = ViewedController->Pawn;
    if (!Viewed)
        return;
    // A watched pawn without a controller has no place in the list, so the search starts from the
    // asking player.
    AController* Current = Viewed->Controller ? Viewed->Controller : P;
    ALevelInfo* Info = LevelInfoOf(P);
    if (!Info)
        return;
    const bool bAnyTeam = ControllerStateName(P) == FName(u"AIDebugSpectating");
    const int32_t OwnTeam = P->PlayerReplicationInfo ? P->PlayerReplicationInfo->TeamIndex : -1;
    std::vector<AController*> Order;
    for (AController* Each = Info->ControllerList; Each; Each = Each->NextController)
        Order.push_back(Each);
    // Stepping back is the same forward search over the reversed list.
    if (!bNext)
        std::reverse(Order.begin(), Order.end());
    std::vector<AController*> Candidates;
    for (AController* Each : Order)
    {
        // Controllers without a pawn, or with a hidden one, offer nothing to watch.
        if (!Each->Pawn || Each->Pawn->GetHidden())
            continue;
        const int32_t Team = Each->PlayerReplicationInfo ? Each->PlayerReplicationInfo->TeamIndex : -2;
        if (bAnyTeam || (P->PlayerReplicationInfo && Team == OwnTeam))
            Candidates.push_back(Each);
    }
    AController* Chosen = Current;
    if (!Candidates.empty())
    {
        // Takes the first candidate after the current one in list order, else the first of all.
        // With A, B, C, D in the list and B and D as candidates, B leads to D, D wraps to B, and
        // C, though no candidate, leads to D.
        Chosen = Candidates.front(); // wraps past the last
        const auto At = std::find(Order.begin(), Order.end(), Current);
        if (At != Order.end())
            for (auto It = At + 1; It != Order.end(); ++It)
                if (std::find(Candidates.begin(), Candidates.end(), *It) != Candidates.end())
                {
                    Chosen = *It;
                    break;
                }
    }
    // With no candidates the choice stays on the current controller, and its pawn is set as the
    // target again.
    if (Chosen && Chosen->Pawn)
        ChangeViewTarget(P, Chosen->Pawn);
}

void QuitKillCam(APlayerController* P)
{
    // The state test makes a late or repeated request harmless: once the player has left the kill
    // cam, it is not pulled back into Spectating.
    if (P && IsAuthority(P) && (ControllerStateName(P) == FName(u"KillCam_Spectating") ||
                                P->IsInStateNamed(FName(u"KillCam_Spectating"))))
        SendChangeState(P, u"Spectating");
}

void SetKillCamHighlight(APlayerController* P, bool bOn)
{
    if (!P)
        return;
    if (bOn)
        P->ViewFlags |= ViewFlag_KillCamHighlight;
    else
        P->ViewFlags &= ~ViewFlag_KillCamHighlight;
}

void ClearVisionHighlights(APlayerController* P)
{
    SetKillCamHighlight(P, false);
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(NativeRows) / sizeof(NativeRows[0]));
    return NativeRows;
}

const FStateBodyRow* GetStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(StateRows) / sizeof(StateRows[0]));
    return StateRows;
}
} // namespace Spectating
