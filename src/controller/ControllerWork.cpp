/*
 * Joins the controller code to the engine on two sides. InstallControllerWork hands the engine one
 * hooks object, one services object and a few function pointers, and RemoveControllerWork takes
 * them back, so the two calls form a pair. Script natives come in through the row table instead,
 * which GetControllerNativeBodies merges with the rows of the other controller families. Most
 * entry points only check the object's type, unpack arguments and pass the work on;
 * state-dependent ones raise a state event on the controller. The larger piece of logic held here
 * is NotePossession, which settles a controller's side, network roles, physics and first state
 * when it takes a body.
 */
#include "controller/ControllerWork.h"
#include "controller/player/KillCamScene.h"

#include "controller/core/GeneralNatives.h"
#include "controller/core/StateBodyNatives.h"
#include "controller/core/StateMachine.h"
#include "controller/net/ClientMoves.h"
#include "controller/player/ControllerDebug.h"
#include "controller/player/ControllerRenderWorld.h"
#include "controller/player/InputMapper.h"
#include "controller/player/InputProperties.h"
#include "controller/player/KillCamRecord.h"
#include "controller/player/PlayerFeedback.h"
#include "controller/player/PlayerNatives.h"
#include "controller/player/PlayerTicks.h"
#include "controller/player/PlayerVoice.h"
#include "controller/player/RemoteCameras.h"
#include "controller/states/CoopLinks.h"
#include "controller/states/CoopMoves.h"
#include "controller/states/DTEffects.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/DownedStates.h"
#include "controller/states/DropTech.h"
#include "controller/states/GrabKnockOut.h"
#include "controller/states/ImpactSounds.h"
#include "controller/states/InterestPointStates.h"
#include "controller/states/InventorySpawn.h"
#include "controller/states/RoundStart.h"
#include "controller/states/SpawnReadiness.h"
#include "controller/states/Spectating.h"
#include "controller/states/StateBodies.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PlayerControllerClass.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/maps/LevelCommandTable.h"
#include "game/actors/InteractionManager.h"
#include "game/actors/InteractionMenuElement.h"
#include "game/camera/PlayerCam.h"
#include "game/camera/PlayerView.h"
#include "net/NetConnection.h"
#include "object/script/NativeParams.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/TraversalEntry.h"

#include <string_view>
#include <iterator>
#include <vector>

// Body for a controller that has no movement of its own: it clears both the wanted velocity and
// the move request, so nothing left from an earlier state keeps driving the pawn. It returns false
// whether or not there was a pawn. The row table binds it through execStateBody to two AController
// rows, execPawnMove and execServerTick, so a change here affects both.
bool DefaultPawnMove(AController* C, const FStateEventArgs&)
{
    if (APawn* Pawn = C ? C->Pawn : nullptr)
    {
        Pawn->DesiredVelocity = FVector();
        Pawn->MoveRequest = FVector();
    }
    return false;
}

namespace
{
// Calls from the engine into the controllers. The class holds no data, so the single Hooks
// instance can serve all controllers, and what a call needs must come in through its arguments.
// The methods that concern a state's behaviour fill an FStateEventArgs and raise an event, leaving
// the answer to the state the controller is in.
class FControllerWorkHooks final : public FControllerHooks
{
public:
    int32_t EnterStateAtLabel(AController* Controller, FName State, FName Label, bool bKeepPrevious) override
    {
        // Goes straight to the state entry, whereas ChangeState below goes through
        // NativeChangeState. The two are separate routes, so a caller moved from one to the other
        // may get different behaviour.
        return EnterControllerState(Controller, State, Label, bKeepPrevious);
    }
    void TickPlayer(APlayerController* Controller, float DeltaSeconds) override
    {
        TickPlayerController(Controller, DeltaSeconds);
    }
    // The player controller eases its field of view after its pawn's eyes moved.
    void AdjustView(AController* Controller, float DeltaSeconds) override
    {
        if (auto* Player = Cast<APlayerController>(Controller))
            UpdateFieldOfView(Player, DeltaSeconds);
    }
    void EndFlashBangEffect(APlayerController* Controller) override { PlayerFeedback::EndFlashBangEffect(Controller); }
    // The authority's own player after its pawn's physics step.
    void AfterPawnPhysics(APlayerController* Controller, float DeltaSeconds) override
    {
        // The pawn is read from the controller at the time of the call, and a null controller
        // gives a null pawn instead of a dereference.
        ControllerNet::AfterOwnPawnPhysics(Controller, Controller ? Controller->Pawn : nullptr, DeltaSeconds);
    }
    // The player's interaction choice gets its element on the viewport's HUD.
    void BindViewport(APlayerController* Controller) override
    {
        // ObjectMember yields the address of the script member's slot, not the object, so there
        // are two things to check: the slot may be absent, and what it holds may not be an
        // interaction manager. In either case the element call still runs, with a null manager.
        UObject** Manager = ScriptMembers::ObjectMember(Controller, u"InteractionManager");
        CreateInteractionMenuElement(Manager ? Cast<AInteractionManager>(*Manager) : nullptr);
    }
    bool NotifyLanded(AController* Controller, const FVector& HitNormal) override
    {
        // Only the fields that belong to the event are filled; the others keep their defaults. The
        // result of the event is handed back to the engine, unlike in MyFalling and
        // CtrlSeqAnimEnd, where it is dropped.
        FStateEventArgs Args;
        Args.HitNormal = HitNormal;
        return RaiseStateEvent(Controller, EStateEvent::NotifyLanded, Args);
    }
    void MyFalling(AController* Controller) override { RaiseStateEvent(Controller, EStateEvent::MyFalling); }
    bool ChangeState(AController* Controller, FName State, FName Label, bool bKeepPrevious) override
    {
        NativeChangeState(Controller, State, Label, bKeepPrevious);
        // True says that the request was handed on. It doesn't report whether the controller ended
        // up in the asked state.
        return true;
    }
    void CtrlSeqAnimEnd(AController* Controller, FName Node, int32_t Channel, FName Sequence) override
    {
        FStateEventArgs Args;
        Args.NodeName = Node;
        Args.Channel = Channel;
        Args.SeqName = Sequence;
        RaiseStateEvent(Controller, EStateEvent::CtrlSeqAnimEnd, Args);
    }
    // Only the air states resolve a drop tech.
    void NotifyDropTech(AController* Controller, APawn* Other) override
    {
        // States are compared by their full name, so a new air state has to be added to this test
        // before it can resolve a drop tech. Mind the argument order of the call: the other pawn
        // goes first and the controller second, the reverse of this method's own.
        const FName State = ControllerStateName(Controller);
        if (State == FName(u"SpyInTheAir") || State == FName(u"MercInTheAir") || State == FName(u"MercHookFall"))
            DropTech::ResolveDropTech(Other, Controller);
    }
    bool EndInteraction(AController* Controller) override
    {
        // An action code of 0 means that no interaction is running. The caller then gets false and
        // nothing is touched; with any other code the interaction is ended with the interrupted
        // step and the caller gets true.
        if (!Controller || Controller->IpActionCode == 0)
            return false;
        InterestPointStates::EndWithStep(Controller, InterestPointStates::IpStep_Interrupted);
        return true;
    }
    bool TakeDamage(AController* Controller, int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                    const FVector& Momentum, uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind,
                    AActor* KillerActor) override
    {
        // A player controller is also an AController, so the player case has to be tested first or
        // players would take the general path. Just one of the two paths runs for a hit, with the
        // same arguments, and the hook reports true after either.
        if (auto* Player = Cast<APlayerController>(Controller))
            PlayerFeedback::PlayerTakeDamage(Player, Damage, InstigatedBy, HitLocation, Momentum, DamageKind, HitZone,
                                             KillKind, KillerActor);
        else
            DamageDeath::TakeDamage(Controller, Damage, InstigatedBy, HitLocation, Momentum, DamageKind, HitZone,
                                    KillKind, KillerActor);
        return true;
    }
};

// The controllers' services to the engine.
class FControllerWorkServices final : public FControllerServices
{
public:
    void SetupImpactSounds() override { LoadImpactSounds(); }
    // The recorded view of a player with a camera; one without a camera
    // (a remote player on the server) has its view read from its view target.
    FPlayerView GetPlayerView(AActor* Player) override
    {
        // The view starts out as the actor itself, then takes the controller's own location and
        // rotation as a starting value before either view function gets to change them. For an
        // actor that is not a player controller only ViewActor is filled. The final false on
        // CalcPlayerView marks this as a read, in contrast to the true in PlayerCalcView below, so
        // asking for a view doesn't advance the cameras.
        FPlayerView View;
        View.ViewActor = Player;
        auto* Controller = Cast<APlayerController>(Player);
        if (!Controller)
            return View;
        View.Location = Controller->msPosition.Location;
        View.Rotation = Controller->msPosition.Rotation;
        if (PlayerCameraOf(Controller))
            GetPlayerViewPoint(Controller, View.ViewActor, View.Location, View.Rotation);
        else
            CalcPlayerView(Controller, View.ViewActor, View.Location, View.Rotation, false);
        return View;
    }
    // The engine's camera step: the player's cameras move and the view is recorded.
    void PlayerCalcView(AActor* Player, FPlayerView& View) override
    {
        auto* Controller = Cast<APlayerController>(Player);
        if (!Controller)
            return;
        // Location and rotation are reset to the controller's own on each call, so what the caller
        // had in them is not carried over. ViewActor is not reset, and the caller's value goes
        // into CalcPlayerView.
        View.Location = Controller->msPosition.Location;
        View.Rotation = Controller->msPosition.Rotation;
        CalcPlayerView(Controller, View.ViewActor, View.Location, View.Rotation, true);
    }
    int32_t GetViewMode(AActor* Player) override
    {
        auto* Controller = Cast<APlayerController>(Player);
        // Mode 0 stands in both for a missing player and for a player without a pawn, so a caller
        // cannot tell these from a pawn whose CameraMode is 0.
        return Controller && Controller->Pawn ? Controller->Pawn->CameraMode : 0;
    }
    // No connection status is kept on this side, so the query answers null and the matching dirty
    // mark has nothing to do.
    FConnectionStatus* GetConnectionStatus(AActor*) override { return nullptr; }
    void MarkConnectionStatusDirty(AActor*) override {}
    void ExpirePendingKnockouts(ULevel* Level) override { DTEffects::ExpireDTEffects(Level); }
    // A plain controller hears nothing; a player hears through its client.
    void HearSound(AController* Controller, AActor* Source, int32_t Slot, UObject* Sound, const FVector& Params,
                   float, bool bAttenuate, int32_t Extra) override
    {
        // The unnamed float in the signature is not passed on; the player's feedback gets the
        // source, slot, sound, parameters, attenuation flag and extra value.
        if (auto* Player = Cast<APlayerController>(Controller))
            PlayerFeedback::HearSound(Player, Source, Slot, Sound, Params, bAttenuate, Extra);
    }
    void RecordNoise(APawn* Pawn, float Loudness, const FVector&) override { PropagateNoise(Pawn, Loudness); }
    bool CanDoInteractionAction(AController* Controller, uint8_t Action) override
    {
        return InterestPointStates::CanDoInteractionAction(Controller, Action);
    }
    void RemoveInteractionPoint(AActor* Manager, AActor* Point) override
    {
        RemoveDetectedPoint(Cast<AInteractionManager>(Manager), Point);
    }
    void SpawnInventory(AController* Controller) override { InventorySpawn::SpawnInventory(Controller); }
    void ChangeViewTarget(AController* Controller, AActor* Target) override
    {
        auto* Player = Cast<APlayerController>(Controller);
        if (!Player)
            return;
        // ViewTarget and ViewTargetPawn are written together so that they can't disagree. With a
        // pawn as target both point to it; with the player itself, or an actor that is not a pawn,
        // the pawn field becomes null.
        Player->ViewTarget = Target;
        Player->ViewTargetPawn = Target == Player ? nullptr : Cast<APawn>(Target);
    }
    bool IsSpyController(AController* Controller) override { return Controller && Controller->IsSpy != 0; }
    // The controller takes its side from the body and, when it is in no
    // state yet, starts in its side's air or walking state (the round's
    // start-up states come with the spawn readiness work).
    void NotePossession(AController* Controller, APawn* Pawn) override
    {
        if (!Controller || !Pawn)
            return;
        // The side comes from the body's class and is written before anything else, because the
        // choice of the first state at the end reads it. Possessing a body of the other side
        // therefore changes IsSpy as well.
        Controller->IsSpy = Pawn->IsA(APawnSpy::StaticClass()) ? 1 : 0;
        // The controller owns its body: the pawn's tick finds its player through it.
        if (!Pawn->Owner)
            Pawn->SetOwner(Controller);
        // A body spawned with no role of its own is the authority's; a remote
        // player moves its own copy (the server replays its moves), also when
        // the body was spawned with the authority's role already.
        auto* Player = Cast<APlayerController>(Controller);
        // (A remote player's controller is spawned autonomous before its
        // connection is bound to it.)
        const bool bRemotePlayer = Player && (Cast<UNetConnection>(Player->Player) ||
                                              (Player->msNetwork.Role == ROLE_Authority &&
                                               Player->msNetwork.RemoteRole == ROLE_AutonomousProxy));
        // Role is how this machine treats the body, RemoteRole how the other end does. A body with
        // no role becomes authority here, with autonomous proxy for a remote player and simulated
        // proxy otherwise. A body that is already authority only gets its RemoteRole changed, and
        // only for a remote player. Any other role, such as that of a simulated copy, passes
        // through untouched.
        if (Pawn->msNetwork.Role == ROLE_None)
        {
            Pawn->msNetwork.Role = ROLE_Authority;
            Pawn->msNetwork.RemoteRole = bRemotePlayer ? ROLE_AutonomousProxy : ROLE_SimulatedProxy;
        }
        else if (bRemotePlayer && Pawn->msNetwork.Role == ROLE_Authority)
            Pawn->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        // The server decides for a remote player's fresh body until its
        // client says it is ready (the wait for the other players clears
        // this): its changes of state meanwhile go to the client.
        if (bRemotePlayer && Player->msNetwork.Role == ROLE_Authority)
        {
            // The flag is OR-ed in so that the other bits in StateFlags survive, among them the
            // game-ended mark in bit 8. The role test around this keeps it to the machine that has
            // authority over the player's controller.
            Player->StateFlags |= ControllerState_ControlledByServer;
            // A join spawns the body before the connection is bound to its
            // player: the words to the client meanwhile go nowhere, so the
            // state is told again once it is bound.
            if (!Cast<UNetConnection>(Player->Player))
                ControllerNet::MoveStateOf(Player).bTellStateWhenBound = true;
        }
        // A body that arrives without movement physics falls to the floor
        // under it and starts walking when it lands.
        if (Pawn->msPhysics.Physics == PawnPhysics::None)
            SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
        // A controller in no state starts in its side's air state while the
        // body falls (its landing leads to walking), else in its walking state.
        if (ControllerStateName(Controller).IsNone())
        {
            // Two yes-or-no facts pick one of four states. A spy whose body is falling gets
            // SpyInTheAir, a spy on any other physics gets SpyWalking, and the same pair exists
            // for the merc. The empty label and the final 0 ask for no particular label and for
            // the previous state not to be kept. A controller that already has a state never comes
            // here, so a later possession doesn't restart it.
            const bool bFalling = Pawn->msPhysics.Physics == PawnPhysics::Falling;
            const char16_t* State = Controller->IsSpy ? (bFalling ? u"SpyInTheAir" : u"SpyWalking")
                                                      : (bFalling ? u"MercInTheAir" : u"MercWalking");
            Controller->EnterStateAtLabel(FName(State), FName(), 0);
        }
    }
    void SetSpawnView(AController* Controller, int32_t StartYaw) override
    {
        if (auto* Player = Cast<APlayerController>(Controller))
        {
            // The view rotation and the camera's own yaw and pitch are set to the same heading,
            // yaw StartYaw and pitch 0, so neither pulls the other away from it. FaceStartSpot
            // comes last, as it works from a player that already has these values, and it takes
            // the side from IsSpy, which NotePossession sets.
            Player->ViewRotation = FRotator(0, StartYaw, 0);
            Player->CameraYaw = StartYaw;
            Player->CameraPitch = 0;
            // A player with its camera already faces the spot as its side does.
            SpawnReadiness::FaceStartSpot(Player, Player->IsSpy == 1);
        }
    }
    bool LineOfSightTo(AController* Controller, AActor* Actor) override
    {
        // The leading :: is required. Inside the class the plain name finds this two-argument
        // method first and hides the free function, so the three-argument call would not compile.
        return ::LineOfSightTo(Controller, Actor, false);
    }
};

// These objects have static storage, so the addresses given to the engine stay valid between
// install and removal. Their addresses also serve as identity: comparing with &Services is how
// install and removal tell whether this code is the one in place.
FControllerWorkHooks Hooks;
FControllerWorkServices Services;
// The services that were in place before the install, kept so that RemoveControllerWork can put
// them back.
FControllerServices* EngineControllers = nullptr;

// Gives null for an object that is not a controller. Callers here that use the result directly
// test it first; the others pass the null on to the function they call.
AController* ControllerOf(UObject* Object)
{
    return Cast<AController>(Object);
}

void execAddController(UObject* Object, void*, void*, uint32_t*)
{
    if (AController* C = ControllerOf(Object))
        AddController(C);
}

void execRemoveController(UObject* Object, void*, void*, uint32_t*)
{
    if (AController* C = ControllerOf(Object))
        RemoveController(C);
}

void execLineOfSightTo(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    // Arguments are read one after another with no position given, so the reads must follow the
    // order in which the script passes them. The same holds for the other natives that use
    // FNativeParams.
    FNativeParams P(Params, Bits);
    AActor* Other = Cast<AActor>(P.Get<UObject*>());
    const bool Seen = LineOfSightTo(ControllerOf(Object), Other, false);
    // A script bool is returned as a whole 32-bit word, so exactly 1 or 0 is written. When the
    // caller wants no result the pointer is null and the write is skipped.
    if (Result)
        *static_cast<uint32_t*>(Result) = Seen ? 1u : 0u;
}

void execChangeState(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FName State = P.Get<FName>(4);
    const FName Label = P.Optional<FName>(FName(), 4);
    // Only the lowest bit of the word counts as the flag, so 1 and 3 mean keep while 0 and 2
    // don't. When the script leaves the argument out the default 0 applies, and the previous state
    // is not kept.
    const bool bKeep = (P.Optional<uint32_t>(0u) & 1u) != 0;
    if (AController* C = ControllerOf(Object))
        C->EnterStateAtLabel(State, Label, bKeep ? 1 : 0);
}

// Reads the same three arguments as execChangeState but goes through NativeChangeState instead of
// entering the state directly. The row table gives this body to APlayerController's
// execChangeState, while AController's execChangeState and the player's execClientChangeState use
// the direct one.
void execPlayerChangeState(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FName State = P.Get<FName>(4);
    const FName Label = P.Optional<FName>(FName(), 4);
    const bool bKeep = (P.Optional<uint32_t>(0u) & 1u) != 0;
    if (AController* C = ControllerOf(Object))
        NativeChangeState(C, State, Label, bKeep);
}

void execServerChangeState(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FName State = P.Get<FName>(4);
    const FName Label = P.Optional<FName>(FName(), 4);
    const bool bKeep = (P.Optional<uint32_t>(0u) & 1u) != 0;
    AController* C = ControllerOf(Object);
    // Two conditions guard the client's request: this machine must have authority over the
    // controller, and the server must not be deciding the player's states itself at the moment. If
    // either fails the request is dropped without an answer, though its arguments have been read.
    if (C && C->msNetwork.Role == ROLE_Authority && !C->ControlledByServer())
        C->EnterStateAtLabel(State, Label, bKeep ? 1 : 0);
}

void execMyFalling(UObject* Object, void*, void*, uint32_t*)
{
    ControllerMyFalling(ControllerOf(Object));
}

void execUpdatePlayerInput(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const float Delta = P.Get<float>();
    if (auto* Player = Cast<APlayerController>(Object))
        UpdatePlayerInput(Player, Delta);
}

void exectellServerToBreakWindow(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    AActor* Window = Cast<AActor>(P.Get<UObject*>());
    // The window and the motion are read in statements of their own because C++ doesn't fix the
    // order in which the arguments of one call are evaluated. Folding both reads into the call
    // below could swap them.
    const FVector Motion = P.GetStruct<FVector>();
    TellServerToBreakWindow(ControllerOf(Object), Window, Motion);
}

void exectellServerForSprintBump(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    TellServerForSprintBump(ControllerOf(Object), Cast<APawn>(P.Get<UObject*>()));
}

void execserverSetVisionMode(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Mode = P.Get<uint8_t>();
    if (AController* C = ControllerOf(Object))
        ServerSetVisionMode(C, Mode);
}

void execCanQuickUseGadget(UObject* Object, void*, void* Result, uint32_t*)
{
    if (Result)
        *static_cast<uint32_t*>(Result) = CanQuickUseGadget(ControllerOf(Object)) ? 1u : 0u;
}

// The spy's hand gadgets need his hands free.
void execSpyWalking_CanUseHandGadget(UObject* Object, void*, void* Result, uint32_t*)
{
    AController* C = ControllerOf(Object);
    // Free hands are recognised by WeaponLoaded being exactly 1; any other value, or a missing
    // controller or pawn, answers 0. The conditional binds more loosely than &&, so the whole
    // chain is its condition.
    if (Result)
        *static_cast<uint32_t*>(Result) = C && C->Pawn && C->Pawn->WeaponLoaded == 1 ? 1u : 0u;
}

// The states that hold a weapon ready let it fire a gadget unless the pawn
// has its weapon-gadget lock set.
bool WeaponGadgetUnlocked(const AController* C)
{
    // Bit 23 is the mask 0x800000. With PawnFlags at 0x800001 the AND is non-zero and the gadget
    // is locked; with 0x000001 it is zero and the gadget is free. No controller or no pawn counts
    // as locked.
    constexpr uint32_t WeaponGadgetLocked = 1u << 23;
    return C && C->Pawn && !(C->Pawn->PawnFlags & WeaponGadgetLocked);
}

void execWeaponReady_CanUseWeaponGadget(UObject* Object, void*, void* Result, uint32_t*)
{
    if (Result)
        *static_cast<uint32_t*>(Result) = WeaponGadgetUnlocked(ControllerOf(Object)) ? 1u : 0u;
}

void execSetStartSpotOnClient(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    AActor* Spot = Cast<AActor>(P.Get<UObject*>());
    // The spot is stored even when the cast gave null, so an argument that is not an actor clears
    // the start spot.
    if (AController* C = ControllerOf(Object))
        C->StartSpot = Spot;
}

void execServerTellClientGameHasEnded(UObject* Object, void*, void*, uint32_t*)
{
    // The game-ended mark is kept apart from the engine's controller flag bits.
    if (AController* C = ControllerOf(Object))
        C->StateFlags |= 1u << 8;
}

void execGetServerNetworkAddress(UObject*, void*, void* Result, uint32_t*)
{
    // The answer depends on the global net driver alone, so the object the script calls it on
    // plays no part.
    ReturnNativeValue(Result, ServerNetworkAddress(GNetDriver));
}

void execExit(UObject*, void*, void* Result, uint32_t*)
{
    PlayerExit();
    // The script function returns a string, so an empty one is handed back once the exit call has
    // returned.
    ReturnNativeValue(Result, FString());
}

void execCopyToClipboard(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    PlayerCopyToClipboard(P.GetString());
}

void execPasteFromClipboard(UObject*, void*, void* Result, uint32_t*)
{
    ReturnNativeValue(Result, PlayerPasteFromClipboard());
}

void execGetPlayerNetworkAddress(UObject* Object, void*, void* Result, uint32_t*)
{
    ReturnNativeValue(Result, PlayerNetworkAddress(Cast<APlayerController>(Object)));
}

void execclientGetKillCamInfos(UObject* Object, void* Params, void*, uint32_t*)
{
    // The parameter block is passed on as raw bytes instead of being read through FNativeParams,
    // so its layout is a matter for ReceiveKillCamInfosBlock alone.
    ReceiveKillCamInfosBlock(ControllerOf(Object), static_cast<const uint8_t*>(Params));
}

// One function per event, not per state: all rows below that use PawnMove hold the same pointer,
// whichever state their name mentions. The state in a row's name therefore has no influence on the
// function called, and a state that needs its own behaviour gets it from its handler for the
// event.
constexpr auto PawnMove = &execStateEvent<EStateEvent::PawnMove>;
constexpr auto PlayerTick = &execStateEvent<EStateEvent::PlayerTick>;
constexpr auto BeginState = &execStateEvent<EStateEvent::BeginState>;
constexpr auto EndState = &execStateEvent<EStateEvent::EndState>;
constexpr auto MyFalling = &execStateEvent<EStateEvent::MyFalling>;
constexpr auto SeqAnimEnd = &execStateEvent<EStateEvent::CtrlSeqAnimEnd>;
constexpr auto HitWall = &execStateEvent<EStateEvent::NotifyHitWall>;
constexpr auto Bump = &execStateEvent<EStateEvent::NotifyBump>;
constexpr auto Landed = &execStateEvent<EStateEvent::NotifyLanded>;

// Each row ties a number to a function, a class name and a function name. A function name alone is
// not unique: execChangeState, execDisplayDebug and execMercSprint_BeginState each appear for both
// AController and APlayerController, with different numbers. The rows are not sorted by number, so
// a search can't rely on order. The names matter beyond binding, because
// NativeStateAllowsWeaponGadget matches a state against them; renaming a _CanUseWeaponGadget row
// changes its answer.
const FNativeFunctionRow Rows[] = {
    {514, &execLineOfSightTo, u"AController", u"execLineOfSightTo"},
    {529, &execAddController, u"AController", u"execAddController"},
    {530, &execRemoveController, u"AController", u"execRemoveController"},
    {1027, &execChangeState, u"AController", u"execChangeState"},
    {1031, &execServerChangeState, u"APlayerController", u"execServerChangeState"},
    {1032, &execChangeState, u"APlayerController", u"execClientChangeState"},
    {1033, &execPlayerChangeState, u"APlayerController", u"execChangeState"},
    {1037, &execUpdatePlayerInput, u"APlayerController", u"execUpdatePlayerInput"},
    {1179, &execGetPlayerNetworkAddress, u"APlayerController", u"execGetPlayerNetworkAddress"},
    {1180, &execGetServerNetworkAddress, u"APlayerController", u"execGetServerNetworkAddress"},
    {1181, &execExit, u"APlayerController", u"execExit"},
    {1186, &execCopyToClipboard, u"APlayerController", u"execCopyToClipboard"},
    {1187, &execPasteFromClipboard, u"APlayerController", u"execPasteFromClipboard"},
    {3078, &execclientGetKillCamInfos, u"APlayerController", u"execclientGetKillCamInfos"},
    {3332, &KillCamScene::execclientGetKillCamAnims, u"AController", u"execclientGetKillCamAnims"},
    {2418, &DTEffects::execStopDTEffectForPawn, u"APlayerController", u"execStopDTEffectForPawn"},
    {1822, &SpawnReadiness::execPriIsReady, u"APlayerController", u"execPriIsReady"},
    {1823, &SpawnReadiness::execPawnIsReady, u"APlayerController", u"execPawnIsReady"},
    {3180, &ControllerDebug::execControllerDisplayDebug, u"AController", u"execDisplayDebug"},
    {3181, &ControllerDebug::execPlayerDisplayDebug, u"APlayerController", u"execDisplayDebug"},
    {3528, &execClientReset, u"APlayerController", u"execClientReset"},
    {1042, &SpawnReadiness::execClientIsReadyAfterSpawn, u"APlayerController", u"execClientIsReadyAfterSpawn"},
    {1045, &execStateBody<&DefaultPawnMove>, u"AController", u"execPawnMove"},
    {1445, &execStateBody<&DefaultPawnMove>, u"AController", u"execServerTick"},
    {1325, &execMyFalling, u"AController", u"execMyFalling"},
    {2024, &execCanQuickUseGadget, u"AController", u"execCanQuickUseGadget"},
    {1353, &execSpyWalking_CanUseHandGadget, u"AController", u"execSpyWalking_CanUseHandGadget"},
    {1354, &execWeaponReady_CanUseWeaponGadget, u"AController", u"execSpyWalking2H_CanUseWeaponGadget"},
    {1356, &execWeaponReady_CanUseWeaponGadget, u"AController", u"execMercWalking_CanUseWeaponGadget"},
    {2017, &execWeaponReady_CanUseWeaponGadget, u"AController", u"execSpyOnPipeHFire_CanUseWeaponGadget"},
    {2018, &execWeaponReady_CanUseWeaponGadget, u"AController", u"execSpyOnPipeH4PFire_CanUseWeaponGadget"},
    {3147, &execWeaponReady_CanUseWeaponGadget, u"AController", u"execMercSprint_CanUseWeaponGadget"},
    {2688, &execSetStartSpotOnClient, u"AController", u"execSetStartSpotOnClient"},
    {2746, &execServerTellClientGameHasEnded, u"AController", u"execServerTellClientGameHasEnded"},
    {2883, &exectellServerForSprintBump, u"AController", u"exectellServerForSprintBump"},
    {3173, &execserverSetVisionMode, u"AController", u"execserverSetVisionMode"},
    {3302, &exectellServerToBreakWindow, u"AController", u"exectellServerToBreakWindow"},
    // The movement states' natives.
    {1047, PawnMove, u"AController", u"execSpyWalking_PawnMove"},
    {1312, MyFalling, u"AController", u"execSpyWalking_MyFalling"},
    {3524, EndState, u"AController", u"execSpyWalking_EndState"},
    {2425, SeqAnimEnd, u"AController", u"execSpyWalking_CtrlSeqAnimEnd"},
    {1049, PlayerTick, u"APlayerController", u"execSpyWalking_PlayerTick"},
    {1295, BeginState, u"APlayerController", u"execSpyWalking_BeginState"},
    {1608, PawnMove, u"AController", u"execWalkingHalfTurn_PawnMove"},
    {2427, SeqAnimEnd, u"AController", u"execWalkingHalfTurn_CtrlSeqAnimEnd"},
    {1441, PawnMove, u"AController", u"execSpyWaitForGrabKill_PawnMove"},
    {2431, SeqAnimEnd, u"AController", u"execSpyWaitForGrabKill_CtrlSeqAnimEnd"},
    {2706, SeqAnimEnd, u"AController", u"execSpyGrabWaitForFreeingAnim_CtrlSeqAnimEnd"},
    {2886, SeqAnimEnd, u"AController", u"execMercWaitForSprintBump_CtrlSeqAnimEnd"},
    {3538, PlayerTick, u"APlayerController", u"execStriked_PlayerTick"},
    {2375, PlayerTick, u"APlayerController", u"execKOOnTheFloor_PlayerTick"},
    {2376, PlayerTick, u"APlayerController", u"execWakeUpAfterKOOnTheFloor_PlayerTick"},
    {1994, PlayerTick, u"APlayerController", u"execWalk_To_FloorKO_PlayerTick"},
    {1993, PlayerTick, u"APlayerController", u"execFallKO_To_FloorKO_PlayerTick"},
    {1992, PlayerTick, u"APlayerController", u"execFallKO_PlayerTick"},
    {2374, PlayerTick, u"APlayerController", u"execDropTechedOnTheFloor_PlayerTick"},
    {2739, PlayerTick, u"APlayerController", u"execMercRotativeAttack_PlayerTick"},
    {3428, PlayerTick, u"APlayerController", u"execHyperCrouchKO_PlayerTick"},
    {1364, PlayerTick, u"APlayerController", u"execDead_PlayerTick"},
    {1443, PlayerTick, u"APlayerController", u"execSpyGrabbing_PlayerTick"},
    {1444, PlayerTick, u"APlayerController", u"execSpyWaitForGrabKill_PlayerTick"},
    {3549, BeginState, u"APlayerController", u"execStriked_BeginState"},
    {1614, PlayerTick, u"APlayerController", u"execWalkingHalfTurn_PlayerTick"},
    {1298, PawnMove, u"AController", u"execMercWalking_PawnMove"},
    {1478, MyFalling, u"AController", u"execMercWalking_MyFalling"},
    {1288, BeginState, u"APlayerController", u"execMercWalking_BeginState"},
    {1289, PlayerTick, u"APlayerController", u"execMercWalking_PlayerTick"},
    {2859, PawnMove, u"AController", u"execMercBinocular_PawnMove"},
    {1379, PawnMove, u"AController", u"execSpyWalkTo_PawnMove"},
    {1474, MyFalling, u"AController", u"execSpyWalkTo_MyFalling"},
    {1495, EndState, u"AController", u"execSpyWalkTo_EndState"},
    {2861, BeginState, u"AController", u"execSpyWalkTo_BeginState"},
    {3463, Bump, u"AController", u"execSpyWalkTo_NotifyBump"},
    {1422, PlayerTick, u"APlayerController", u"execSpyWalkTo_PlayerTick"},
    {1638, PawnMove, u"AController", u"execMercWalkTo_PawnMove"},
    {1639, MyFalling, u"AController", u"execMercWalkTo_MyFalling"},
    {1643, EndState, u"AController", u"execMercWalkTo_EndState"},
    {3513, BeginState, u"AController", u"execMercWalkTo_BeginState"},
    {1645, PlayerTick, u"APlayerController", u"execMercWalkTo_PlayerTick"},
    {2284, PawnMove, u"AController", u"execSpyRoll_PawnMove"},
    {2286, MyFalling, u"AController", u"execSpyRoll_MyFalling"},
    {2450, SeqAnimEnd, u"AController", u"execSpyRoll_CtrlSeqAnimEnd"},
    {2291, PlayerTick, u"APlayerController", u"execSpyRoll_PlayerTick"},
    {1619, PawnMove, u"AController", u"execSpyHyperCrouch_PawnMove"},
    {2587, BeginState, u"AController", u"execSpyHyperCrouch_BeginState"},
    {1632, PlayerTick, u"APlayerController", u"execSpyHyperCrouch_PlayerTick"},
    {3416, PawnMove, u"AController", u"execSpyLowEscape_PawnMove"},
    {3418, PlayerTick, u"APlayerController", u"execSpyLowEscape_PlayerTick"},
    {2570, PawnMove, u"AController", u"execMercSprint_PawnMove"},
    {2571, MyFalling, u"AController", u"execMercSprint_MyFalling"},
    {2572, HitWall, u"AController", u"execMercSprint_NotifyHitWall"},
    {2752, EndState, u"AController", u"execMercSprint_EndState"},
    {2884, BeginState, u"AController", u"execMercSprint_BeginState"},
    {2885, Bump, u"AController", u"execMercSprint_NotifyBump"},
    {2573, BeginState, u"APlayerController", u"execMercSprint_BeginState"},
    {2574, PlayerTick, u"APlayerController", u"execMercSprint_PlayerTick"},
    {2887, PlayerTick, u"APlayerController", u"execMercWaitForSprintBump_PlayerTick"},
    {3445, BeginState, u"AController", u"execDronePilot_BeginState"},
    {3446, EndState, u"APlayerController", u"execDronePilot_EndState"},
    {1066, PawnMove, u"AController", u"execSpyWalking2H_PawnMove"},
    {1330, MyFalling, u"AController", u"execSpyWalking2H_MyFalling"},
    {1068, PlayerTick, u"APlayerController", u"execSpyWalking2H_PlayerTick"},
    {2931, EndState, u"APlayerController", u"execSpyWalking2H_EndState"},
    {3377, PawnMove, u"AController", u"execSpyWalkHacking_PawnMove"},
    {2896, EndState, u"AController", u"execSpyWalkHacking_EndState"},
    {3380, PlayerTick, u"APlayerController", u"execSpyWalkHacking_PlayerTick"},
    {3379, BeginState, u"APlayerController", u"execSpyWalkHacking_BeginState"},
    {3436, &execStateEvent<EStateEvent::PostPhysics>, u"APlayerController", u"execSpyWalkHacking_PostPhysics"},
    {2205, PlayerTick, u"APlayerController", u"execSpyWaitLanding_PlayerTick"},
    {2878, BeginState, u"AController", u"execSpyInTheAir_BeginState"},
    {1314, BeginState, u"APlayerController", u"execSpyInTheAir_BeginState"},
    {1412, EndState, u"AController", u"execSpyInTheAir_EndState"},
    {1326, PawnMove, u"AController", u"execSpyInTheAir_PawnMove"},
    {1327, Landed, u"AController", u"execSpyInTheAir_NotifyLanded"},
    {1467, HitWall, u"AController", u"execSpyInTheAir_NotifyHitWall"},
    {1328, PlayerTick, u"APlayerController", u"execSpyInTheAir_PlayerTick"},
    {1479, PawnMove, u"AController", u"execMercInTheAir_PawnMove"},
    {1480, Landed, u"AController", u"execMercInTheAir_NotifyLanded"},
    {1481, PlayerTick, u"APlayerController", u"execMercInTheAir_PlayerTick"},
    {3514, PawnMove, u"AController", u"execMercHookFall_PawnMove"},
    {3515, Landed, u"AController", u"execMercHookFall_NotifyLanded"},
    {1636, &execStateEvent<EStateEvent::ServerTick>, u"AController", u"execMercWalkTo_ServerTick"},
    {1722, &execStateEvent<EStateEvent::ServerTick>, u"AController", u"execSpyWalkTo_ServerTick"},
    {3518, PlayerTick, u"APlayerController", u"execMercHookFall_PlayerTick"},
    {2208, PlayerTick, u"APlayerController", u"execMercWaitLanding_PlayerTick"},
    {1050, BeginState, u"APlayerController", u"execWaitForAllPlayers_BeginState"},
    {1048, PlayerTick, u"APlayerController", u"execWaitForAllPlayers_PlayerTick"},
    {1041, PlayerTick, u"APlayerController", u"execWaitForFirstSpawnToFinish_PlayerTick"},
};
} // namespace

void InstallControllerWork()
{
    // Clearing comes before registering, so that a repeated install starts from an empty set of
    // state bodies; the other way round the clear would throw away what was just registered.
    ClearStateBodies();
    RegisterMovementStates();
    GControllerHooks = &Hooks;
    GFillTraversalAnims = &Traversal::FillTraversalAnims;
    DropTech::SetCoopRelease(&CoopMoves::ReleaseCoopMate);
    GCompletePlayerControllerClass = [](UClass* Class) { DeclarePlayerInputProperties(Class, false); };
    // The earlier services are saved before they are overwritten, and only if they are not our
    // own. Without the test a second install would save &Services as the earlier one, and removal
    // would then put this object back instead of the engine's.
    if (GEngineServices.Controllers != &Services)
        EngineControllers = GEngineServices.Controllers;
    GEngineServices.Controllers = &Services;
    // The hook hands over references while IpDoAction takes pointers, so the adapter passes the
    // addresses on.
    GLevelInteractionStart = [](AController& User, AInterestPoint& Point, uint8_t Action)
    { InterestPointStates::IpDoAction(&User, &Point, Action); };
    InstallControllerRenderWorld();
}

// Undoes the install. The hook pointers are set to null rather than to earlier values, since only
// the services pointer was saved, and the memory kept by state bodies, input and drop tech effects
// is cleared so that a later install doesn't inherit it.
void RemoveControllerWork()
{
    GControllerHooks = nullptr;
    GFillTraversalAnims = nullptr;
    DropTech::SetCoopRelease(nullptr);
    GCompletePlayerControllerClass = nullptr;
    GLevelInteractionStart = nullptr;
    // The old services go back only if ours are still in place. If other code has put its own
    // there since, that pointer stays.
    if (GEngineServices.Controllers == &Services)
        GEngineServices.Controllers = EngineControllers;
    RemoveControllerRenderWorld();
    ClearStateBodies();
    ResetInputMemory();
    DTEffects::ResetDTEffects();
}

// Returns the merged table and its length through Count. The vector is built on the first call and
// not changed afterwards, so the pointer stays valid and later calls return the same one. The
// caller must not free it.
const FNativeFunctionRow* GetControllerNativeBodies(int32_t& Count)
{
    // This file's rows, then those of the families that keep their own.
    static const std::vector<FNativeFunctionRow> All = []
    {
        // The local rows are copied in first, so they keep the indices they have in Rows, and the
        // first family starts at index std::size(Rows). Nothing here removes duplicate numbers, so
        // each family has to keep its numbers distinct from the others.
        std::vector<FNativeFunctionRow> Merged(std::begin(Rows), std::end(Rows));
        using FGetter = const FNativeFunctionRow* (*)(int32_t&);
        for (FGetter Get : {&DamageDeath::GetNativeRows, &Spectating::GetNativeRows,
                                  &PlayerFeedback::GetNativeRows, &GetTakedownNativeRows,
                                  &GrabKnockOut::GetNativeRows, &RemoteCameras::GetNativeRows, &Traversal::GetNativeRows,
                                  &PlayerVoice::GetNativeRows, &DownedStates::GetNativeRows,
                                  &InventorySpawn::GetNativeRows, &DropTech::GetNativeRows,
                                  &InterestPointStates::GetNativeRows, &GetInTheAirNativeRows,
                                  &CoopLinks::GetNativeRows, &CoopMoves::GetNativeRows})
        {
            // The count is reset for each family, and a family that reports 0 rows adds nothing.
            // The rows are copied, but the name pointers in them still point to the family's own
            // strings.
            int32_t FamilyCount = 0;
            const FNativeFunctionRow* Family = Get(FamilyCount);
            Merged.insert(Merged.end(), Family, Family + FamilyCount);
        }
        return Merged;
    }();
    Count = int32_t(All.size());
    return All.data();
}

// Answers for native code what the script gets from the _CanUseWeaponGadget rows. A state without
// a row bound to the weapon-ready function answers false, as does a null controller; a state with
// one gets the pawn's lock checked. Only the local Rows are searched, not the merged table, so a
// row of that kind kept in another family would not count.
bool NativeStateAllowsWeaponGadget(const AController* Controller)
{
    if (!Controller)
        return false;
    // The states whose rows bind the weapon-ready answer: "exec<State>_CanUseWeaponGadget".
    const FName StateName = ControllerStateName(Controller);
    // The name is held in a local so that it outlives the text view taken from it here.
    const std::u16string_view State = StateName.GetText();
    constexpr std::u16string_view Prefix = u"exec", Suffix = u"_CanUseWeaponGadget";
    for (const FNativeFunctionRow& Row : Rows)
    {
        const std::u16string_view Name = Row.FunctionName;
        // The length test keeps one state from matching another that merely starts with its name.
        // For MercSprint the sum is 4 + 10 + 19 = 33, the length of
        // execMercSprint_CanUseWeaponGadget. SpyWalking also gives 33, but the row for
        // SpyWalking2H is 35 long and is rejected; without the test its first ten letters after
        // the prefix would match and SpyWalking would wrongly be allowed. The function pointer is
        // compared first, which skips most rows before any text is looked at.
        if (Row.Entry == &execWeaponReady_CanUseWeaponGadget &&
            Name.size() == Prefix.size() + State.size() + Suffix.size() &&
            Name.substr(Prefix.size(), State.size()) == State && Name.ends_with(Suffix))
            return WeaponGadgetUnlocked(Controller);
    }
    return false;
}
