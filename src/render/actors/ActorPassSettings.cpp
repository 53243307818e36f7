/*
 * Hands the render interface the actor's value for its current pass, so it has to be called after
 * the pass is chosen and before the actor draws.
 */
#include "render/actors/ActorPassSettings.h"

#include "engine/actor/Actor.h"
#include "render_base/device/RenderInterface.h"

namespace
{
// The actor's heat for a heat strength (1: full).
float HeatFor(const AActor& Actor, float Strength)
{
    return Actor.GetHeatIntensity() * Strength;
}

uint8_t Shows(float Value)
{
    return Value != 0.0f ? 1 : 0;
}
} // namespace

void ApplyActorPassSettings(FRenderInterface* RI, AActor* Actor, bool WithFadePass)
{
    if (!RI || !Actor)
        return;
    switch (RI->CurrentPass)
    {
    case 1: RI->SetPassOptionB(1, HeatFor(*Actor, 1.0f), 0); break;
    case 3:
        if (WithFadePass)
            RI->SetFade(Actor->GetHeatOpacity());
        break;
    // The flag follows the value: intensity 0 sends 0 and 0, intensity 0.3 sends 1 and 0.3.
    case 12: RI->SetPassOptionB(Shows(Actor->GetEMFIntensity()), Actor->GetEMFIntensity(), 0); break;
    case 13: RI->SetPassOptionC(Shows(Actor->GetEMFOpacity()), Actor->GetEMFOpacity(), 0); break;
    default: break;
    }
}
