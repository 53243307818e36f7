/*
 * Answers questions about a view through its viewport and viewing actor, falling back to a fixed
 * answer when either is absent, and keeps an actor's hit proxy pushed for the length of a scope.
 */
#include "render/scene/ViewQueries.h"

#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "render_base/scene/SceneNode.h"

#include <new>

AActor* GetViewingActor(const FSceneNodeBase& Node)
{
    return Node.Viewport ? Node.Viewport->Actor : nullptr;
}

int32_t GetViewRenderMode(const FSceneNodeBase& Node)
{
    AActor* Viewer = GetViewingActor(Node);
    if (!Viewer || !GEngineServices.RenderWorld)
        return RenderMode_Normal;
    return GEngineServices.RenderWorld->GetRenderMode(Viewer);
}

bool IsViewNormalRenderMode(const FSceneNodeBase& Node)
{
    // The viewer is tested separately because GetViewRenderMode also answers normal when there is
    // none.
    return GetViewingActor(Node) && GetViewRenderMode(Node) == RenderMode_Normal;
}

bool ViewHidesMeshProjectors(const FSceneNodeBase& Node)
{
    AActor* Viewer = GetViewingActor(Node);
    return Viewer && GEngineServices.RenderWorld && GEngineServices.RenderWorld->HidesMeshProjectors(Viewer);
}

bool IsViewHitTesting(const FSceneNodeBase& Node)
{
    return Node.Viewport && Node.Viewport->HitTesting != 0;
}

FScopedActorHit::FScopedActorHit(FSceneNodeBase& InNode, AActor* Actor) : Node(InNode)
{
    static_assert(sizeof(HActor) <= sizeof(Proxy));
    if (!IsViewHitTesting(Node))
        return;
    auto* Hit = new (Proxy) HActor(Actor);
    Node.Viewport->PushHit(int32_t(sizeof(HActor)), Hit);
    Pushed = true;
}

FScopedActorHit::~FScopedActorHit()
{
    // Goes by what the constructor did, not by the viewport's present state, so a push is matched
    // by one pop. The proxy lives in this object's own bytes, so it is popped before it is
    // destroyed.
    if (!Pushed)
        return;
    Node.Viewport->PopHit(0);
    reinterpret_cast<HActor*>(Proxy)->~HActor();
}
