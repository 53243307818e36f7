// The AI controller's per-frame tick and its natives.

#include "ai/controller/AIControllerTick.h"

#include "ai/controller/AIController.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "controller/core/StateMachine.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"

namespace
{
// The eye: the "Head" bone's origin drawn back 10 units along the bone's Y
// axis (bone 0 when the mesh has no head); the pawn's location without a
// skeletal mesh.
FVector EyeLocationOf(APawn& Pawn)
{
    FMeshServices* Meshes = GEngineServices.Meshes;
    UObject* Instance = Meshes ? Meshes->GetSkeletalInstance(&Pawn) : nullptr;
    if (!Instance)
        return Pawn.msPosition.Location;
    int32_t Bone = Meshes->BoneIndexByName(Instance, FName(u"Head", FNAME_Add));
    if (Bone < 0)
        Bone = 0;
    const FCoords Coords = Meshes->BoneCoords(Instance, Bone, true);
    return Coords.Origin - Coords.YAxis * 10.0f;
}

void execInitAIController(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Controller = Cast<AAIController>(Object))
        InitAIControllerFromGame(*Controller);
}

const FNativeFunctionRow Rows[] = {
    {1424, &execInitAIController, u"AAIController", u"execInitAIController"},
};
} // namespace

void TickAIController(AAIController* Controller, float DeltaSeconds)
{
    if (!Controller || !Controller->Pawn)
        return;
    APawn& Pawn = *Controller->Pawn;
    Controller->EyeLocation = EyeLocationOf(Pawn);
    UAIKnowledgeBase* Kb = Controller->KnowledgeBase;
    const FRotator Offset = Kb ? Kb->ControllerValues.ViewRotationOffset : FRotator();
    Controller->EyeDirection = RotatorToDirection(Controller->msPosition.Rotation + Offset);
    if (Kb)
    {
        plat::ScopeLock Orders(*Kb->OrderLock);
        UpdatePawnNavTriangle(*Controller);
    }
    FStateEventArgs Args;
    Args.DeltaTime = DeltaSeconds;
    if (!Controller->IsBeingDeleted())
        RaiseStateEvent(Controller, EStateEvent::Tick, Args);
    if (!Controller->IsBeingDeleted())
        RaiseStateEvent(Controller, EStateEvent::ServerTick, Args);
    RequestThink(*Controller);
}

void InitAIControllerFromGame(AAIController& Controller)
{
    int32_t Difficulty = 0;
    AGameInfo* Game = Controller.Level ? Controller.Level->Game : nullptr;
    if (const int32_t* Held = Game ? ScriptMembers::IntMember(Game, u"theBotsDifficulty") : nullptr)
        Difficulty = *Held;
    InitAIController(Controller, Difficulty);
}

const FNativeFunctionRow* GetAINativeBodies(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
