/*
 * Holds one process-wide pointer to the installed services and falls back to a static base object,
 * so callers get a usable reference before anything is installed and after null is set.
 */
#include "mesh_anim/particles/ParticleServices.h"

#include "engine/actor/Actor.h"

namespace
{
FParticleServices BaseServices;
FParticleServices* Installed = nullptr;
} // namespace

FVector FParticleServices::GetViewLocation(AActor* Controller)
{
    return Controller ? Controller->msPosition.Location : FVector();
}

FVector FParticleServices::GetOwnerRenderLocation(AActor* Owner)
{
    return Owner ? Owner->msPosition.Location : FVector();
}

FParticleServices& ParticleServices()
{
    return Installed ? *Installed : BaseServices;
}

void SetParticleServices(FParticleServices* Services)
{
    Installed = Services;
}
