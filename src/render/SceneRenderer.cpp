/*
 * Prepares what a level needs before it is drawn and hands the frame steps to the render base as
 * function pointers. Two remembered pointers tell which level and model the global batches belong
 * to, so repeated calls for the same pair cost only a comparison.
 */
#include "render/SceneRenderer.h"

#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "render/actors/ActorListRender.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/LevelBatches.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldRender.h"
#include "render_base/scene/SceneRenderSteps.h"

namespace
{
// The level whose static mesh batches GLevelStaticMeshBatches holds.
const ULevel* BatchedLevel = nullptr;
const UObject* BatchedModel = nullptr;
} // namespace

void PrepareLevelStaticMeshBatches(ULevel* Level)
{
    // The model is compared as well, so a level given another model is batched again. Actors
    // changed under the same pair are not noticed; passing null first forces a rebuild.
    if (Level == BatchedLevel && (!Level || Level->Model == BatchedModel))
        return;
    ReleaseLevelStaticMeshBatches(GLevelStaticMeshBatches);
    GLevelOpaqueBatchCount = 0;
    BatchedLevel = Level;
    BatchedModel = Level ? Level->Model : nullptr;
    if (Level)
        GLevelOpaqueBatchCount = BuildLevelStaticMeshBatches(Level->Actors[0].Actors, GLevelStaticMeshBatches);
}

UObject* PrepareLevelModel(ULevel* Level)
{
    if (!Level)
        return nullptr;
    // Only a model with nodes but no sections is built, so later calls skip this.
    if (UModel* Model = Cast<UModel>(Level->Model); Model && Model->Sections.Num() == 0 && Model->Nodes.Num() > 0)
        BuildRenderSections(Model);
    PrepareLevelStaticMeshBatches(Level);
    return Level->Model;
}

void InstallSceneRenderSteps()
{
    GSceneRenderSteps.RenderWorld = &RenderWorld;
    GSceneRenderSteps.DrawEffectPass = &DrawEffectPass;
    GSceneRenderSteps.RenderActorList = &RenderActorList;
    GSceneRenderSteps.PrepareLevelModel = &PrepareLevelModel;
}
