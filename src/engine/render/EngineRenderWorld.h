#pragma once
// What drawing reads of the world: actors' places and visibility, the level's
// time, zones and their fog, the vision texture, the HUD, the interactions
// and the input around a frame. The program installs it at start; the
// controller work derives from it for what drawing reads of a player
// controller (render mode, field of view, view target, behind view, mesh
// projectors, flash, fog blend, fixed visibility), which the engine alone
// answers neutrally.
//
// The zone and level fog and the vision texture are members that the map's
// script classes declare on the zone and level infos; a class that lacks one
// answers the default (fog off, no level pair, no texture).

#include "engine/EngineServices.h"

class FEngineRenderWorld : public FRenderWorldServices
{
public:
    virtual ~FEngineRenderWorld() = default;

    // A player controller's view, neutral without the controller work.
    int32_t GetRenderMode(AActor*) override { return 5; }
    void SetRenderMode(AActor*, int32_t) override {}
    float GetFieldOfView(AActor*) override { return 90.0f; }
    void SetFieldOfView(AActor*, float) override {}
    AActor* GetViewTarget(AActor*) override { return nullptr; }
    bool IsBehindView(AActor*) override { return false; }
    bool HidesMeshProjectors(AActor*) override { return false; }
    bool GetFlash(AActor*, float& Scale, FVector& Fog) override;
    FFogBlendState* GetFogBlendState(AActor*) override { return nullptr; }
    void ToggleFixedVisibility(AActor*) override {}

    FVector GetActorLocation(AActor* Actor) override;
    FActorViewInfo GetActorViewInfo(AActor* Actor) override;

    double GetLevelTime(ULevel* Level) override;
    bool IsAIDebugEnabled(ULevel* Level) override;
    // The AI's overlay is drawn by the AI's debug work; the engine draws none.
    void DrawAIDebugOverlays(ULevel* Level, FRenderInterface* RenderInterface, FSceneNodeBase* View, int32_t BeforeHud,
                             int32_t AfterHud) override;
    int32_t LocateZone(ULevel* Level, const FVector& Point) override;
    FZoneFog GetZoneFog(ULevel* Level, int32_t Zone) override;
    bool GetLevelFog(ULevel* Level, int32_t Detail, float& Start, float& End) override;
    void GetZoneFrame(ULevel* Level, int32_t Zone, FVector& Location, FRotator& Rotation) override;
    UObject* GetVisionTexture(ULevel* Level) override;
    void ShowAllActors(ULevel* Level) override;

    void DrawHud(UViewport* Viewport, AHUD* Hud, UObject* Canvas, FRenderInterface* RenderInterface,
                 FSceneNodeBase* View) override;
    void InteractionsPreRender(UObject* InteractionMaster, UObject* Canvas) override;
    void InteractionsPostRender(UObject* InteractionMaster, UObject* Canvas) override;
    void BeginReadInput(UObject* Input, float DeltaSeconds, FLogOutput* Feedback) override;
    void EndReadInput(UObject* Input, float DeltaSeconds, FLogOutput* Feedback) override;
    void GetBoundKeyText(UObject* Input, FString& Out, char16_t Code, char16_t Param, bool Brackets) override;
    bool ExecPlayerCommandChain(UObject* Player, const char16_t* Command, FLogOutput& Output) override;
    void SetNetSpeed(UObject* NetDriver, int32_t Speed) override;
};

// The script members the fog reads (zone infos, and the level info's pair by
// fog detail: index 1 for detail 1, index 0 for detail 0).
namespace RenderWorldMembers
{
inline constexpr const char16_t* ZoneFogOn = u"bDistanceFog";
inline constexpr const char16_t* ZoneUsesLevelFog = u"bUseLevelFog";
inline constexpr const char16_t* ZoneFogStart = u"DistanceFogStart";
inline constexpr const char16_t* ZoneFogEnd = u"DistanceFogEnd";
inline constexpr const char16_t* ZoneFogColor = u"DistanceFogColor";
inline constexpr const char16_t* ZoneFogBrightness = u"DistanceFogBrightness";
inline constexpr const char16_t* ZoneFogBlendTime = u"DistanceFogBlendTime";
inline constexpr const char16_t* LevelFogStarts = u"DetailFogStart";
inline constexpr const char16_t* LevelFogEnds = u"DetailFogEnd";
inline constexpr const char16_t* VisionTexture = u"VisionTexture";
} // namespace RenderWorldMembers

// The engine's render world (the controller work derives its own).
FEngineRenderWorld& GetEngineRenderWorld();
// Installs the engine's render world unless one is installed already (the
// controller work's, when it came first). Idempotent.
void InstallEngineRenderWorld();
// Takes the engine's render world out again when it is the one installed (tests).
void UninstallEngineRenderWorld();

// The render world drawing reads: the installed one, or, while none is (a
// bare engine, a tool), the engine's own answers.
inline FRenderWorldServices& ActiveRenderWorld()
{
    return GEngineServices.RenderWorld ? *GEngineServices.RenderWorld : GetEngineRenderWorld();
}
