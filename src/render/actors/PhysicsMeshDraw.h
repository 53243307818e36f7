#pragma once
// The per-frame mesh of a rope or cloth actor (draw types 14 and 15), as the
// actor publishes it: the published vertex copy bound through the vertex
// pool, its 16-bit triangle list, lit by the actor's lights (or unlit), in
// physics or engine units by the mesh's render scale, culled by the view's
// mirroring. Soft-body actors (draw type 13) draw themselves through the
// engine's soft-body draw under the same lights.

#include "render/scene/RenderLists.h"

#include <cstdint>

class FActorRenderRecord;
class FRenderInterface;
class FSceneNodeBase;
class UMaterial;

// The base draw of the mesh with its projector passes (none when the viewer
// keeps projectors off meshes).
void DrawPhysicsMeshActor(FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode* LeafLights,
                          FProjectorListNode* Projectors, FRenderInterface* RI);

// The projector passes over a rope or cloth mesh that is bound and set up
// (Skin: the mesh's material; PrimitiveCount and HighestVertex: its draw).
// The physics mesh draw installs DrawPhysicsMeshProjectorPasses (tests may
// put their own in its place).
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

// The installed projector passes: a depth bias and no lighting, the
// records of blend kind 0 in render pass 5 and the others in pass 0, each
// through the shared projector material over the skin.
void DrawPhysicsMeshProjectorPasses(const FPhysicsMeshProjectorDraw& Draw);

// The projector passes alone (the per-type actor draw's second lit pass):
// the mesh bound as for its draw, then the records of blend kind 0 in
// render passes 4 and 5 and the others in every other pass, each drawn
// with the material's own passes. Nothing without published vertices or
// when the viewer keeps projectors off meshes.
void DrawPhysicsMeshProjectors(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                               FLightListNode* LeafLights, FProjectorListNode* Projectors);

// Installs the rope, cloth and soft-body draws and their bounds into the actor records
// (where none is installed); the uninstall puts back what was there.
void InstallPhysicsMeshDraw();
void UninstallPhysicsMeshDraw();
