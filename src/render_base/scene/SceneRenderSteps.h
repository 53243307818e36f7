#pragma once
// The steps of a frame that the scene renderer above this library performs:
// it installs them at start-up. Until it does, a frame draws the canvas, the
// HUD and the overlays but no level (each step left null is skipped).

#include "core/Array.h"

#include <cstdint>

class AActor;

class FRenderInterface;
class FSceneNodeBase;
class FViewSceneNode;
class FWorldSceneNode;
class ULevel;
class UObject;

struct FSceneRenderSteps
{
    // The world render of a view: gathering, visibility and the passes.
    void (*RenderWorld)(FWorldSceneNode& View, FRenderInterface* RenderInterface) = nullptr;
    // The effect pass after the scene (the viewport's after-scene step).
    void (*DrawEffectPass)(FRenderInterface* RenderInterface, FSceneNodeBase* View) = nullptr;
    // Draws a list of actors through a camera view.
    void (*RenderActorList)(TArray<AActor*>& Actors, FViewSceneNode& View, FRenderInterface* RenderInterface) = nullptr;
    // The level's BSP model, with its render data built when it has none yet.
    UObject* (*PrepareLevelModel)(ULevel* Level) = nullptr;
    // Whether a shadow view of the light draws the actor (shadow casting and
    // the light's relevance to it).
    bool (*ShadowViewDrawsActor)(AActor* Actor, AActor* Light) = nullptr;
};

extern FSceneRenderSteps GSceneRenderSteps;
