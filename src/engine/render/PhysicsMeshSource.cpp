/*
 * Defines two draw hooks, null until installed; callers must test them.
 */
#include "engine/render/PhysicsMeshSource.h"

FActorRenderMeshQuery GActorRenderMeshQuery = nullptr;
FActorSoftBodyDraw GActorSoftBodyDraw = nullptr;
