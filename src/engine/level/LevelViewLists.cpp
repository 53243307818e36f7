// The level's view lists: every frame the render copies of the dynamic
// actors are refreshed and the copies to draw and the lights are listed for
// the drawing side, as the local viewer sees them.

#include "engine/render/EngineRenderWorld.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelRenderWork.h"

#include <algorithm>

namespace
{

// Bits of the flag words GetActorViewFlags reads.
constexpr uint32_t AF2_NoView = 0x1000;         // actor flags 2 bit 12: never in the view lists
constexpr uint32_t DF_NoView = 0x1000;          // display flags bit 12

// Owner chains are short; the bound only guards against a cycle.
constexpr int32_t MaxOwnerChain = 256;

bool IsInOwnerChain(AActor* Actor, AActor* Viewer)
{
    if (!Viewer)
        return false;
    int32_t Steps = 0;
    for (AActor* Link = Actor; Link && Steps < MaxOwnerChain; Link = Link->Owner, ++Steps)
        if (Link == Viewer)
            return true;
    return false;
}

// The viewport the level is seen through: the one the audio listens from,
// else the client's first.
UViewport* FindViewingViewport(ULevel& Level)
{
    UEngine* Engine = Level.Engine;
    if (!Engine)
        return nullptr;
    if (Engine->Audio)
        return Engine->Audio->GetViewport();
    return Engine->Client ? Engine->Client->GetFirstViewport() : nullptr;
}

void RefreshCopy(AActor* Actor)
{
    if (Actor && Actor != ReleasedPendingActor)
        Actor->SyncDuplicate();
}

} // namespace

uint32_t GetActorViewFlags(AActor* Actor, bool OwnView, AActor* Viewer)
{
    if (!Actor || (Actor->ActorFlags2 & AF2_NoView) || (Actor->msDisplay.DisplayFlags & DF_NoView))
        return 0;
    const uint32_t Light = Actor->msLight.LightType != 0 ? ActorView_Light : 0;
    if (Actor->GetHidden() && !(Actor->msUmbrallLighting.UmbrallFlags & UmbrallFlag_LitHidden))
        return Light;
    AActor* Base = Actor->msPhysics.Base;
    if ((Actor->ActorFlags2 & ActorFlag2_DrawnWithBase) && !Base)
        return Light;
    if (IsInOwnerChain(Actor, Viewer))
    {
        if ((Actor->ActorFlags & AF_OwnerSeeA) && !OwnView)
            return Light;
    }
    else if (Actor->ActorFlags & AF_OwnerSeeB)
        return Light; // seen by its owner only
    FMeshServices* Meshes = GEngineServices.Meshes;
    if (Base && !Actor->AttachmentBone.IsNone() && Meshes && Meshes->IsSkeletalMesh(Base->GetMesh()))
        return Light; // drawn with its base
    return Light | ActorView_Draw;
}

void BuildLevelViewLists(ULevel& Level)
{
    FLevelActorLists& Lists = Level.Actors;
    {
        FListIterationLock Lock(Lists, ActorList_PlayerControllers);
        for (AActor* Controller : Lists[ActorList_PlayerControllers].Actors)
            if (Controller && Controller->CopyState == COPY_Source && Controller->CopyLink && GEngineServices.Scene)
                GEngineServices.Scene->EmptyViewRecords(Controller->CopyLink);
    }
    {
        FListIterationLock Lock(Lists, ActorList_All);
        Level.DrawList.Empty(Level.DrawList.Capacity());
        Level.LightList.Empty(Level.LightList.Capacity());

        UViewport* Viewport = FindViewingViewport(Level);
        AActor* Viewer = Viewport ? Viewport->Actor : nullptr;
        if (!Viewer)
            return;
        FRenderWorldServices& RenderWorld = ActiveRenderWorld();
        AActor* ViewTarget = RenderWorld.GetViewTarget(Viewer);
        if (!ViewTarget)
            ViewTarget = Viewer;
        const bool OwnView = RenderWorld.IsBehindView(Viewer);

        TArray<AActor*>& All = Lists[ActorList_All].Actors;
        // Static lamps never move or change: each is its own render copy and
        // lights the view as it stands, hidden or not (a lamp's sprite may be).
        const int32_t StaticEnd = std::min(Lists.StaticEnd, All.Num());
        for (int32_t Index = 1; Index < StaticEnd; ++Index)
        {
            AActor* Actor = All[Index];
            if (!Actor || Actor->msLight.LightType == 0)
                continue;
            // A loaded lamp has never been given a copy: it stands for itself.
            AActor* Lit = Actor->CopyState == COPY_Source ? Actor->CopyLink : Actor;
            if (Lit)
                Level.LightList.AddItem(Lit);
        }
        // The count is read again every step: actors appended meanwhile are reached.
        for (int32_t Index = Lists.DynamicEnd; Index < All.Num(); ++Index)
        {
            AActor* Actor = All[Index];
            if (!Actor)
                continue;
            Actor->SyncDuplicate();
            const uint32_t Flags = GetActorViewFlags(Actor, OwnView, ViewTarget);
            if (!Actor->CopyLink)
                continue;
            if (Flags & ActorView_Draw)
                Level.DrawList.AddItem(Actor->CopyLink);
            if (Flags & ActorView_Light)
                Level.LightList.AddItem(Actor->CopyLink);
        }
        for (FPendingActorNode* Node = Level.PendingActors.Head; Node; Node = Node->Next)
            RefreshCopy(Node->Actor);
    }

    for (FPlayerIterator It; It; ++It)
    {
        UPlayer* Player = *It;
        AActor* Copy = Player->Actor ? Player->Actor->CopyLink : nullptr;
        Player->RenderActor = Copy && Copy->IsA(APlayerController::StaticClass()) ? Copy : nullptr;
    }
    if (GEngineServices.Meshes)
        GEngineServices.Meshes->EmptySkeletalFrameLists();
    FListIterationLock Lock(Lists, ActorList_Controllers);
    for (AActor* Actor : Lists[ActorList_Controllers].Actors)
        if (auto* Controller = Cast<AAIController>(Actor))
            Controller->RenderAIObject = Controller->AIObject;
}
