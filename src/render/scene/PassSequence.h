#pragma once
// The render passes of the world render, in the order each render mode
// needs (mode 5 normal, 35 shadow depth, 36 and 38 the alternative modes,
// and the fallback for the rest): which geometry is drawn in which numbered
// device pass. Steps of the lighting, shadow, translucency and projector
// work are called through GWorldRenderHooks; a hook left empty does nothing.

#include "core/Array.h"
#include "core/math/Matrix.h"

#include <cstdint>

class FActorRenderRecord;
class FLightInfo;
class FRenderInterface;
class FSceneNodeBase;
class FStaticMeshBatch;
struct FDecalBatch;
struct FWorldRenderState;

struct FWorldRenderHooks
{
    // The shadow matrices of a gathered shadow-casting light.
    void (*PrepareShadowLight)(FWorldRenderState& State, FLightInfo& Light) = nullptr;
    void (*AssignShadowSlots)(FWorldRenderState& State) = nullptr;
    void (*RenderShadowMaps)(FWorldRenderState& State) = nullptr;
    void (*DrawBackdrop)(FWorldRenderState& State) = nullptr;
    void (*DrawSpecialDecals)(FWorldRenderState& State, int32_t First) = nullptr;
    void (*CollectDeferredLights)(FWorldRenderState& State) = nullptr;
    void (*DrawLightBeams)(FWorldRenderState& State) = nullptr;
    void (*DrawTranslucent)(FWorldRenderState& State) = nullptr;
    void (*DrawLitSurfaces)(FWorldRenderState& State) = nullptr;
    void (*DrawDecalBatch)(FWorldRenderState& State, FDecalBatch& Batch) = nullptr;
    void (*DrawRecordByDrawType)(FWorldRenderState& State, FActorRenderRecord& Record) = nullptr;
    void (*ApplyActorLightFades)(FActorRenderRecord& Record, FSceneNodeBase& Node) = nullptr;
    // A shadow depth view has drawn; its state block is still whole.
    void (*ShadowViewRendered)(FWorldRenderState& State) = nullptr;
};
extern FWorldRenderHooks GWorldRenderHooks;

// The device's options the sequences read.
struct FSceneDeviceOptions
{
    bool Deferred = true;
    bool DepthPrePass = false;
    int32_t EffectMode = 0;
    bool NoScreenEffects = true;
    bool EffectOption = false;
    // Every visible light draws its beam, not only those that ask for one.
    bool AllLightBeams = false;
    // The device's shadow maps: their size in pixels, the bias from clip
    // space to texture space, and the projection of a two-faced light's
    // face (clip x and y in [-1, 1], depth in [0, 1]).
    int32_t ShadowMapWidth = 512;
    int32_t ShadowMapHeight = 512;
    FMatrix ShadowBias = FMatrix::FromRows(FPlane(0.5f, 0, 0, 0), FPlane(0, -0.5f, 0, 0), FPlane(0, 0, 1, 0),
                                           FPlane(0.5f, 0.5f, 0, 1));
    FMatrix ShadowFaceProjection = IdentityMatrix;
};
extern FSceneDeviceOptions GSceneDeviceOptions;

// While a backdrop view draws.
extern bool GDrawingBackdrop;

// The level's batches the opaque world draws (the level start-up's).
void SetWorldStaticMeshBatches(const TArray<FStaticMeshBatch*>* Batches, int32_t OpaqueCount);

// Steps 14 to 16 of the world render: the sequence for the state's mode.
void RunPassSequence(FWorldRenderState& State, bool NoVisibility, bool HitTesting);
void DrawOpaqueWorld(FWorldRenderState& State);
void DrawActorRecord(FWorldRenderState& State, FActorRenderRecord& Record);
void DrawActorWithLights(FWorldRenderState& State, FActorRenderRecord& Record);
// The re-draw of the opaque world for the viewport's after-scene effects.
void DrawEffectPass(FRenderInterface* RI, FSceneNodeBase* Node);
// The frame's decal batches (emptied by mode 5 and the fallback).
extern struct FDecalBatchNode* GFrameDecalBatches;
