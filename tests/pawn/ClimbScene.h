/*
 * Recognises one surface material as climbable by pointer identity and answers the movie, loading
 * screen and drawing calls with empty or fixed results. ClimbTest sets the material and installs
 * the object as GEngineServices.Scene while a test runs.
 */
#pragma once
// Scene services whose only answer is the climb flag, for the climbing tests
// and benchmarks: ClimbableMaterial is climbable, nothing else is.

#include "engine/EngineServices.h"

class FClimbScene final : public FSceneServices
{
public:
    UObject* ClimbableMaterial = nullptr;

    // The null test matters while ClimbableMaterial is unset: without it a surface that has no
    // material would compare equal and count as climbable.
    bool IsClimbableMaterial(UObject* Material) override { return Material && Material == ClimbableMaterial; }
    void CreateMovieThread() override {}
    void StopMovieThread() override {}
    void DeleteMovieThread() override {}
    void StopCurrentMovie() override {}
    bool IsLoadingScreenShowing() override { return false; }
    void EndLoadingScreen(URenderDevice*) override {}
    void StartLoadingScreen(UViewport*, URenderDevice*) override {}
    void ReregisterRenderResources() override {}
    void RenderPrecache(UViewport*, ULevel*) override {}
    void RenderLevelFrame(UViewport*, ULevel*, const FPlayerView&, const FViewClear&) override {}
    void RenderCanvasFrame(UViewport*) override {}
    float CanvasTextHeight(UObject*, const char16_t*) override { return 12.0f; }
    void CanvasDrawText(UObject*, float, float, FColor, uint8_t, const char16_t*) override {}
    void CreateActorRenderData(AActor*) override {}
    void ReleaseActorRenderData(AActor*, bool) override {}
    void RegisterActorRenderData(AActor*) override {}
    void EmptyViewRecords(AActor*) override {}
};
