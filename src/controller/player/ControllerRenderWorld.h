#pragma once
// What drawing reads of a player controller: its render mode, field of view,
// view target, behind view, screen flash, fog blend, fixed view point and
// render options. The world reads are the engine's; any actor that is not a
// player controller answers the engine's neutral values.

#include "engine/render/EngineRenderWorld.h"

class FControllerRenderWorld final : public FEngineRenderWorld
{
public:
    int32_t GetRenderMode(AActor* Camera) override;
    void SetRenderMode(AActor* Camera, int32_t Mode) override;
    float GetFieldOfView(AActor* Camera) override;
    void SetFieldOfView(AActor* Camera, float Degrees) override;
    AActor* GetViewTarget(AActor* Camera) override;
    bool IsBehindView(AActor* Controller) override;
    bool HidesMeshProjectors(AActor* Camera) override;
    bool GetFlash(AActor* Controller, float& Scale, FVector& Fog) override;
    FFogBlendState* GetFogBlendState(AActor* Controller) override;
    void ToggleFixedVisibility(AActor* Controller) override;
};

// Installs the controllers' render world over the one in place (kept to be
// restored); idempotent.
void InstallControllerRenderWorld();
void RemoveControllerRenderWorld();
