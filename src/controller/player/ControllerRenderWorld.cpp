/*
 * Answers the renderer's questions about a view from the fields of the player controller it is
 * given. The methods share one path: PlayerOf casts the actor, and when that gives null they fall
 * back to FEngineRenderWorld, return null or false, or do nothing. The install and remove
 * functions swap the single RenderWorld object in and out of GEngineServices, with Previous
 * holding what it displaced.
 */
#include "controller/player/ControllerRenderWorld.h"

#include "engine/actor/ControllerRecords.h"

namespace
{
FControllerRenderWorld RenderWorld;
FRenderWorldServices* Previous = nullptr;

APlayerController* PlayerOf(AActor* Actor)
{
    return Actor ? Cast<APlayerController>(Actor) : nullptr;
}
} // namespace

int32_t FControllerRenderWorld::GetRenderMode(AActor* Camera)
{
    const APlayerController* P = PlayerOf(Camera);
    return P ? P->RenderMode : FEngineRenderWorld::GetRenderMode(Camera);
}

void FControllerRenderWorld::SetRenderMode(AActor* Camera, int32_t Mode)
{
    if (APlayerController* P = PlayerOf(Camera))
        P->RenderMode = Mode;
}

float FControllerRenderWorld::GetFieldOfView(AActor* Camera)
{
    const APlayerController* P = PlayerOf(Camera);
    return P ? P->FieldOfView : FEngineRenderWorld::GetFieldOfView(Camera);
}

// The view takes the angle at once (no blend toward it).
void FControllerRenderWorld::SetFieldOfView(AActor* Camera, float Degrees)
{
    if (APlayerController* P = PlayerOf(Camera))
        P->FieldOfView = P->DesiredFOV = Degrees;
}

AActor* FControllerRenderWorld::GetViewTarget(AActor* Camera)
{
    const APlayerController* P = PlayerOf(Camera);
    return P ? P->ViewTarget : nullptr;
}

bool FControllerRenderWorld::IsBehindView(AActor* Controller)
{
    const APlayerController* P = PlayerOf(Controller);
    return P && P->bBehindView != 0;
}

bool FControllerRenderWorld::HidesMeshProjectors(AActor* Camera)
{
    const APlayerController* P = PlayerOf(Camera);
    return P && (P->RenderOptions & RenderOption_NoMeshProjectors) != 0;
}

bool FControllerRenderWorld::GetFlash(AActor* Controller, float& Scale, FVector& Fog)
{
    const APlayerController* P = PlayerOf(Controller);
    if (!P)
        return FEngineRenderWorld::GetFlash(Controller, Scale, Fog);
    Scale = P->FlashScale;
    Fog = P->FlashFog;
    return true;
}

FFogBlendState* FControllerRenderWorld::GetFogBlendState(AActor* Controller)
{
    APlayerController* P = PlayerOf(Controller);
    // Points into the controller itself, so it must not be kept beyond the controller's life.
    return P ? &P->FogBlend : nullptr;
}

void FControllerRenderWorld::ToggleFixedVisibility(AActor* Controller)
{
    APlayerController* P = PlayerOf(Controller);
    if (!P)
        return;
    P->bFixedVisibility = P->bFixedVisibility ? 0 : 1;
    // The view point is captured only when switching on; switching off leaves the old values in
    // place.
    if (P->bFixedVisibility)
    {
        P->FixedLocation = P->msPosition.Location;
        P->FixedRotation = P->msPosition.Rotation;
    }
}

void InstallControllerRenderWorld()
{
    // Without this test a second install would store our own object in Previous, and removal would
    // then put it back.
    if (GEngineServices.RenderWorld == &RenderWorld)
        return;
    Previous = GEngineServices.RenderWorld;
    GEngineServices.RenderWorld = &RenderWorld;
}

void RemoveControllerRenderWorld()
{
    // If another service has since taken the place, it stays and Previous is kept.
    if (GEngineServices.RenderWorld != &RenderWorld)
        return;
    GEngineServices.RenderWorld = Previous;
    Previous = nullptr;
}
