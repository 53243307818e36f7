#include "render/scene/ViewQueries.h"

#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "render_base/scene/SceneNode.h"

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

bool IsViewHitTesting(const FSceneNodeBase& Node)
{
    return Node.Viewport && Node.Viewport->HitTesting != 0;
}
