#pragma once
// The actor render record: what the scene renderer keeps per drawn actor
// (placement matrices and their mirroring sign, world bounds and sphere,
// the two translucency flags that pick its draw lists, the per-frame light
// and projector lists) and the per-actor draw every pass calls. Records hang
// on their actors (AActor::RenderData) and are rebuilt when the actor's
// render stamp moves on (ActorRecords.h).
//
// Draws of other subsystems (sprites, skeletal meshes, emitters, soft
// bodies, ropes and cloth, rain volumes) are reached through GActorDrawHooks,
// which those subsystems fill when they start; a hook left empty draws nothing.

#include "core/Array.h"
#include "core/math/Box.h"
#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "core/math/Sphere.h"
#include "engine/actor/Actor.h"
#include "render/scene/RenderLists.h"

#include <cstdint>

class FRenderInterface;
class FSceneNodeBase;
struct FStaticProjectorInfo;

// Draw types the renderer dispatches on (besides the engine's DT_ values).
inline constexpr uint8_t DT_RainVolume = 9;
inline constexpr uint8_t DT_Emitters = 10;
inline constexpr uint8_t DT_SoftBody = 13;
inline constexpr uint8_t DT_Rope = 14;
inline constexpr uint8_t DT_Cloth = 15;

// Where one section of a static mesh actor sits in the level's batches.
struct FStaticMeshBatchRef
{
    int32_t BatchIndex = -1;
    int32_t EntryIndex = -1; // -1: the section is not batched
};

// How many actor records were freed so far: lists that keep record pointers
// across frames are stale once it moves on.
extern uint64_t GActorRenderRecordsFreed;

class FActorRenderRecord : public FActorRenderData
{
public:
    explicit FActorRenderRecord(AActor* InActor);
    // Frees the static-mesh projector footprints it holds.
    ~FActorRenderRecord() override;
    FActorRenderRecord(const FActorRenderRecord&) = delete;
    FActorRenderRecord& operator=(const FActorRenderRecord&) = delete;

    // Rebuilds the record from its actor (the render-info update only).
    void Update();
    // The engine's bounds refresh is the full rebuild.
    void RefreshBounds(AActor*) override { Update(); }

    // Draws one actor with the current render state.
    static void Draw(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                     FLightListNode* LeafLights, FProjectorListNode* Projectors);

    AActor* Actor = nullptr;
    int32_t Stamp = -1;
    float MirrorSign = 1.0f;
    int32_t FrameStamp = 0;
    FMatrix LocalToWorld = IdentityMatrix;
    FMatrix WorldToLocal = IdentityMatrix;
    FBox BoundingBox;       // empty until built
    FSphere BoundingSphere; // centre and radius
    int32_t Translucent = 0;
    int32_t AlsoDrawOpaque = 0;
    FBox LightBoundingBox;
    FLightListNode* Lights = nullptr;
    FLightListNode* DynamicLights = nullptr;
    FLightListNode* AlternateLights = nullptr;
    FProjectorListNode* Projectors = nullptr;

    // The level start-up's batch references, one per section of the actor's
    // static mesh (empty: drawn from the mesh's own streams).
    TArray<FStaticMeshBatchRef> BatchRefs;

    // The projector footprints cut out of the actor's static mesh, one per
    // projector and section (each holds one reference of its render record).
    TArray<FStaticProjectorInfo*> StaticMeshProjectors;
};

// The translucency flags of an actor by its draw type.
void ClassifyTranslucency(AActor* Actor, int32_t& OutTranslucent, int32_t& OutAlsoOpaque);
// The actor-space box of the actor's light beam (empty when it has none).
FBox GetLightBeamBox(AActor* Actor);

// The beam dimensions of a light beam actor: length factor, near-width
// factor, the two far half-sizes and the beam scale.
struct FLightBeamShape
{
    float Length = 0.0f;
    float NearWidth = 1.0f;
    float HalfSize1 = 0.0f;
    float HalfSize2 = 0.0f;
    float Scale = 1.0f;
};

using FActorDrawHook = void (*)(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                                FLightListNode* LeafLights, FProjectorListNode* Projectors);

struct FActorDrawHooks
{
    FActorDrawHook DrawSprite = nullptr;      // draw type 1 with a sprite texture
    FActorDrawHook DrawMesh = nullptr;        // draw type 2: the mesh instance's draw
    FActorDrawHook DrawRainVolume = nullptr;  // draw type 9
    FActorDrawHook DrawEmitter = nullptr;     // draw type 10 (with the record's DynamicLights)
    FActorDrawHook DrawSoftBody = nullptr;    // draw type 13
    FActorDrawHook DrawPhysicsMesh = nullptr; // draw types 14 and 15
    // The projector draw of a rope (DrawActorByType, types 14 and 15).
    FActorDrawHook DrawPhysicsMeshProjectors = nullptr;
    // Bounds of an emitter actor (false: none), and whether one of its
    // emitters also draws opaque.
    bool (*GetEmitterBounds)(AActor* Actor, FBox& Out) = nullptr;
    bool (*EmitterDrawsOpaque)(AActor* Actor) = nullptr;
    // The render mesh bounds of a rope or cloth actor (false: no mesh).
    bool (*GetPhysicsMeshBounds)(AActor* Actor, FBox& Out) = nullptr;
    // The actor's always-translucent query (null: never).
    bool (*IsAlwaysTranslucent)(AActor* Actor) = nullptr;
    // A light beam actor's dimensions (null or false: no beam box).
    bool (*GetLightBeamShape)(AActor* Actor, FLightBeamShape& Out) = nullptr;
    // The mesh-to-world matrix of a skeletal mesh actor's instance (false:
    // no instance could be had).
    bool (*GetMeshToWorld)(AActor* Actor, FMatrix& Out) = nullptr;
    // The material of section Index of a skeletal mesh actor (Count: the
    // number of sections); false when the actor has no instance.
    bool (*GetMeshSectionMaterials)(AActor* Actor, TArray<UObject*>& Out) = nullptr;
};
extern FActorDrawHooks GActorDrawHooks;

// The stencil override: while On, actor draws use Value as their stencil
// reference and write every bit (the portal-zone view of the world render).
struct FStencilOverride
{
    bool On = false;
    uint8_t Value = 0;
};
extern FStencilOverride GStencilOverride;
