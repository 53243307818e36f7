#include "render/SceneRenderer.h"

#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "render/actors/ActorListRender.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldRender.h"
#include "render_base/scene/SceneRenderSteps.h"

UObject* PrepareLevelModel(ULevel* Level)
{
    if (!Level)
        return nullptr;
    if (UModel* Model = Cast<UModel>(Level->Model); Model && Model->Sections.Num() == 0 && Model->Nodes.Num() > 0)
        BuildRenderSections(Model);
    return Level->Model;
}

void InstallSceneRenderSteps()
{
    GSceneRenderSteps.RenderWorld = &RenderWorld;
    GSceneRenderSteps.DrawEffectPass = &DrawEffectPass;
    GSceneRenderSteps.RenderActorList = &RenderActorList;
    GSceneRenderSteps.PrepareLevelModel = &PrepareLevelModel;
}
