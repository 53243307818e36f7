#pragma once
// The climbing tests' fixture: the pawn test level with a spy and mercenary
// class whose script records the actions asked of it ("ChangeAction", the
// id as the value) and a controller class that also records the states
// asked of it ("ChangeState", the state name's index as the value); the
// level's element set grows by Add.

#include "PawnTestSupport.h"

#include "core/math/Vector.h"
#include "engine/EngineServices.h"

#include <vector>

// Scene services whose only answer is the climb flag: ClimbableMaterial is
// climbable, nothing else is.
class FClimbScene final : public FSceneServices
{
public:
    UObject* ClimbableMaterial = nullptr;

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

class ClimbTest : public PawnTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Two surface materials (stand-in objects): the fence's, which the scene
    // calls climbable, and a plain one.
    UObject* FenceMaterial = nullptr;
    UObject* PlainMaterial = nullptr;
    FClimbScene Scene;
    FSceneServices* SavedScene = nullptr;

    // Adds an element of a kind to the level's set; its combined index.
    int32_t Add(int32_t Kind, const FVector& A, const FVector& B, const FVector& C);
    // The action ids the pawn was asked to run and the states its
    // controller was asked to enter, in order.
    std::vector<int32_t> Actions(const APawn* Pawn) const;
    std::vector<FName> States(const APawn* Pawn) const;
    // The last of each (0 / none when there is none).
    int32_t LastAction(const APawn* Pawn) const;
    FName LastState(const APawn* Pawn) const;
};
