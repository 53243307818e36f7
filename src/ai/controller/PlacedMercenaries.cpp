// Controllers for the mercenaries a map places.

#include "ai/controller/PlacedMercenaries.h"

#include "ai/controller/AIController.h"
#include "ai/controller/AIControllerTick.h"
#include "ai/controller/NPCPawn.h"
#include "controller/core/GeneralNatives.h"
#include "controller/states/InventorySpawn.h"
#include "core/LogOutput.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Weapon.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnPostures.h"

#include <vector>

namespace
{
// Its body's own start (a script in a full game) would give a placed body a
// pace, a capsule that stands on the world and walking physics; without them
// it would never move, neither on the server nor as a client's copy.
void ReadyPlacedBody(ANPCPawn& Body)
{
    // The mercenary's figure, when its class gave none: its right hand holds
    // the rifle, whose muzzle the aim then follows. A machine without the
    // figure packages keeps a body that draws nothing.
    WearFigure(Body, PlayerFigurePath(Body));
    if (Body.Health <= 0)
        Body.Health = 100; // a placed body starts alive
    if (Body.GroundSpeed <= 0.0f)
        Body.GroundSpeed = Body.RunSpeed = 400.0f;
    if (Body.GetCollisionRadius() <= 0.0f)
    {
        FPostureCylinder Stand = StandCylinder(&Body);
        if (Stand.CollisionRadius <= 0.0f)
        {
            Stand.CollisionRadius = 30.0f; // a mercenary's standing capsule
            Stand.CollisionHeight = 46.0f;
        }
        Body.SetCollisionRadius(Stand.CollisionRadius);
        Body.SetCollisionHeight(Stand.CollisionHeight);
        Body.CollisionCylinder = Stand;
        Body.ApplyCollisionCylinder();
    }
    Body.msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors | CF_BlockPlayers | CF_CollideWorld;
    Body.ActorFlags2 |= AF2_Movable;
    if (Body.msPhysics.Physics == PawnPhysics::None)
        Body.SetPhysics(PawnPhysics::Walking, nullptr, nullptr);
}

// A placed mercenary carries what its body lists; a body whose class lists
// nothing carries the mercenary's own loadout, rifle and frag launcher
// among it, so that its judgement has arms to weigh and its orders a gun
// to fire. Its torch is the one it carries.
void EquipPlacedMercenary(AAIController& AI)
{
    auto* Manager = Cast<AInventoryManager>(InventorySpawn::SpawnInventory(&AI));
    if (!Manager)
        return;
    if (!Manager->bEquipped)
        Manager->PostNetBeginPlay();
    if (!Manager->Weapon && Manager->InventoryItems.Num() == 0)
    {
        Manager->GiveLoadout(false);
        for (AInventoryItem* Item : Manager->InventoryItems)
            if (Item)
                Item->InitItem();
        if (Manager->Weapon)
            Manager->Weapon->InitItem();
    }
    if (Manager->myTorch)
        AI.TorchActor = Manager->myTorch;
    // The arms serve the server's AI only: its controller never reaches a
    // client, and a client's copy of its inventory would hold an owner that
    // no copy stands for. They are made again with the mercenary, so a saved
    // game does not keep them.
    const auto ServerOnly = [](AActor* Actor)
    {
        if (!Actor)
            return;
        Actor->msNetwork.RemoteRole = ROLE_None;
        Actor->SetFlags(OF_Transient);
    };
    ServerOnly(Manager);
    for (AActor* Held : {static_cast<AActor*>(Manager->Weapon), Manager->myBinocular, Manager->myTorch,
                         Manager->myHealMate})
        ServerOnly(Held);
    for (AInventoryItem* Item : Manager->InventoryItems)
        ServerOnly(Item);
}
} // namespace

int32_t AdoptPlacedMercenaries(ULevel& Level)
{
    ALevelInfo* Info = Level.GetLevelInfoActor();
    if (!Info)
        return 0;
    if (Info->NetMode == NetMode_Client)
    {
        // A client's copies of the placed bodies (the server's to drive)
        // follow what the server sends: ready to move, without a controller.
        for (AActor* Actor : Level.Actors[ActorList_All].Actors)
            if (auto* Body = Cast<ANPCPawn>(Actor);
                Body && !Body->IsBeingDeleted() && !Body->Controller && Body->msNetwork.Role == ROLE_SimulatedProxy)
                ReadyPlacedBody(*Body);
        return 0;
    }
    // Spawning adds to the actor list: collect the bodies first.
    std::vector<ANPCPawn*> Bodies;
    for (AActor* Actor : Level.Actors[ActorList_All].Actors)
        if (auto* Body = Cast<ANPCPawn>(Actor);
            Body && !Body->IsBeingDeleted() && !Body->Controller && Body->msNetwork.Role == ROLE_Authority)
            Bodies.push_back(Body);
    int32_t Adopted = 0;
    for (ANPCPawn* Body : Bodies)
    {
        // Named after its body, so the log tells the mercenaries apart. A
        // saved game brings the controller back without its links and its
        // knowledge: that one takes its body again.
        const FString Name = FString::FromFormat(u"%s_AI", Body->GetName());
        AAIController* AI = nullptr;
        for (AActor* Actor : Level.Actors[ActorList_All].Actors)
            if (auto* Saved = Cast<AAIController>(Actor);
                Saved && !Saved->IsBeingDeleted() && !Saved->Pawn && FString(Saved->GetName()) == Name)
                AI = Saved;
        if (!AI)
            AI = Cast<AAIController>(Level.SpawnActorOfClass(AAIController::StaticClass(), FName(*Name),
                                                             Body->msPosition.Location, Body->msPosition.Rotation));
        if (!AI)
            continue;
        ReadyPlacedBody(*Body);
        // A body stored without a remote role (an older map or save) would
        // reach the clients as a copy that never follows the server.
        if (Body->msNetwork.RemoteRole == ROLE_None)
            Body->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        AI->Pawn = Body;
        Body->Controller = AI;
        AddController(AI);
        EquipPlacedMercenary(*AI);
        InitAIControllerFromGame(*AI);
        ResetAIControllerForLevel(*AI);
        FLogOutput::WriteFormatted(GLogOutput, u"AI: %s takes the placed %s", AI->GetName(), Body->GetName());
        ++Adopted;
    }
    return Adopted;
}
