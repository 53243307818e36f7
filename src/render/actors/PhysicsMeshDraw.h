#pragma once
// The per-frame mesh of a rope or cloth actor (draw types 14 and 15), as the
// actor publishes it: the published vertex copy bound through the vertex
// pool, its 16-bit triangle list, lit by the actor's lights (or unlit), in
// physics or engine units by the mesh's render scale, culled by the view's
// mirroring.

#include "render/scene/RenderLists.h"

#include <cstdint>

class FActorRenderRecord;
class FRenderInterface;
class FSceneNodeBase;
class UMaterial;

// The base draw of the mesh with its projector passes.
void DrawPhysicsMeshActor(FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode* LeafLights,
                          FProjectorListNode* Projectors, FRenderInterface* RI);

// The projector passes over a rope or cloth mesh that is bound and set up
// (Skin: the mesh's material; PrimitiveCount and HighestVertex: its draw).
// Projectors are drawn by the projector work; until it installs this, a
// rope or cloth mesh has no projector passes.
struct FPhysicsMeshProjectorDraw
{
    FRenderInterface* RI = nullptr;
    FActorRenderRecord* Record = nullptr;
    FSceneNodeBase* Node = nullptr;
    FProjectorListNode* Projectors = nullptr;
    UMaterial* Skin = nullptr;
    int32_t PrimitiveCount = 0;
    int32_t HighestVertex = 0;
};
using FPhysicsMeshProjectorPasses = void (*)(const FPhysicsMeshProjectorDraw& Draw);
extern FPhysicsMeshProjectorPasses GPhysicsMeshProjectorPasses;

// Installs the rope and cloth draw and their bounds into the actor records
// (where none is installed); the uninstall puts back what was there.
void InstallPhysicsMeshDraw();
void UninstallPhysicsMeshDraw();
