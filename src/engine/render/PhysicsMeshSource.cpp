#include "engine/render/PhysicsMeshSource.h"

FActorRenderMeshQuery GActorRenderMeshQuery = nullptr;
