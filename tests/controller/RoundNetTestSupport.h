#pragma once
// The fixture of the socket tests of a networked round: a server and its
// client over real sockets on 127.0.0.1 through the seeded lossy relay, the
// controller work installed on both, the player's body spawned on the
// server and both sides put into the round; the client's copy watches
// through its viewport.

#include "../engine/EngineTestClient.h"
#include "PlayerNetTestSupport.h"

#include "controller/ControllerWork.h"
#include "controller/core/StateMachine.h"
#include "controller/player/InputMapper.h"
#include "controller/net/ClientMoves.h"
#include "controller/net/NetPlay.h"
#include "controller/net/RemoteFunctions.h"
#include "controller/states/RoundStart.h"
#include "controller/states/SpawnReadiness.h"
#include "controller/states/Spectating.h"
#include "controller/states/GrabKnockOut.h"
#include "controller/states/StateBodies.h"
#include "../object/ScriptAssembler.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/CoopLadderActions.h"
#include "pawn/core/PawnClasses.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/KillCamInfos.h"
#include "engine/actor/PawnTypes.h"
#include "engine/maps/GameInfoEvents.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "net/ReplicationPass.h"
#include "game/camera/KillCam.h"
#include "game/gadgets/KillCamPawns.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/script/ScriptEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

class RoundNetFixture : public PlayerNetFixture
{
protected:
    void SetUp() override
    {
        PlayerNetFixture::SetUp();
        InstallControllerWork();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetControllerNativeBodies(Count);
        RegisterNativeFunctionRows(Rows, Count);
        // The change of state and the readiness word take their bodies.
        ControllerNet::DeclareRemoteFunctions(APlayerController::StaticClass());
        // The pawn work is not installed: of its actions of 150 to 199 the
        // server runs the one that hands a player's decisions back to it.
        SavedRange150 = GetActionHandler(EActionRange::Range150);
        SetActionHandler(EActionRange::Range150, &RunHandBack);
    }
    void TearDown() override
    {
        SetActionHandler(EActionRange::Range150, SavedRange150);
        PlayerNetFixture::TearDown();
        RemoveControllerWork();
    }

    static void RunHandBack(APawn* Pawn, int32_t ActionId)
    {
        if (ActionId == 152)
            RunCoopLadderAction(Pawn, ActionId);
    }
    FPawnActionHandler SavedRange150 = nullptr;

    // The game's spawn of the player's body on the server: the body is the
    // player's, and the player waits for its client.
    void SpawnBody()
    {
        Body = static_cast<APawn*>(
            Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(0, 0, 50), FRotator()));
        ASSERT_NE(Body, nullptr);
        Body->Health = 100;
        Body->Controller = Player;
        Player->Pawn = Body;
        GNetDriver = Server.Driver;
        GEngineServices.Controllers->NotePossession(Player, Body);
        SendChangeStateEvent(Player, FName(u"WaitForFirstSpawnToFinish"));
        GNetDriver = nullptr;
    }

    // One player tick of the client's state (its body for the state).
    void ClientTick()
    {
        OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::PlayerTick); });
    }

    static FName StateOf(AController* C) { return ControllerStateName(C); }

    // The player's body spawned and both sides in the round, where the
    // player decides for itself; the client watches through its viewport.
    void EnterRoundOnBothSides()
    {
        SpawnBody();
        ASSERT_TRUE(StepUntil([&] { return ClientCopy(Body) != nullptr; }, 600));
        WatchFromViewport();
        Client.Info->LocalPlayerController = Mine();
        Player->StateFlags &= ~ControllerState_ControlledByServer;
        Player->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
        Mine()->Pawn = Cast<APawn>(ClientCopy(Body));
        Mine()->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    }

    // Both copies of the player's pawn walk (a falling pawn is never
    // checked) and move, as the pawn classes' defaults make them.
    void WalkOnBothSides()
    {
        for (APawn* Each : {Body, Mine()->Pawn})
        {
            Each->msPhysics.Physics = PHYS_Walking;
            Each->ActorFlags2 |= AF2_Movable;
        }
    }

    // The client's report of a standing interval that ends at Where
    // (unreliable: sent each step until the server takes one).
    void ReportStandingAt(const FVector& Where)
    {
        OnClient(
            [&]
            {
                ControllerNet::FParamBlock Move(
                    ControllerNet::FindRemoteFunction(Mine(), ControllerNet::SendMoveToServer));
                Move.SetVector(u"ClientLocation", Where);
                Move.SetFloat(u"DeltaTime", 0.03f);
                Move.SetFloat(u"TimeStamp", ReportStamp);
                Move.SetByte(u"ClientPhysics", Body->msPhysics.Physics);
                Move.CallOn(Mine());
            });
        ReportStamp += 0.03f;
    }
    float ReportStamp = 1.0f;

    // The server's tick of its escalation flags.
    void TickEscalationOnServer()
    {
        GNetDriver = Server.Driver;
        ControllerNet::TickServerEscalation(Player);
        GNetDriver = nullptr;
    }

    // The player walks to Target on both sides (the walk-to state and its
    // move type, no grant yet), its client holding Target's copy as its
    // candidate, and the client asks the server with Request.
    void AskWhileWalkingTo(APawn* Target, const char16_t* WalkTo, uint8_t MoveType, const char16_t* Request)
    {
        for (APlayerController* C : {Player, Mine()})
        {
            C->WalkToMoveType = MoveType;
            C->ControllerFlags &= ~CtrlFlag::WalkToGranted;
            C->EnterStateAtLabel(FName(WalkTo), FName(), 0);
        }
        AActor* Copy = ClientCopy(Target);
        Mine()->Pawn->HeldPawn = Cast<APawn>(Copy);
        OnClient([&] { FScriptEventCall(Mine(), FName(Request)).Add(FScriptEventValue(Copy)).Call(); });
    }

    // The player is a walking spy who may grab a mercenary within 100
    // units, from behind.
    void ReadyToGrab()
    {
        Body->msPhysics.Physics = PHYS_Walking;
        Player->GrabRange = 100.0f;
        Player->GrabYawTolerance = 4000;
        Player->GrabFacingTolerance = 4000;
        for (APlayerController* C : {Player, Mine()})
            C->IsSpy = 1;
    }

    // A walking mercenary X units ahead of the player's body, its back to
    // it, with a controller of its own on the server.
    APawn* SpawnMerc(float X)
    {
        if (!MercClass)
            MercClass = MakeActorClass(u"NetGrabMerc", {}, {}, APawn::StaticClass());
        if (!MercClass)
            return nullptr;
        auto* Merc = Cast<APawn>(Server.Level->SpawnActorOfClass(
            MercClass, FName(), Body->msPosition.Location + FVector(X, 0, 0), FRotator()));
        auto* Held = Cast<AController>(
            Server.Level->SpawnActorOfClass(AController::StaticClass(), FName(), FVector(), FRotator()));
        if (!Merc || !Held)
            return nullptr;
        Merc->Health = 100;
        Merc->msPhysics.Physics = PHYS_Walking;
        Merc->msNetwork.Role = ROLE_Authority;
        Merc->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Merc->Controller = Held;
        Held->Pawn = Merc;
        Held->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
        return Merc;
    }
    UClass* MercClass = nullptr;

    // A player's replication info as the game spawns it: replicated to
    // every client.
    APlayerReplicationInfo* SpawnReplicatedPlayerInfo()
    {
        auto* Defaults = static_cast<AActor*>(APlayerReplicationInfo::StaticClass()->GetDefaultObject());
        const uint8_t Role = Defaults->msNetwork.RemoteRole;
        const uint32_t Flags = Defaults->msNetwork.NetFlags;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetFlags |= NF_AlwaysRelevant;
        auto* Info = Cast<APlayerReplicationInfo>(
            Server.Level->SpawnActorOfClass(APlayerReplicationInfo::StaticClass(), FName(), FVector(), FRotator()));
        Defaults->msNetwork.RemoteRole = Role;
        Defaults->msNetwork.NetFlags = Flags;
        return Info;
    }

    // The client's player watches through its viewport (a local viewer).
    void WatchFromViewport()
    {
        auto* Viewer = static_cast<UClient*>(
            UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
        ASSERT_NE(Viewer, nullptr);
        Mine()->Player =
            static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), Viewer, FName(), 0));
        ASSERT_TRUE(Mine()->IsLocalController());
    }
};
