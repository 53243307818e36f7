#pragma once
// The mesh a rope or cloth actor publishes for drawing, as the renderer
// reads it: the published vertex copy, its 16-bit triangle list, the scale
// its positions are drawn with and its bounds. The physics subsystem's
// render mesh implements it; the actor's render mesh query below answers a
// rope's or cloth actor's.

#include "core/math/Box.h"
#include "engine/render/RenderResource.h"

#include <cstdint>

class AActor;
class FRenderInterface;
class UMaterial;

class FPhysicsMeshSource
{
public:
    virtual ~FPhysicsMeshSource() = default;

    // The published vertex copy and its vertex count.
    virtual FVertexStream* GetPublishedVertices() = 0;
    virtual int32_t GetPublishedVertexCount() const = 0;
    // The published triangle list: index count, cache id, revision, and
    // GetPublishedIndexCount() 16-bit indices written to Destination.
    virtual int32_t GetPublishedIndexCount() const = 0;
    virtual uint64_t GetIndexCacheId() const = 0;
    virtual int32_t GetIndexRevision() const = 0;
    virtual void CopyIndices(void* Destination) const = 0;
    // Positions are drawn scaled by this (1: as they stand).
    virtual float GetRenderScale() const = 0;
    virtual FBox GetRenderBounds() const = 0;
    // The engine frame of the last draw (the cloth rests when not drawn).
    virtual void MarkDrawn(uint64_t EngineFrame) = 0;
};

// The actor's render mesh query: rope and cloth actors (draw types 14 and
// 15) answer with their mesh, other actors with none. The physics subsystem
// installs it when it starts; without it no actor has a render mesh.
using FActorRenderMeshQuery = FPhysicsMeshSource* (*)(AActor* Actor);
extern FActorRenderMeshQuery GActorRenderMeshQuery;

inline FPhysicsMeshSource* GetActorRenderMesh(AActor* Actor)
{
    return Actor && GActorRenderMeshQuery ? GActorRenderMeshQuery(Actor) : nullptr;
}

// The scene's part of a soft body's mesh draw: the renderer knows the view,
// the pass, the actor's lights and projectors; the body knows its streams.
// The body calls these in order around its one triangle-list draw.
class FSoftBodyDrawPasses
{
public:
    virtual ~FSoftBodyDrawPasses() = default;
    // The mesh is left out of this pass (the body still counts as drawn and
    // its sticks still draw as lines when it has no material).
    virtual bool SkipsMesh() const = 0;
    // With the mesh's streams bound: its lights, ambient colour and the
    // values of the special vision passes. The light slots set (0 to N - 1),
    // which the body clears after its draw.
    virtual int32_t BindLighting(FRenderInterface& RI) = 0;
    // After the mesh's draw with Material: the projector passes, each
    // drawing the same triangles again.
    virtual void DrawProjectors(FRenderInterface& RI, UMaterial* Material, int32_t FirstIndex, int32_t Triangles,
                                int32_t MaxIndex) = 0;
};

// The draw of a soft-body actor (draw type 13): the body marks itself drawn
// (an undrawn one rests) and draws its mesh with the material under its
// owner's placement, with the scene's passes when given. The physics
// subsystem installs it; without it soft bodies are not drawn. False when
// the actor has no soft body.
using FActorSoftBodyDraw = bool (*)(AActor* Actor, FRenderInterface& RI, UMaterial* Material,
                                    FSoftBodyDrawPasses* Passes);
extern FActorSoftBodyDraw GActorSoftBodyDraw;
